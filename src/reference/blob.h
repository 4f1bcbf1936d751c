// The fingerprint blob: big-endian word and shingle counts (low 32 bits), the
// canonical text, then the 128 signature slots little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

inline constexpr std::size_t BLOB_HEADER_LEN = 8;
inline constexpr std::size_t BLOB_SIGNATURE_BYTES = 1024;

struct Blob {
  std::uint8_t* data;
  std::size_t len;
};

// `text` must be well-formed UTF-8; `ascii` says that all of it is ASCII
// (classify_utf8). The blob is one allocation of exactly `len` bytes
// (alignment 1) on the library allocator.
Blob build_fingerprint_blob(const std::uint8_t* text, std::size_t n, bool ascii) noexcept;

}  // namespace vorn
