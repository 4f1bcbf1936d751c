// hash.vorn.text.VornText.jaccardNative(long[] a, long[] b, int[] status):
// the fraction of equal slots of two signatures, given as their values.
//
// Only GetArrayLength, GetLongArrayRegion and SetIntArrayRegion are called;
// the status write is always the last JNI call, so an empty status array
// raises the VM's ArrayIndexOutOfBoundsException and nothing runs after it.
#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "jni/jni_copy.h"
#include "vorn_text.h"

extern "C" JNIEXPORT jdouble JNICALL Java_hash_vorn_text_VornText_jaccardNative(
    JNIEnv* env, jclass /*unused*/, jlongArray a, jlongArray b, jintArray status) {
  using vorn::jni::Copy;
  using vorn::jni::write_status;
  if (env == nullptr || status == nullptr) return 0.0;
  const jsize na = a == nullptr ? -1 : env->GetArrayLength(a);
  if (na < 0) {
    write_status(env, status, VORN_TEXT_INVALID_ARGUMENT);
    return 0.0;
  }
  Copy<std::uint64_t> ca(static_cast<std::size_t>(na));
  vorn::jni::copy_region(env, a, na, ca);

  // b is looked at only once a has been copied.
  const jsize nb = b == nullptr ? -1 : env->GetArrayLength(b);
  if (nb < 0) {
    write_status(env, status, VORN_TEXT_INVALID_ARGUMENT);
    return 0.0;
  }
  Copy<std::uint64_t> cb(static_cast<std::size_t>(nb));
  vorn::jni::copy_region(env, b, nb, cb);

  double result = 0.0;
  const vorn_text_status s = vorn_text_jaccard(ca.data(), ca.size(), cb.data(), cb.size(), &result);
  write_status(env, status, s);
  // cb, then ca, go back to the allocator on return.
  return s == VORN_TEXT_OK ? result : 0.0;
}
