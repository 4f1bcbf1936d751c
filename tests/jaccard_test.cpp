/*
 * Checks vorn_text_jaccard's estimates on built signatures and its argument errors, then checks
 * that vorn_text_free releases nothing when the pointer is null or the length is 0. Results are
 * compared by bit pattern, and every output starts at a sentinel so that an unwritten or wrongly
 * written value is seen.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "vorn_text.h"

namespace {

// Comparing bit patterns makes -0.0 differ from 0.0 and shows any rounding away from the exact
// expected value.
std::uint64_t bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

std::vector<std::uint64_t> iota_sig(std::uint64_t base) {
  std::vector<std::uint64_t> v(128);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = base + i;
  return v;
}

TEST(Jaccard, Estimates) {
  const auto s = iota_sig(1000);
  auto half = s;
  // Flips the low bit of the 64 even slots, so 64 of 128 slots differ and the estimate is 0.5.
  for (std::size_t i = 0; i < 64; ++i) half[2 * i] ^= 1;
  auto none = s;
  for (auto& x : none) x ^= 0x8000000000000000ull;  // only the top bit differs
  // Every slot is all ones; the case below names this the signature of an empty text, and two
  // equal ones give 1.0.
  const std::vector<std::uint64_t> empty_sig(128, ~0ull);
  // An empty side gives 1.0 whatever the other side is; a shorter side limits the comparison to
  // its length, as in "three of five", where slots 1 to 5 of half differ from s only at the even
  // slots 2 and 4, leaving 3 of 5 equal.
  struct Case {
    const char* name;
    const std::uint64_t* a;
    std::size_t na;
    const std::uint64_t* b;
    std::size_t nb;
    double want;
  } cases[] = {
      {"both null and empty", nullptr, 0, nullptr, 0, 1.0},
      {"empty first (null)", nullptr, 0, s.data(), 128, 1.0},
      {"empty first (non-null)", s.data(), 0, s.data(), 128, 1.0},
      {"empty second", s.data(), 128, nullptr, 0, 1.0},
      {"equal", s.data(), 128, s.data(), 128, 1.0},
      {"top bit differs everywhere", s.data(), 128, none.data(), 128, 0.0},
      {"half equal", s.data(), 128, half.data(), 128, 0.5},
      {"prefix of itself", s.data(), 128, s.data(), 64, 1.0},
      {"signatures of empty texts", empty_sig.data(), 128, empty_sig.data(), 128, 1.0},
      {"three of five", half.data() + 1, 5, s.data() + 1, 5, 3.0 / 5.0},
  };
  for (const auto& c : cases) {
    // -7.0 is not among the expected values, so a call that leaves out unwritten fails.
    double out = -7.0;
    EXPECT_EQ(vorn_text_jaccard(c.a, c.na, c.b, c.nb, &out), VORN_TEXT_OK) << c.name;
    EXPECT_EQ(bits(out), bits(c.want)) << c.name;
  }
}

TEST(Jaccard, InvalidArgumentsLeaveOutputUntouched) {
  const auto s = iota_sig(5);
  struct Case {
    const char* name;
    const std::uint64_t* a;
    std::size_t na;
    const std::uint64_t* b;
    std::size_t nb;
    bool null_out;
  } cases[] = {
      {"null out with valid arrays", s.data(), 128, s.data(), 128, true},
      {"null out with invalid arrays", nullptr, 3, nullptr, 3, true},
      {"null a with length", nullptr, 3, s.data(), 128, false},
      {"null b with length", s.data(), 128, nullptr, 1, false},
  };
  for (const auto& c : cases) {
    // An invalid call must leave 42.5 in place; a null output pointer is reported as
    // INVALID_ARGUMENT even when the arrays are invalid too.
    double out = 42.5;
    EXPECT_EQ(vorn_text_jaccard(c.a, c.na, c.b, c.nb, c.null_out ? nullptr : &out),
              VORN_TEXT_INVALID_ARGUMENT)
        << c.name;
    EXPECT_EQ(out, 42.5) << c.name;
  }
}

TEST(Free, NullOrZeroLengthReleasesNothing) {
  // Released, these would crash the heap: a null pointer with a length, and
  // pointers the heap never gave out.
  vorn_text_free(nullptr, 0);
  // A null pointer with a nonzero length must be ignored, not released.
  vorn_text_free(nullptr, 1033);
  std::uint8_t byte = 0x5A;
  vorn_text_free(&byte, 0);
  EXPECT_EQ(byte, 0x5A);
  // Address 1 never came from the heap, so a zero length must keep it from being touched.
  vorn_text_free(reinterpret_cast<std::uint8_t*>(1), 0);

  // A real blob with a length of 0 stays the caller's: had it been released,
  // the heap would have written its own bookkeeping over its first bytes.
  std::uint8_t* blob = nullptr;
  std::size_t len = 0;
  const char text[] = "kept by its owner";
  ASSERT_EQ(vorn_text_fingerprint(reinterpret_cast<const std::uint8_t*>(text), sizeof text - 1,
                                  &blob, &len),
            VORN_TEXT_OK);
  const std::vector<std::uint8_t> copy(blob, blob + len);
  // A zero length leaves the blob with its owner and its bytes unchanged, so the later call with
  // the real length frees it only once.
  vorn_text_free(blob, 0);
  EXPECT_EQ(std::vector<std::uint8_t>(blob, blob + len), copy);
  vorn_text_free(blob, len);
}

}  // namespace
