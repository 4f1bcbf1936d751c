// The library allocator. Every byte the library holds, internal or handed to
// a caller, comes from here, so that a blob can be released by size alone and
// so that no allocation failure can ever surface as an exception.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::platform {

// An empty buffer is a non-null pointer equal to its alignment; it is never
// dereferenced and never released.
inline void* placeholder(std::size_t align) noexcept {
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(align));
}

// `size` must be non-zero and `align` a power of two no larger than 16.
// On failure these end the process; they never return null.
void* allocate(std::size_t size, std::size_t align) noexcept;
void* allocate_zeroed(std::size_t size, std::size_t align) noexcept;
void* reallocate(void* ptr, std::size_t old_size, std::size_t new_size, std::size_t align) noexcept;
// Releases a buffer with the size and alignment it was allocated with.
// A zero size means the placeholder and does nothing.
void release(void* ptr, std::size_t size, std::size_t align) noexcept;

}  // namespace vorn::platform
