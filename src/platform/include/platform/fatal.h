// The two ways the library ends the process. Neither can be caused by a
// caller's arguments, so neither is reported as a status: they write their
// message to standard error and end the process at once, without unwinding
// and without exit handlers.
#pragma once

#include <cstddef>

namespace vorn::platform {

[[noreturn]] void fail_allocation(std::size_t size) noexcept;
[[noreturn]] void fail_invariant(const char* file, int line, const char* condition) noexcept;

}  // namespace vorn::platform

#define VORN_CHECK_MSG(cond, msg)                                                                \
  do {                                                                                           \
    if (__builtin_expect(!(cond), 0)) ::vorn::platform::fail_invariant(__FILE__, __LINE__, msg); \
  } while (0)

#define VORN_CHECK(cond) VORN_CHECK_MSG(cond, #cond)
