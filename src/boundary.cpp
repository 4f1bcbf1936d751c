// The exported C functions. Everything a caller's arguments can get wrong is
// answered with a status here, before any work starts.
#include "platform/allocator.h"
#include "platform/checked.h"
#include "reference/blob.h"
#include "reference/similarity.h"
#include "reference/utf8.h"
#include "vorn_text.h"

namespace {

// The library works on its own copy of the caller's signature values.
std::uint64_t* copy_signature(const std::uint64_t* src, std::size_t n) noexcept {
  // The allocator rejects a zero-size request, so an empty signature gets the 8-aligned
  // placeholder, which release_signature with n 0 then ignores.
  if (n == 0) return static_cast<std::uint64_t*>(vorn::platform::placeholder(8));
  auto* dst =
      static_cast<std::uint64_t*>(vorn::platform::allocate(vorn::platform::checked_mul(n, 8), 8));
  for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  return dst;
}

void release_signature(std::uint64_t* p, std::size_t n) noexcept {
  // Must be given the same n as copy_signature; with n 0 the pointer is ignored.
  vorn::platform::release(p, n * 8, 8);
}

}  // namespace

extern "C" {

VORN_TEXT_API vorn_text_status vorn_text_fingerprint(const uint8_t* text, size_t text_len,
                                                     uint8_t** out_blob, size_t* out_blob_len) {
  if (out_blob == nullptr || out_blob_len == nullptr) return VORN_TEXT_INVALID_ARGUMENT;
  if (text_len != 0 && text == nullptr) return VORN_TEXT_INVALID_ARGUMENT;
  // An empty text may be null, so it is swapped for a non-null placeholder before classify_utf8
  // reads it.
  if (text_len == 0) text = static_cast<const uint8_t*>(vorn::platform::placeholder(1));
  const vorn::Utf8Text kind = vorn::classify_utf8(text, text_len);
  // Malformed UTF-8 is refused before any blob is allocated.
  if (kind == vorn::Utf8Text::invalid) return VORN_TEXT_INVALID_UTF8;
  const vorn::Blob blob =
      vorn::build_fingerprint_blob(text, text_len, kind == vorn::Utf8Text::ascii);
  *out_blob = blob.data;
  *out_blob_len = blob.len;
  return VORN_TEXT_OK;
}

VORN_TEXT_API void vorn_text_free(uint8_t* blob, size_t blob_len) {
  // Null or zero length is the empty case and owns nothing to release.
  if (blob == nullptr || blob_len == 0) return;
  vorn::platform::release(blob, blob_len, 1);
}

VORN_TEXT_API vorn_text_status vorn_text_jaccard(const uint64_t* a, size_t a_len, const uint64_t* b,
                                                 size_t b_len, double* out_similarity) {
  if (out_similarity == nullptr) return VORN_TEXT_INVALID_ARGUMENT;
  if (a == nullptr && a_len != 0) return VORN_TEXT_INVALID_ARGUMENT;
  uint64_t* ca = copy_signature(a, a_len);
  // b is checked only after a has been copied, so a's copy must be released on this error path.
  if (b == nullptr && b_len != 0) {
    release_signature(ca, a_len);
    return VORN_TEXT_INVALID_ARGUMENT;
  }
  uint64_t* cb = copy_signature(b, b_len);
  *out_similarity = vorn::estimate_similarity(ca, a_len, cb, b_len);
  // The copies are released in the reverse order of their allocation.
  release_signature(cb, b_len);
  release_signature(ca, a_len);
  return VORN_TEXT_OK;
}

}  // extern "C"
