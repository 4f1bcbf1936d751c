// The JNI entry points as a JVM on Windows reaches them: looked up in
// vorn_text.dll by their undecorated names and called through a JNIEnv whose
// function table holds the six functions the bindings use. This holds the
// Win64 JNI types and calling convention of the build to what the DLL does.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: jni.h comes after it in any real Windows program too.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "vorn_text.h"

namespace {

// One Java array of any element type; 64-bit cells hold every one of them.
struct Array {
  std::vector<std::int64_t> cells;
};

std::deque<Array> created;  // arrays made by NewByteArray

Array& arr(jarray a) { return *reinterpret_cast<Array*>(a); }

jsize JNICALL get_length(JNIEnv*, jarray a) { return static_cast<jsize>(arr(a).cells.size()); }
void JNICALL get_bytes(JNIEnv*, jbyteArray a, jsize start, jsize len, jbyte* out) {
  for (jsize i = 0; i < len; ++i) out[i] = static_cast<jbyte>(arr(a).cells[start + i]);
}
void JNICALL get_longs(JNIEnv*, jlongArray a, jsize start, jsize len, jlong* out) {
  for (jsize i = 0; i < len; ++i) out[i] = arr(a).cells[start + i];
}
jbyteArray JNICALL new_bytes(JNIEnv*, jsize len) {
  created.push_back({std::vector<std::int64_t>(static_cast<std::size_t>(len))});
  return reinterpret_cast<jbyteArray>(&created.back());
}
void JNICALL set_bytes(JNIEnv*, jbyteArray a, jsize start, jsize len, const jbyte* in) {
  for (jsize i = 0; i < len; ++i) arr(a).cells[start + i] = in[i];
}
void JNICALL set_ints(JNIEnv*, jintArray a, jsize start, jsize len, const jint* in) {
  for (jsize i = 0; i < len; ++i) arr(a).cells[start + i] = in[i];
}

struct Jvm {
  JNINativeInterface_ table{};
  JNIEnv_ env{};
  Jvm() {
    table.GetArrayLength = get_length;
    table.GetByteArrayRegion = get_bytes;
    table.GetLongArrayRegion = get_longs;
    table.NewByteArray = new_bytes;
    table.SetByteArrayRegion = set_bytes;
    table.SetIntArrayRegion = set_ints;
    env.functions = &table;
  }
};

using FingerprintNative = jbyteArray(JNICALL*)(JNIEnv*, jclass, jbyteArray, jintArray);
using JaccardNative = jdouble(JNICALL*)(JNIEnv*, jclass, jlongArray, jlongArray, jintArray);

template <typename Fn>
Fn lookup(const char* name) {
  FARPROC p = GetProcAddress(GetModuleHandleW(L"vorn_text.dll"), name);
  EXPECT_NE(p, nullptr) << name;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

template <typename T>
T* as(Array& a) {
  return reinterpret_cast<T*>(&a);
}

TEST(Jni, FingerprintThroughTheExportedName) {
  const auto fingerprint =
      lookup<FingerprintNative>("Java_hash_vorn_text_VornText_fingerprintNative");
  ASSERT_NE(fingerprint, nullptr);
  Jvm jvm;
  const std::string text = "The quick brown fox";
  Array input;
  for (unsigned char c : text) input.cells.push_back(static_cast<jbyte>(c));
  Array status{{7, 7}};

  jbyteArray out = fingerprint(&jvm.env, nullptr, as<_jbyteArray>(input), as<_jintArray>(status));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(status.cells, (std::vector<std::int64_t>{0, 7}));

  std::uint8_t* blob = nullptr;
  std::size_t len = 0;
  ASSERT_EQ(vorn_text_fingerprint(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                  &blob, &len),
            VORN_TEXT_OK);
  std::vector<std::int64_t> want;
  for (std::size_t i = 0; i < len; ++i) want.push_back(static_cast<jbyte>(blob[i]));
  vorn_text_free(blob, len);
  EXPECT_EQ(arr(out).cells, want);

  Array bad{{-1}};  // the byte 0xFF
  EXPECT_EQ(fingerprint(&jvm.env, nullptr, as<_jbyteArray>(bad), as<_jintArray>(status)), nullptr);
  EXPECT_EQ(status.cells[0], VORN_TEXT_INVALID_UTF8);
}

TEST(Jni, JaccardThroughTheExportedName) {
  const auto jaccard = lookup<JaccardNative>("Java_hash_vorn_text_VornText_jaccardNative");
  ASSERT_NE(jaccard, nullptr);
  Jvm jvm;
  // Java longs with the top bit set are the unsigned slot values.
  Array a{{-1, -2, INT64_MIN, 5}};
  Array b{{-1, 2, INT64_MIN, 6}};
  Array status{{7}};
  const jdouble d =
      jaccard(&jvm.env, nullptr, as<_jlongArray>(a), as<_jlongArray>(b), as<_jintArray>(status));
  EXPECT_EQ(d, 0.5);
  EXPECT_EQ(status.cells[0], VORN_TEXT_OK);

  EXPECT_EQ(jaccard(&jvm.env, nullptr, as<_jlongArray>(a), nullptr, as<_jintArray>(status)), 0.0);
  EXPECT_EQ(status.cells[0], VORN_TEXT_INVALID_ARGUMENT);
}

}  // namespace
