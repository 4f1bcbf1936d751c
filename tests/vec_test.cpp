#include "platform/vec.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/allocator.h"

namespace vorn {
namespace {

// A Vec that was moved from is empty and usable again, owns nothing the one
// it moved to frees, and still hands out a non-null aligned pointer (the
// empty text's buffer reaches memcpy and the boundary).
TEST(Vec, MovedFromIsEmptyAndUsable) {
  Vec<std::uint64_t> a;
  EXPECT_NE(a.data(), nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a.data()) % alignof(std::uint64_t), 0u);
  a.push_back(1);
  a.push_back(2);
  Vec<std::uint64_t> b(std::move(a));
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.capacity(), 0u);
  EXPECT_NE(a.data(), nullptr);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[1], 2u);
  a.push_back(7);
  b = std::move(a);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0], 7u);
  EXPECT_TRUE(a.empty());
  a.push_back(9);
  EXPECT_EQ(a[0], 9u);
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
