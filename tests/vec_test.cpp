#include "platform/vec.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/allocator.h"

namespace vorn {
namespace {

TEST(Vec, EmptyIsThePlaceholder) {
  Vec<std::uint8_t> bytes;
  Vec<std::uint64_t> words;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes.data()), 1u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(words.data()), 8u);
  Vec<std::uint64_t> moved(std::move(words));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(moved.data()), 8u);
}

TEST(Vec, GrowsAndKeepsContents) {
  Vec<std::uint32_t> v;
  for (std::uint32_t i = 0; i < 100000; ++i) v.push_back(i * 3);
  ASSERT_EQ(v.size(), 100000u);
  for (std::uint32_t i = 0; i < 100000; ++i) ASSERT_EQ(v[i], i * 3);
  const std::uint32_t more[] = {7, 8, 9};
  v.append(more, 3);
  EXPECT_EQ(v[100002], 9u);
}

TEST(Allocator, ZeroedMemoryIsZero) {
  auto* p = static_cast<std::uint8_t*>(platform::allocate_zeroed(4096, 8));
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
  p = static_cast<std::uint8_t*>(platform::reallocate(p, 4096, 8192, 8));
  EXPECT_EQ(p[4095], 0);
  platform::release(p, 8192, 8);
}

}  // namespace
}  // namespace vorn
