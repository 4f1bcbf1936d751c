// The platform layer outside Windows: the C allocator and abort().
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "os.h"

namespace vorn::platform::os {

void* allocate(std::size_t size, bool zeroed) noexcept {
  // calloc returns memory that is already zero, which serves allocate_zeroed.
  return zeroed ? std::calloc(1, size) : std::malloc(size);
}

void* reallocate(void* ptr, std::size_t new_size) noexcept { return std::realloc(ptr, new_size); }

void release(void* ptr) noexcept { std::free(ptr); }

void write_stderr(const char* data, std::size_t len) noexcept {
  while (len > 0) {
    // write may take fewer bytes than asked for, so the loop goes on from where it stopped and
    // gives up on an error or a zero-byte write.
    const ssize_t n = ::write(2, data, len);
    if (n <= 0) return;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

std::uint64_t current_thread_id() noexcept {
  // The kernel's thread id, taken through the raw gettid system call.
  return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

// abort runs no exit handlers and no unwinding.
[[noreturn]] void terminate_now() noexcept { std::abort(); }

}  // namespace vorn::platform::os
