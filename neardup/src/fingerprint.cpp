#include <vorn/neardup.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "paths.h"

namespace vorn::neardup {

namespace {

constexpr std::size_t SIGNATURE_BYTES = 8 * VORN_TEXT_SIGNATURE_LEN;

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

void decode(const std::uint8_t* blob, std::size_t len, Fingerprint& fp) {
  fp.words = read_be32(blob);
  fp.shingles = read_be32(blob + 4);
  const std::uint8_t* sig = blob + len - SIGNATURE_BYTES;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(fp.signature.data(), sig, SIGNATURE_BYTES);
    return;
  }
  for (std::size_t i = 0; i < VORN_TEXT_SIGNATURE_LEN; ++i) {
    std::uint64_t v = 0;
    for (int k = 7; k >= 0; --k) v = (v << 8) | sig[8 * i + static_cast<std::size_t>(k)];
    fp.signature[i] = v;
  }
}

Fingerprint decode(const std::uint8_t* blob, std::size_t len) {
  Fingerprint fp;
  decode(blob, len, fp);
  return fp;
}

struct BlobDeleter {
  std::size_t len;
  void operator()(std::uint8_t* blob) const { vorn_text_free(blob, len); }
};

// The library ends the process when memory runs out (nothing may unwind out
// of it), which would leave a half-written output and no word of why. So a
// large text goes in only once the memory the library will take for it was
// there a moment before: the blob, for ASCII, which is made in place; three
// times the text otherwise (the normalized copy, its lowercase, the blob). Large texts go one at a
// time, so that two of them cannot each find the same memory free. Otherwise std::bad_alloc, which
// ends the run with "out of memory" and removes its temporaries.
constexpr std::size_t LARGE_TEXT = std::size_t{8} << 20;
std::mutex large_text_mutex;

bool is_ascii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

void check_memory_for(std::string_view text) {
  const std::size_t n = text.size();
  const std::size_t need = is_ascii(text)
                               ? n + VORN_TEXT_BLOB_OVERHEAD
                               : (n > SIZE_MAX / 4 ? SIZE_MAX : 3 * n + VORN_TEXT_BLOB_OVERHEAD);
  // Room to spare: the library's allocator may align or round a large
  // block, and the probe's memory, once freed, is not promised to the next
  // caller (a reading thread may take some of it first).
  const std::size_t margin = need / 4 + (std::size_t{8} << 20);
  // Volatile: a compiler may drop an allocation nothing reads (clang does).
  void* volatile probe = std::malloc(need > SIZE_MAX - margin ? SIZE_MAX : need + margin);
  if (probe == nullptr) throw std::bad_alloc();
  std::free(probe);
}

}  // namespace

std::optional<Fingerprint> fingerprint_text(std::string_view text, FingerprintError& error,
                                            std::vector<std::uint8_t>* blob_out,
                                            std::string* canonical_out) {
  std::optional<Fingerprint> out(std::in_place);
  if (!fingerprint_text_into(text, *out, error, blob_out, canonical_out)) out.reset();
  return out;
}

bool fingerprint_text_into(std::string_view text, Fingerprint& out, FingerprintError& error,
                           std::vector<std::uint8_t>* blob_out, std::string* canonical_out) {
  std::uint8_t* blob = nullptr;
  std::size_t len = 0;
  std::unique_lock<std::mutex> large;
  if (text.size() >= LARGE_TEXT) {
    large = std::unique_lock(large_text_mutex);
    check_memory_for(text);
  }
  const vorn_text_status status = vorn_text_fingerprint(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), &blob, &len);
  if (large) large.unlock();
  if (status == VORN_TEXT_INVALID_UTF8) {
    const auto at = first_invalid_utf8(text);
    error.message = "not well-formed UTF-8";
    if (at) error.message += " (first bad byte at offset " + std::to_string(*at) + ")";
    return false;
  }
  if (status != VORN_TEXT_OK) {
    error.message = "the library refused the text (status " + std::to_string(status) + ")";
    return false;
  }
  std::unique_ptr<std::uint8_t, BlobDeleter> owner(blob, BlobDeleter{len});
  if (blob_out) blob_out->assign(blob, blob + len);
  if (canonical_out) {
    canonical_out->assign(reinterpret_cast<const char*>(blob) + 8, len - 8 - SIGNATURE_BYTES);
  }
  decode(blob, len, out);
  return true;
}

std::optional<Fingerprint> parse_blob(std::string_view bytes) {
  if (bytes.size() < VORN_TEXT_BLOB_OVERHEAD + 1) return std::nullopt;
  const std::string_view text = bytes.substr(8, bytes.size() - VORN_TEXT_BLOB_OVERHEAD);
  if (text.back() != '\n' || first_invalid_utf8(text)) return std::nullopt;
  return decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string signature_to_hex(const Signature& signature) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(16 * signature.size(), '0');
  for (std::size_t i = 0; i < signature.size(); ++i) {
    std::uint64_t v = signature[i];
    for (int k = 15; k >= 0; --k) {
      out[16 * i + static_cast<std::size_t>(k)] = digits[v & 0xF];
      v >>= 4;
    }
  }
  return out;
}

namespace {

// Eight hex digits, most significant first, as the 32 bits they spell; false
// when one of them is not a hex digit. All eight are checked and converted
// at once in one 64-bit word: saved fingerprints are read back by the
// million, and this beats a lookup per digit.
bool hex8(const unsigned char* p, std::uint32_t& out) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  constexpr std::uint64_t ONES = 0x0101010101010101ULL, HIGH = 0x8080808080808080ULL;
  // Per byte, with every byte below 0x80: the high bit set where it is >= n.
  const auto at_least = [&](std::uint64_t n) { return ((x | HIGH) - n * ONES) & HIGH; };
  const std::uint64_t digit = at_least(0x30) & ~at_least(0x3A);
  const std::uint64_t upper = at_least(0x41) & ~at_least(0x47);
  const std::uint64_t lower = at_least(0x61) & ~at_least(0x67);
  if ((x & HIGH) != 0 || (digit | upper | lower) != HIGH) return false;
  // '0'-'9' are 0x30-0x39; 'A'-'F' and 'a'-'f' end in 1-6 and have bit 6.
  const std::uint64_t v = (x & 0x0F0F0F0F0F0F0F0FULL) + 9 * ((x >> 6) & ONES);
  // The first digit is in the lowest byte: pair them up, then the pairs.
  const std::uint64_t bytes =
      ((v & 0x000F000F000F000FULL) << 4) | ((v >> 8) & 0x000F000F000F000FULL);
  const std::uint64_t halves =
      ((bytes & 0x000000FF000000FFULL) << 8) | ((bytes >> 16) & 0x000000FF000000FFULL);
  out = static_cast<std::uint32_t>(((halves & 0xFFFF) << 16) | ((halves >> 32) & 0xFFFF));
  return true;
}

}  // namespace

std::optional<Signature> signature_from_hex(std::string_view hex) {
  Signature sig{};
  if (hex.size() != 16 * sig.size()) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(hex.data());
  for (std::size_t i = 0; i < sig.size(); ++i) {
    std::uint32_t high, low;
    if (!hex8(p + 16 * i, high) || !hex8(p + 16 * i + 8, low)) return std::nullopt;
    sig[i] = (std::uint64_t{high} << 32) | low;
  }
  return sig;
}

// The estimate is the share of equal slots. It is counted here rather than
// through the exported function, which copies both signatures through the
// library's allocator on every call: a search makes millions of estimates,
// and the copies cost more than the count. A test holds the two equal.
double estimate_similarity(const Signature& a, const Signature& b) {
  static const EqualSlots equal_slots = tool_path().equal_slots;
  return static_cast<double>(equal_slots(a, b)) / static_cast<double>(a.size());
}

bool is_empty_signature(const Signature& signature) {
  for (std::uint64_t v : signature) {
    if (v != ~std::uint64_t{0}) return false;
  }
  return true;
}

}  // namespace vorn::neardup
