// The JNI entry points as a JVM on Windows reaches them: looked up in
// vorn_text.dll by their undecorated names and called through a fake JNIEnv. This holds the
// Win64 JNI types and calling convention of the build to what the DLL does.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: jni.h comes after it in any real Windows program too.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_jni.h"
#include "vorn_text.h"

namespace {

using vorn_test::as;
using vorn_test::bytes_of;
using vorn_test::FakeArray;
using vorn_test::FakeVm;

using FingerprintNative = jbyteArray(JNICALL*)(JNIEnv*, jclass, jbyteArray, jintArray);
using JaccardNative = jdouble(JNICALL*)(JNIEnv*, jclass, jlongArray, jlongArray, jintArray);

template <typename Fn>
Fn lookup(const char* name) {
  FARPROC p = GetProcAddress(GetModuleHandleW(L"vorn_text.dll"), name);
  EXPECT_NE(p, nullptr) << name;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
}

TEST(Jni, FingerprintThroughTheExportedName) {
  const auto fingerprint =
      lookup<FingerprintNative>("Java_hash_vorn_text_VornText_fingerprintNative");
  ASSERT_NE(fingerprint, nullptr);
  FakeVm vm;
  const std::string text = "The quick brown fox";
  FakeArray input(bytes_of(text));
  FakeArray status({7, 7});

  jbyteArray out = fingerprint(&vm.env, nullptr, as<_jbyteArray>(&input), as<_jintArray>(&status));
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
  EXPECT_EQ(FakeVm::arr(out).cells, want);

  FakeArray bad({-1});  // the byte 0xFF
  EXPECT_EQ(fingerprint(&vm.env, nullptr, as<_jbyteArray>(&bad), as<_jintArray>(&status)), nullptr);
  EXPECT_EQ(status.cells[0], VORN_TEXT_INVALID_UTF8);
}

TEST(Jni, JaccardThroughTheExportedName) {
  const auto jaccard = lookup<JaccardNative>("Java_hash_vorn_text_VornText_jaccardNative");
  ASSERT_NE(jaccard, nullptr);
  FakeVm vm;
  // Java longs with the top bit set are the unsigned slot values.
  FakeArray a({-1, -2, INT64_MIN, 5});
  FakeArray b({-1, 2, INT64_MIN, 6});
  FakeArray status({7});
  const jdouble d =
      jaccard(&vm.env, nullptr, as<_jlongArray>(&a), as<_jlongArray>(&b), as<_jintArray>(&status));
  EXPECT_EQ(d, 0.5);
  EXPECT_EQ(status.cells[0], VORN_TEXT_OK);

  EXPECT_EQ(jaccard(&vm.env, nullptr, as<_jlongArray>(&a), nullptr, as<_jintArray>(&status)), 0.0);
  EXPECT_EQ(status.cells[0], VORN_TEXT_INVALID_ARGUMENT);
}

}  // namespace
