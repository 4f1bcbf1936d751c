#include "blob.h"

#include <bit>
#include <cstring>

#include "ascii.h"
#include "canonical.h"
#include "minhash.h"
#include "platform/allocator.h"
#include "platform/checked.h"

namespace vorn {

static_assert(SIGNATURE_LEN * 8 == BLOB_SIGNATURE_BYTES, "signature length is part of the format");

namespace {
inline void store_be32(std::uint8_t* p, std::uint64_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint8_t* allocate_blob(std::size_t text_len, std::size_t& len) noexcept {
  len = platform::checked_add(text_len, BLOB_HEADER_LEN + BLOB_SIGNATURE_BYTES);
  return static_cast<std::uint8_t*>(platform::allocate(len, 1));
}

// Everything but the canonical text, which is in place already.
void finish_blob(std::uint8_t* out, std::size_t text_len, std::uint64_t word_count,
                 const Signature& sig) noexcept {
  store_be32(out, word_count);
  store_be32(out + 4, shingle_count(word_count));
  std::uint8_t* slots = out + BLOB_HEADER_LEN + text_len;
  if constexpr (std::endian::native == std::endian::little) {
    // The slots are already in blob order: one copy instead of 1024 byte
    // stores, which the compiler turns into a vector shuffle per slot pair.
    std::memcpy(slots, sig.slot, BLOB_SIGNATURE_BYTES);
  } else {
    for (std::size_t i = 0; i < SIGNATURE_LEN; ++i) {
      for (int k = 0; k < 8; ++k) {
        slots[8 * i + k] = static_cast<std::uint8_t>(sig.slot[i] >> (8 * k));
      }
    }
  }
}

// ASCII text passes the NFC quick check and lowercases byte for byte, so its
// canonical text is its lowercase up to the trailing white space, then a line
// feed: its length is known before it is made, and it is made where the blob
// holds it and hashed from there, with no copy in between.
Blob ascii_blob(const std::uint8_t* text, std::size_t n) noexcept {
  const std::size_t kept = trim_trailing_white_space(text, n);
  const std::size_t l = kept + 1;
  std::size_t len;
  std::uint8_t* out = allocate_blob(l, len);
  std::uint8_t* canonical = out + BLOB_HEADER_LEN;
  lowercase_ascii(text, kept, canonical);
  canonical[kept] = 0x0A;
  std::uint64_t word_count;
  const Signature sig = canonical_text_signature(canonical, l, word_count);
  finish_blob(out, l, word_count, sig);
  return Blob{out, len};
}

}  // namespace

Blob build_fingerprint_blob(const std::uint8_t* text, std::size_t n, bool ascii) noexcept {
  if (ascii) return ascii_blob(text, n);
  const CanonicalFingerprint c = canonical_fingerprint(text, n);
  const std::size_t l = c.text.size();
  std::size_t len;
  std::uint8_t* out = allocate_blob(l, len);
  std::memcpy(out + BLOB_HEADER_LEN, c.text.data(), l);
  finish_blob(out, l, c.word_count, c.signature);
  return Blob{out, len};
}

}  // namespace vorn
