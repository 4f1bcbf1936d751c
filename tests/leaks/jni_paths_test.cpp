// Every path through the two JNI entry points, driven through a fake JNIEnv,
// must give back all the memory it took. The fake allocates nothing while a
// binding runs, so the allocator's count of live bytes before and after each
// call must be equal.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_jni.h"
#include "vorn_text.h"

extern "C" {
// From the sanitizer runtime (GCC ships no header for it): bytes currently
// allocated and not yet freed, process-wide.
std::size_t __sanitizer_get_current_allocated_bytes();

// Both exported bindings are declared by hand and called directly; every call below passes null
// for the jclass argument.
JNIEXPORT jbyteArray JNICALL Java_hash_vorn_text_VornText_fingerprintNative(JNIEnv*, jclass,
                                                                            jbyteArray, jintArray);
JNIEXPORT jdouble JNICALL Java_hash_vorn_text_VornText_jaccardNative(JNIEnv*, jclass, jlongArray,
                                                                     jlongArray, jintArray);
}

namespace {

using vorn_test::as;
using vorn_test::bytes_of;
using vorn_test::FakeArray;
using vorn_test::FakeVm;

// Every status cell starts at this value, so a cell that still holds 77 after the call shows the
// binding wrote nothing there; cases that expect no write use it as want_status.
constexpr std::int64_t kUnset = 77;

// Each case is one path through the fingerprint binding: the flags pick null arguments or a
// failing array allocation, and the want fields give what the call must leave behind.
struct FingerprintCase {
  const char* name;
  bool null_env, null_text, null_status, fail_new_array;
  std::string text;
  jsize length_override;     // 0: the text's own length
  std::size_t status_len;    // elements in the status array
  std::int64_t want_status;  // kUnset: nothing written
  // want_array says whether a non-null array comes back, and want_pending says whether the fake VM
  // ends the call with an exception pending.
  bool want_array, want_pending;
};

TEST(JniPaths, FingerprintReleasesEverythingOnEveryPath) {
  // In this table, bad UTF-8 and a failed allocation report -2, while null text and a negative
  // length report -1. A null status or a null env leaves the cell untouched. A zero-length status
  // array still gets the blob back but leaves an exception pending.
  const FingerprintCase cases[] = {
      {"text", false, false, false, false, "The quick brown fox", 0, 1, 0, true, false},
      {"empty text", false, false, false, false, "", 0, 1, 0, true, false},
      {"not UTF-8", false, false, false, false, "ok \xFF", 0, 1, -2, false, false},
      {"null text", false, true, false, false, "", 0, 1, -1, false, false},
      {"negative length", false, false, false, false, "abc", -3, 1, -1, false, false},
      {"null status", false, false, true, false, "abc", 0, 1, kUnset, false, false},
      {"null env", true, false, false, false, "abc", 0, 1, kUnset, false, false},
      {"VM cannot make the array", false, false, false, true, "abc", 0, 1, -2, false, true},
      {"empty status array", false, false, false, false, "abc", 0, 0, kUnset, true, true},
      {"longer status array", false, false, false, false, "abc", 0, 3, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fake per case, so pending exceptions and the created array never carry over from the
    // previous path.
    FakeVm vm;
    vm.fail_new_array = c.fail_new_array;
    FakeArray text(bytes_of(c.text));
    // Overriding the reported length lets a negative-length path run on real bytes.
    if (c.length_override != 0) text.reported_length = c.length_override;
    FakeArray status(std::vector<std::int64_t>(c.status_len, kUnset));

    // Sampled after the fakes are built and right around the call, so only the binding's own
    // allocations and frees can move the count.
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    jbyteArray out = Java_hash_vorn_text_VornText_fingerprintNative(
        c.null_env ? nullptr : &vm.env, nullptr, c.null_text ? nullptr : as<_jbyteArray>(&text),
        c.null_status ? nullptr : as<_jintArray>(&status));
    const std::size_t after = __sanitizer_get_current_allocated_bytes();

    EXPECT_EQ(after, before) << "bytes still held after the call";
    // Once an exception is pending, the binding must make no further calls through the env.
    EXPECT_FALSE(vm.called_while_pending);
    EXPECT_EQ(vm.pending, c.want_pending);
    EXPECT_EQ(out != nullptr, c.want_array);
    // The zero-length status case has no cell to read.
    if (c.status_len > 0) {
      EXPECT_EQ(status.cells[0], c.want_status);
    }
    // Only cell 0 carries the status; longer arrays must keep their other cells unset.
    for (std::size_t i = 1; i < c.status_len; ++i) EXPECT_EQ(status.cells[i], kUnset);
    if (out != nullptr) {
      // The array holds exactly the blob the C function gives.
      std::uint8_t* blob = nullptr;
      std::size_t len = 0;
      // Rebuilds the blob through the C API from the same text and compares it byte by byte with
      // the array the fake made; the reference blob is released with its own length.
      ASSERT_EQ(vorn_text_fingerprint(reinterpret_cast<const std::uint8_t*>(c.text.data()),
                                      c.text.size(), &blob, &len),
                VORN_TEXT_OK);
      ASSERT_EQ(vm.created.cells.size(), len);
      for (std::size_t i = 0; i < len; ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(vm.created.cells[i]), blob[i]);
      vorn_text_free(blob, len);
    }
  }
}

// Same shape for the Jaccard binding; there is no array to create, so there is no
// allocation-failure flag.
struct JaccardCase {
  const char* name;
  bool null_env, null_a, null_b, null_status;
  std::vector<std::int64_t> a, b;
  jsize a_length_override, b_length_override;  // 0: the array's own length
  std::int64_t want_status;
  double want;
};

TEST(JniPaths, JaccardReleasesEverythingOnEveryPath) {
  // Contains -1 and INT64_MIN, so a slot compare that loses the sign or the top bit of a jlong
  // shows up.
  const std::vector<std::int64_t> sig = {1, -1, 3, INT64_MIN, 5, 6, 7, 8};
  // In "half equal", 4 of 8 slots match, giving 0.5. Two empty signatures give 1.0. Every error
  // path returns 0.0, with status -1 or the cell left unset.
  const JaccardCase cases[] = {
      {"equal", false, false, false, false, sig, sig, 0, 0, 0, 1.0},
      {"half equal",
       false,
       false,
       false,
       false,
       sig,
       {1, -1, 3, INT64_MIN, 0, 0, 0, 0},
       0,
       0,
       0,
       0.5},
      {"top bit only differs", false, false, false, false, {INT64_MIN}, {0}, 0, 0, 0, 0.0},
      {"both empty", false, false, false, false, {}, {}, 0, 0, 0, 1.0},
      {"null a", false, true, false, false, {}, sig, 0, 0, -1, 0.0},
      {"null b after a was copied", false, false, true, false, sig, {}, 0, 0, -1, 0.0},
      {"negative length a", false, false, false, false, sig, sig, -1, 0, -1, 0.0},
      {"negative length b", false, false, false, false, sig, sig, 0, -2, -1, 0.0},
      {"null status", false, false, false, true, sig, sig, 0, 0, kUnset, 0.0},
      {"null env", true, false, false, false, sig, sig, 0, 0, kUnset, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVm vm;
    FakeArray a(c.a), b(c.b);
    if (c.a_length_override != 0) a.reported_length = c.a_length_override;
    if (c.b_length_override != 0) b.reported_length = c.b_length_override;
    // Always one status cell here, read unconditionally below.
    FakeArray status(std::vector<std::int64_t>(1, kUnset));

    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    const double got = Java_hash_vorn_text_VornText_jaccardNative(
        c.null_env ? nullptr : &vm.env, nullptr, c.null_a ? nullptr : as<_jlongArray>(&a),
        c.null_b ? nullptr : as<_jlongArray>(&b),
        c.null_status ? nullptr : as<_jintArray>(&status));
    const std::size_t after = __sanitizer_get_current_allocated_bytes();

    EXPECT_EQ(after, before) << "bytes still held after the call";
    EXPECT_FALSE(vm.called_while_pending);
    // No Jaccard path may leave an exception pending, including the error ones.
    EXPECT_FALSE(vm.pending);
    EXPECT_EQ(status.cells[0], c.want_status);
    // An exact compare holds because 0, 0.5 and 1 are exact binary doubles.
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
