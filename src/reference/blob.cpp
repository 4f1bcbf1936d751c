#include "blob.h"

#include <bit>
#include <cstring>

#include "canonical.h"
#include "minhash.h"
#include "platform/allocator.h"
#include "platform/checked.h"

namespace vorn {

static_assert(SIGNATURE_LEN * 8 == BLOB_SIGNATURE_BYTES,
              "signature length is part of the contract");

namespace {
inline void store_be32(std::uint8_t* p, std::uint64_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
}  // namespace

Blob build_fingerprint_blob(const std::uint8_t* text, std::size_t n) noexcept {
  const CanonicalFingerprint c = canonical_fingerprint(text, n);
  const Signature& sig = c.signature;

  const std::size_t l = c.text.size();
  const std::size_t len = platform::checked_add(l, BLOB_HEADER_LEN + BLOB_SIGNATURE_BYTES);
  auto* out = static_cast<std::uint8_t*>(platform::allocate(len, 1));
  store_be32(out, c.word_count);
  store_be32(out + 4, shingle_count(c.word_count));
  std::memcpy(out + BLOB_HEADER_LEN, c.text.data(), l);
  std::uint8_t* slots = out + BLOB_HEADER_LEN + l;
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
  return Blob{out, len};
}

}  // namespace vorn
