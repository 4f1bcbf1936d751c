// hash.vorn.text.VornText.fingerprintNative(byte[] text, int[] status): the
// UTF-8 bytes in, a new byte array holding the fingerprint blob out.
//
// Only GetArrayLength, GetByteArrayRegion, NewByteArray, SetByteArrayRegion
// and SetIntArrayRegion are called, and nothing outlives the call.
//
// The one delicate path is a failed NewByteArray. The VM then has its own
// OutOfMemoryError pending, and JNI allows no array access while an exception
// is pending, yet status[0] must read -2 and the caller must still get the
// VM's exception. So -2 is written *before* NewByteArray, while no exception
// can be pending, and overwritten with 0 once the array exists. That early
// write must itself be unable to raise: with an empty status array it would
// raise ArrayIndexOutOfBoundsException, and the following NewByteArray would
// then run with an exception pending. The status array's length is therefore
// read first, and the early write is made only when element 0 exists. With
// an empty status array no early write happens; on success the final write
// raises the VM's exception as the last JNI call, and after a failed
// NewByteArray nothing more is called, so the caller gets the VM's
// OutOfMemoryError. Either way the binding never calls into the VM with an
// exception pending, and it never raises or clears one itself.
#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "jni/jni_copy.h"
#include "vorn_text.h"

namespace {

// A Java array holds at most 2^31 - 1 elements.
constexpr std::size_t kMaxJavaArray = 0x7FFFFFFF;

}  // namespace

extern "C" JNIEXPORT jbyteArray JNICALL Java_hash_vorn_text_VornText_fingerprintNative(
    JNIEnv* env, jclass /*unused*/, jbyteArray text, jintArray status) {
  using vorn::jni::write_status;
  if (env == nullptr || status == nullptr) return nullptr;
  if (text == nullptr) {
    write_status(env, status, VORN_TEXT_INVALID_ARGUMENT);
    return nullptr;
  }
  const jsize n = env->GetArrayLength(text);
  if (n < 0) {
    write_status(env, status, VORN_TEXT_INVALID_ARGUMENT);
    return nullptr;
  }
  vorn::jni::Copy<std::uint8_t> copy(static_cast<std::size_t>(n));
  vorn::jni::copy_region(env, text, n, copy);

  std::uint8_t* blob = nullptr;
  std::size_t blob_len = 0;
  const vorn_text_status s = vorn_text_fingerprint(copy.data(), copy.size(), &blob, &blob_len);
  if (s != VORN_TEXT_OK) {
    write_status(env, status, s);
    return nullptr;
  }
  // Lowercasing can make the canonical text longer than the input, so a blob
  // may outgrow the largest Java array. No VM could hold it; it is reported
  // like any array the VM cannot create, as -2, without asking the VM.
  if (blob_len > kMaxJavaArray) {
    vorn_text_free(blob, blob_len);
    write_status(env, status, VORN_TEXT_INVALID_UTF8);
    return nullptr;
  }
  const jsize len = static_cast<jsize>(blob_len);

  if (env->GetArrayLength(status) > 0) write_status(env, status, VORN_TEXT_INVALID_UTF8);
  jbyteArray out = env->NewByteArray(len);
  if (out == nullptr) {
    vorn_text_free(blob, blob_len);
    return nullptr;  // status[0] already reads -2; the VM's exception is pending
  }
  env->SetByteArrayRegion(out, 0, len, reinterpret_cast<const jbyte*>(blob));
  vorn_text_free(blob, blob_len);
  write_status(env, status, VORN_TEXT_OK);
  return out;
}
