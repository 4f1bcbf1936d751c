// A JNIEnv without a virtual machine, for calling the JNI entry points from
// C++ tests. Its function table holds only the six functions the bindings may
// call (any other call hits a null entry and crashes the test), it models the
// virtual machine's pending exceptions, and it allocates nothing while a
// binding runs. Include <jni.h> (after <windows.h> on Windows) before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorn_test {

// A Java array of any element type: 64-bit cells are wide enough for all.
// The storage is reserved up front so that nothing is allocated during a call.
struct FakeArray {
  jsize reported_length = 0;  // what GetArrayLength says, possibly negative
  std::vector<std::int64_t> cells;
  explicit FakeArray(std::vector<std::int64_t> v)
      : reported_length(static_cast<jsize>(v.size())), cells(std::move(v)) {}
};

struct FakeVm {
  JNIEnv_ env;  // first member: the bindings' JNIEnv* points here
  JNINativeInterface_ table{};
  bool pending = false;  // a Java exception is pending
  bool called_while_pending = false;
  bool fail_new_array = false;  // NewByteArray returns null, as on OutOfMemoryError
  FakeArray created{std::vector<std::int64_t>()};
  bool created_used = false;

  FakeVm() {
    created.cells.reserve(1 << 16);
    table.GetArrayLength = get_length;
    table.GetByteArrayRegion = get_bytes;
    table.GetLongArrayRegion = get_longs;
    table.NewByteArray = new_bytes;
    table.SetByteArrayRegion = set_bytes;
    table.SetIntArrayRegion = set_ints;
    env.functions = &table;
  }

  static FakeVm& of(JNIEnv* e) { return *reinterpret_cast<FakeVm*>(e); }
  static FakeArray& arr(jarray a) { return *reinterpret_cast<FakeArray*>(a); }

  // JNI allows no array call while an exception is pending; record it.
  // Out-of-range regions raise ArrayIndexOutOfBoundsException.
  bool enter(jsize start, jsize len, const FakeArray& a) {
    if (pending) called_while_pending = true;
    if (start < 0 || len < 0 ||
        static_cast<std::size_t>(start) + static_cast<std::size_t>(len) > a.cells.size()) {
      pending = true;
      return false;
    }
    return true;
  }

  static jsize JNICALL get_length(JNIEnv* e, jarray a) {
    if (of(e).pending) of(e).called_while_pending = true;
    return arr(a).reported_length;
  }
  static void JNICALL get_bytes(JNIEnv* e, jbyteArray a, jsize start, jsize len, jbyte* out) {
    if (!of(e).enter(start, len, arr(a))) return;
    for (jsize i = 0; i < len; ++i)
      out[i] = static_cast<jbyte>(arr(a).cells[static_cast<std::size_t>(start + i)]);
  }
  static void JNICALL get_longs(JNIEnv* e, jlongArray a, jsize start, jsize len, jlong* out) {
    if (!of(e).enter(start, len, arr(a))) return;
    for (jsize i = 0; i < len; ++i) out[i] = arr(a).cells[static_cast<std::size_t>(start + i)];
  }
  static jbyteArray JNICALL new_bytes(JNIEnv* e, jsize len) {
    FakeVm& vm = of(e);
    if (vm.pending) vm.called_while_pending = true;
    if (vm.fail_new_array || len < 0 ||
        static_cast<std::size_t>(len) > vm.created.cells.capacity()) {
      vm.pending = true;
      return nullptr;
    }
    vm.created.cells.resize(static_cast<std::size_t>(len));
    vm.created.reported_length = len;
    vm.created_used = true;
    return reinterpret_cast<jbyteArray>(&vm.created);
  }
  static void JNICALL set_bytes(JNIEnv* e, jbyteArray a, jsize start, jsize len, const jbyte* in) {
    if (!of(e).enter(start, len, arr(a))) return;
    for (jsize i = 0; i < len; ++i) arr(a).cells[static_cast<std::size_t>(start + i)] = in[i];
  }
  static void JNICALL set_ints(JNIEnv* e, jintArray a, jsize start, jsize len, const jint* in) {
    if (!of(e).enter(start, len, arr(a))) return;
    for (jsize i = 0; i < len; ++i) arr(a).cells[static_cast<std::size_t>(start + i)] = in[i];
  }
};

template <class T>
T* as(FakeArray* a) {
  return reinterpret_cast<T*>(a);
}

inline std::vector<std::int64_t> bytes_of(const std::string& s) {
  std::vector<std::int64_t> v;
  for (unsigned char c : s) v.push_back(static_cast<jbyte>(c));
  return v;
}

}  // namespace vorn_test
