#include "baseline.h"

#include "reference/canonical.h"
#include "utf8_text.h"

namespace bench {

namespace {

std::string canonical(const std::string& text) {
  const auto c =
      vorn::canonicalize_text(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return std::string(reinterpret_cast<const char*>(c.data()), c.size());
}

bool is_white_space(std::uint32_t cp) {
  static const std::uint32_t kSpaces[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                          0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                          0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                          0x2029, 0x202F, 0x205F, 0x3000};
  for (std::uint32_t s : kSpaces)
    if (s == cp) return true;
  return false;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    if (is_white_space(vorn_test::decode_utf8(text, i))) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += text.substr(at, i - at);
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

std::uint64_t fnv1a(const std::string& s) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ull;
  }
  return h;
}

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::vector<std::uint64_t> signature(const std::vector<std::string>& words) {
  std::vector<std::uint64_t> hashes;
  const std::size_t k = words.size() < 3 ? words.size() : 3;
  for (std::size_t j = 0; k > 0 && j + k <= words.size(); ++j) {
    std::string shingle = words[j];
    for (std::size_t w = 1; w < k; ++w) shingle += " " + words[j + w];
    hashes.push_back(fnv1a(shingle));
  }
  std::vector<std::uint64_t> slots;
  std::uint64_t state = 0x544558544D483634ull;
  for (int i = 0; i < 128; ++i) {
    state += 0x9E3779B97F4A7C15ull;
    const std::uint64_t seed = mix(state);
    std::uint64_t m = ~0ull;
    for (std::uint64_t h : hashes) m = std::min(m, mix(h ^ seed));
    slots.push_back(m);
  }
  return slots;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::vector<std::uint8_t> baseline_fingerprint(const std::string& text) {
  const std::string canon = canonical(text);
  const std::vector<std::string> words = split(canon);
  const std::uint64_t n = words.size();
  const std::vector<std::uint64_t> slots = signature(split(canonical(canon)));

  std::vector<std::uint8_t> blob;
  put_be32(blob, n);
  put_be32(blob, n == 0 ? 0 : n <= 2 ? 1 : n - 2);
  blob.insert(blob.end(), canon.begin(), canon.end());
  for (std::uint64_t s : slots)
    for (int k = 0; k < 8; ++k) blob.push_back(static_cast<std::uint8_t>(s >> (8 * k)));
  return blob;
}

}  // namespace bench
