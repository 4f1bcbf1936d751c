// Every vector path of the engine against the plain one and against a
// byte-by-byte reading of what the loop means, on the same inputs; and the
// switch that forces a path.
#include "paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "banding.h"

namespace vorn::neardup {

// Messages show an entry by its name (found by argument-dependent lookup).
void PrintTo(const ToolPath& path, std::ostream* out) { *out << path.name; }

namespace {

const ToolPath& plain() { return TOOL_PATHS[TOOL_PATH_COUNT - 1]; }

class EveryPath : public testing::TestWithParam<ToolPath> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << GetParam().name << " does not run here";
  }
};

TEST_P(EveryPath, BandKeysOfFourAreEachSignaturesOwn) {
  std::mt19937_64 rng(11);
  for (const Banding b : {Banding{1, 1}, Banding{9, 13}, Banding{16, 8}, Banding{17, 7},
                          Banding{32, 4}, Banding{20, 5}, Banding{128, 1}, Banding{1, 128}}) {
    Signature four[4];
    for (auto& s : four) {
      for (auto& slot : s) slot = rng();
    }
    four[1] = four[0];
    four[1][127] ^= 1;  // past the bands of most bandings, in the last of 1 x 128
    std::vector<std::uint64_t> got[4], want[4];
    const Signature* of[4];
    std::uint64_t *into[4], *plain_into[4];
    for (int d = 0; d < 4; ++d) {
      got[d].assign(b.bands + 16, 7);
      want[d].assign(b.bands + 16, 7);
      of[d] = &four[d];
      into[d] = got[d].data();
      plain_into[d] = want[d].data();
    }
    GetParam().band_keys_4(of, b, into);
    plain().band_keys_4(of, b, plain_into);
    for (int d = 0; d < 4; ++d) {
      EXPECT_EQ(got[d], want[d]) << d << ": " << b.bands << " x " << b.rows;
      for (std::uint32_t band = 0; band < b.bands; ++band) {
        ASSERT_EQ(got[d][band], band_key(four[d], band, b.rows)) << band;
      }
    }
  }
}

// Texts of every length up to a few vector widths, with the bytes that
// matter (non-ASCII, quotes, backslashes, controls, bytes above 0x7F that
// compare low as signed) at every position.
std::vector<std::string> edge_texts() {
  std::vector<std::string> texts;
  const std::string specials[] = {
      "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",   "\xFF", "\x80", "\xED\xA0\x80", "\"",
      "\\",       "\x1F",         std::string(1, '\0'), "\x7F", " "};
  for (std::size_t len = 0; len <= 100; ++len) {
    texts.emplace_back(len, 'a');
    for (const auto& s : specials) {
      for (std::size_t at : {std::size_t{0}, len / 2, len}) {
        std::string t(len, 'a');
        t.insert(at, s);
        texts.push_back(t);
      }
    }
  }
  std::mt19937 rng(5);
  for (int k = 0; k < 2000; ++k) {
    std::string t(rng() % 300, 'x');
    for (auto& c : t) c = static_cast<char>(rng() % 7 == 0 ? rng() : 'a' + rng() % 26);
    texts.push_back(t);
  }
  return texts;
}

TEST_P(EveryPath, Utf8CheckAgreesWithThePlainPath) {
  for (const std::string& t : edge_texts()) {
    ASSERT_EQ(first_invalid_utf8_on(GetParam(), t), first_invalid_utf8_on(plain(), t))
        << testing::PrintToString(t);
    // The ASCII run never goes past the first byte above 0x7F.
    const auto* p = reinterpret_cast<const std::uint8_t*>(t.data());
    for (std::size_t i = 0; i <= t.size(); i += 7) {
      const std::size_t end = GetParam().ascii_run(p, i, t.size());
      ASSERT_GE(end, i);
      ASSERT_LE(end, t.size());
      for (std::size_t k = i; k < end; ++k) ASSERT_LT(p[k], 0x80) << testing::PrintToString(t);
    }
  }
}

TEST_P(EveryPath, JsonRunEndIsTheFirstQuoteBackslashOrControl) {
  for (const std::string& t : edge_texts()) {
    const char* const end = t.data() + t.size();
    for (std::size_t from = 0; from <= t.size(); from += 5) {
      const char* want = t.data() + from;
      while (want < end && *want != '"' && *want != '\\' &&
             static_cast<unsigned char>(*want) >= 0x20) {
        ++want;
      }
      ASSERT_EQ(GetParam().json_run_end(t.data() + from, end), want)
          << testing::PrintToString(t) << " from " << from;
      ASSERT_EQ(plain().json_run_end(t.data() + from, end), want) << testing::PrintToString(t);
    }
  }
}

TEST_P(EveryPath, EqualSlotsCountsEveryEqualSlot) {
  std::mt19937_64 random(3);
  Signature a{};
  for (auto& v : a) v = random();
  // Every count, at random places, and slots equal in one half only (the
  // vector compares whole 64-bit lanes).
  for (std::size_t equal = 0; equal <= a.size(); ++equal) {
    Signature b = a;
    std::vector<std::size_t> order(a.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (std::size_t k = equal; k < order.size(); ++k) {
      b[order[k]] ^= k % 2 ? std::uint64_t{1} << 63 : std::uint64_t{1};
    }
    ASSERT_EQ(GetParam().equal_slots(a, b), equal);
    ASSERT_EQ(GetParam().equal_slots(b, a), equal);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, EveryPath, testing::ValuesIn(TOOL_PATHS),
                         [](const testing::TestParamInfo<ToolPath>& p) {
                           return std::string(p.param.name);
                         });

TEST(ToolPaths, TheSwitchChoosesTheEntry) {
  // The CI stage that runs the tests once per path sets the switch.
  const char* forced = std::getenv(FORCE_TOOL_PATH);
  const ToolPath* want = nullptr;
  if (forced != nullptr && *forced != '\0') {
    want = find_tool_path(forced);
  } else {
    for (const ToolPath& p : TOOL_PATHS) {
      if (want == nullptr && p.supported()) want = &p;
    }
  }
  ASSERT_NE(want, nullptr);
  EXPECT_EQ(&tool_path(), want) << tool_path().name;
  EXPECT_EQ(vector_path(), want->name);
}

TEST(ToolPaths, WrongValuesAreRefusedWithTheReason) {
  std::string why;
  EXPECT_EQ(resolve_tool_path("sse9", why), nullptr);
  EXPECT_NE(why.find("VORN_FORCE_TOOL_PATH=sse9 names no vector path"), std::string::npos) << why;
  EXPECT_NE(why.find("plain"), std::string::npos) << why;
  for (const ToolPath& p : TOOL_PATHS) {
    why.clear();
    const std::string name(p.name);
    EXPECT_EQ(resolve_tool_path(name.c_str(), why), p.supported() ? &p : nullptr) << name;
    if (!p.supported()) {
      EXPECT_NE(why.find("this processor does not run that path"), std::string::npos) << why;
    }
    EXPECT_EQ(find_tool_path(p.name), &p);
  }
  EXPECT_TRUE(plain().supported());
  EXPECT_EQ(resolve_tool_path("", why), resolve_tool_path(nullptr, why));
}

}  // namespace
}  // namespace vorn::neardup
