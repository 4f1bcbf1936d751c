/*
 * Builds the reference fingerprint blob for benchmarks to compare against the library's own. The
 * text is canonicalized through the library, then split into words and given a MinHash signature
 * by the test oracle. The blob holds the word count and shingle count as big-endian 32-bit fields,
 * then the canonical text, then each signature slot as 8 little-endian bytes.
 */
#include "baseline.h"

#include "minhash_oracle.h"
#include "reference/canonical.h"

namespace bench {

namespace {

std::string canonical(const std::string& text) {
  const auto c =
      vorn::canonicalize_text(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return std::string(reinterpret_cast<const char*>(c.data()), c.size());
}

// Writes only the low 32 bits of `v`, most significant byte first: 5 becomes 00 00 00 05.
void put_be32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::vector<std::uint8_t> baseline_fingerprint(const std::string& text) {
  namespace oracle = vorn_test::oracle;
  const std::string canon = canonical(text);
  const std::uint64_t n = oracle::split_words(canon).size();
  const std::vector<std::uint64_t> slots = oracle::signature(oracle::split_words(canonical(canon)));

  std::vector<std::uint8_t> blob;
  put_be32(blob, n);
  put_be32(blob, oracle::shingle_count(n));
  blob.insert(blob.end(), canon.begin(), canon.end());
  for (std::uint64_t s : slots)
    for (int k = 0; k < 8; ++k) blob.push_back(static_cast<std::uint8_t>(s >> (8 * k)));
  return blob;
}

}  // namespace bench
