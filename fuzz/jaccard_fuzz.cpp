// vorn_text_jaccard on arbitrary arrays, lengths and null pointers: the
// status follows the argument rules, nothing is written on failure, and the
// estimate is exactly the independently counted fraction of equal slots.
//
// Input layout: byte 0 holds flags, byte 1 where the payload splits into the
// two arrays, the rest is the payload. With the "small values" flag each
// payload byte becomes one value from a tiny alphabet (low three bits, top
// bit from the byte's top bit) so that equal slots are common; otherwise
// every 8 bytes are one value.
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.h"
#include "vorn_text.h"

namespace {

enum Flags : std::uint8_t {
  kNullA = 1,
  kNullB = 2,
  kNullOut = 4,
  kSmallValues = 8,
};

std::vector<std::uint64_t> values(const std::uint8_t* p, std::size_t n, bool small) {
  std::vector<std::uint64_t> out;
  if (small) {
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back((p[i] & 7u) | (std::uint64_t{p[i] & 0x80u} << 56));
    }
  } else {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, p + i, 8);
      out.push_back(v);
    }
  }
  return out;
}

double expected(const std::vector<std::uint64_t>& a, std::size_t a_len,
                const std::vector<std::uint64_t>& b, std::size_t b_len) {
  const std::size_t n = a_len < b_len ? a_len : b_len;
  if (n == 0) return 1.0;
  std::size_t equal = 0;
  for (std::size_t i = 0; i < n; ++i) equal += a[i] == b[i];
  return static_cast<double>(equal) / static_cast<double>(n);
}

bool same_bits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::size_t payload = size - 2;
  const std::size_t split = payload * data[1] / 255;
  const bool small = (flags & kSmallValues) != 0;
  const std::vector<std::uint64_t> a = values(data + 2, split, small);
  const std::vector<std::uint64_t> b = values(data + 2 + split, payload - split, small);

  // A null pointer comes with the array's real length, which may be 0.
  const std::uint64_t* pa = (flags & kNullA) ? nullptr : a.data();
  const std::uint64_t* pb = (flags & kNullB) ? nullptr : b.data();
  const double kUntouched = -7.25;
  double out = kUntouched;
  const vorn_text_status st =
      vorn_text_jaccard(pa, a.size(), pb, b.size(), (flags & kNullOut) ? nullptr : &out);

  const bool invalid =
      (flags & kNullOut) || (pa == nullptr && !a.empty()) || (pb == nullptr && !b.empty());
  if (invalid) {
    FUZZ_CHECK(st == VORN_TEXT_INVALID_ARGUMENT);
    FUZZ_CHECK(same_bits(out, kUntouched));
    return 0;
  }
  FUZZ_CHECK(st == VORN_TEXT_OK);
  FUZZ_CHECK(out >= 0.0 && out <= 1.0);
  FUZZ_CHECK(same_bits(out, expected(a, a.size(), b, b.size())));

  // Symmetric, and blind to anything past the shorter array.
  double swapped = kUntouched;
  FUZZ_CHECK(vorn_text_jaccard(pb, b.size(), pa, a.size(), &swapped) == VORN_TEXT_OK);
  FUZZ_CHECK(same_bits(swapped, out));
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  double prefix = kUntouched;
  FUZZ_CHECK(vorn_text_jaccard(pa, n, pb, n, &prefix) == VORN_TEXT_OK);
  FUZZ_CHECK(same_bits(prefix, out));
  return 0;
}
