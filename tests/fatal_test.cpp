#include "platform/fatal.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/allocator.h"
#include "platform/checked.h"

namespace vorn::platform {
namespace {

// The process must end without unwinding, so no destructor or exit handler
// may run: the death tests watch stderr for the messages and nothing else.
TEST(FatalDeathTest, AllocationFailureNamesTheSize) {
  EXPECT_DEATH(allocate(static_cast<std::size_t>(INT64_MAX), 1),
               "^memory allocation of 9223372036854775807 bytes failed\n");
  EXPECT_DEATH(allocate_zeroed(static_cast<std::size_t>(INT64_MAX) - 7, 8),
               "memory allocation of 9223372036854775800 bytes failed");
}

TEST(FatalDeathTest, BrokenInvariantNamesThreadLocationAndCondition) {
  EXPECT_DEATH(VORN_CHECK_MSG(1 + 1 == 3, "arithmetic still works"),
               "thread .* failed a check at .*fatal_test.cpp:.*: arithmetic still "
               "works\n.*cannot cross the library boundary");
}

TEST(FatalDeathTest, SizeOverflowIsAnInvariant) {
  EXPECT_DEATH(checked_mul(static_cast<std::size_t>(1) << 40, static_cast<std::size_t>(1) << 40),
               "signed 64-bit range");
  EXPECT_DEATH(checked_add(static_cast<std::size_t>(INT64_MAX), 1), "signed 64-bit range");
}

TEST(FatalDeathTest, ZeroSizeRequestIsRefused) {
  EXPECT_DEATH(allocate(0, 1), "no zero-size allocation request");
}

}  // namespace
}  // namespace vorn::platform
