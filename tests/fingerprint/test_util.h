// Helpers shared by the fingerprint tests: building UTF-8 from code points,
// and fingerprinting through the public API into owned values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "utf8_text.h"
#include "vorn_text.h"

namespace vorn_test {

using vorn_test::utf8;

// Holds one call's status and, only after VORN_TEXT_OK, a copy of the blob; the accessors read it
// as a 4-byte big-endian word count, a 4-byte shingle count, the canonical text, then a 1024-byte
// signature tail.
struct Fingerprint {
  vorn_text_status status = 99;
  std::vector<std::uint8_t> blob;

  std::uint32_t words() const { return be32(0); }
  std::uint32_t shingles() const { return be32(4); }
  // The text lies between the 8 count bytes and the 1024-byte tail, so the blob must be at least
  // 1032 bytes; an empty blob from a failed call cannot be read this way.
  std::string text() const { return std::string(blob.begin() + 8, blob.end() - 1024); }
  std::uint64_t slot(int i) const {
    std::uint64_t v = 0;
    const std::size_t at = blob.size() - 1024 + 8 * static_cast<std::size_t>(i);
    // Slots are little-endian: the byte at at+7 ends up highest, so bytes 01 00 00 00 00 00 00 00
    // read as 1.
    for (int k = 7; k >= 0; --k) v = (v << 8) | blob[at + static_cast<std::size_t>(k)];
    return v;
  }
  std::vector<std::uint64_t> signature() const {
    std::vector<std::uint64_t> s;
    for (int i = 0; i < VORN_TEXT_SIGNATURE_LEN; ++i) s.push_back(slot(i));
    return s;
  }

 private:
  // Big-endian: bytes 00 00 01 02 give 258.
  std::uint32_t be32(std::size_t at) const {
    return (std::uint32_t{blob[at]} << 24) | (std::uint32_t{blob[at + 1]} << 16) |
           (std::uint32_t{blob[at + 2]} << 8) | blob[at + 3];
  }
};

inline Fingerprint fingerprint(const std::string& text) {
  Fingerprint f;
  std::uint8_t* blob = nullptr;
  std::size_t len = 0;
  f.status = vorn_text_fingerprint(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                   &blob, &len);
  // The blob is copied and released only on success; after a failure it stays empty.
  if (f.status == VORN_TEXT_OK) {
    f.blob.assign(blob, blob + len);
    vorn_text_free(blob, len);
  }
  return f;
}

}  // namespace vorn_test
