// What each operating system supplies to the platform layer (posix.cpp or
// win32.cpp); the checks and the fatal paths around them are shared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::platform::os {

// Raw heap calls: null on failure, never for a size of zero.
void* allocate(std::size_t size, bool zeroed) noexcept;
void* reallocate(void* ptr, std::size_t new_size) noexcept;
void release(void* ptr) noexcept;

// Raw write to the standard error stream; gives up quietly on failure.
void write_stderr(const char* data, std::size_t len) noexcept;
std::uint64_t current_thread_id() noexcept;
// Ends the process at once: no unwinding, no exit handlers.
[[noreturn]] void terminate_now() noexcept;

}  // namespace vorn::platform::os
