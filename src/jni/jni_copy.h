// The library's own copies of Java arrays and the one write into the status
// array. Arrays are copied by region, never pinned, so the virtual machine is
// never held while a fingerprint is computed.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "platform/allocator.h"
#include "platform/checked.h"

namespace vorn::jni {

// A zero-filled library buffer holding a copy of a Java array of `len`
// elements of T. An empty array gets the placeholder and no allocation. The
// buffer goes back to the allocator when the copy leaves scope, so every
// return path of a binding releases it.
template <typename T>
class Copy {
 public:
  explicit Copy(std::size_t len) noexcept : len_(len) {
    data_ = len == 0 ? static_cast<T*>(platform::placeholder(kAlign))
                     : static_cast<T*>(platform::allocate_zeroed(bytes(), kAlign));
  }
  ~Copy() { platform::release(data_, bytes(), kAlign); }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  T* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return len_; }

 private:
  // 1 for bytes, 8 for 64-bit values, whatever the platform's alignof says.
  static constexpr std::size_t kAlign = sizeof(T);

  std::size_t bytes() const noexcept { return platform::checked_mul(len_, sizeof(T)); }

  T* data_;
  std::size_t len_;
};

// The whole text array, start 0, into a fresh byte buffer. `n` is the
// array's non-negative length.
inline void copy_region(JNIEnv* env, jbyteArray src, jsize n, Copy<std::uint8_t>& dst) noexcept {
  env->GetByteArrayRegion(src, 0, n, reinterpret_cast<jbyte*>(dst.data()));
}

// Java longs carry the 64 bits of a signature slot unchanged: -1 is
// 0xFFFFFFFFFFFFFFFF.
inline void copy_region(JNIEnv* env, jlongArray src, jsize n, Copy<std::uint64_t>& dst) noexcept {
  static_assert(sizeof(jlong) == sizeof(std::uint64_t));
  env->GetLongArrayRegion(src, 0, n, reinterpret_cast<jlong*>(dst.data()));
}

// Element 0 only; the rest of the array is the caller's. The length is not
// checked here: an empty array makes the virtual machine raise its own
// ArrayIndexOutOfBoundsException, which the caller receives on return, so
// this must be the last JNI call of the binding.
inline void write_status(JNIEnv* env, jintArray status, std::int32_t value) noexcept {
  const jint v = value;
  env->SetIntArrayRegion(status, 0, 1, &v);
}

}  // namespace vorn::jni
