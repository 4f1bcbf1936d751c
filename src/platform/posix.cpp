// The platform layer outside Windows: the C allocator and abort().
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "allocator.h"
#include "checked.h"
#include "fatal.h"
#include "stderr_writer.h"

namespace vorn::platform {

namespace {
void check_request(std::size_t size, std::size_t align) noexcept {
  VORN_CHECK_MSG(size != 0, "no zero-size allocation request");
  VORN_CHECK_MSG(align != 0 && (align & (align - 1)) == 0 && align <= 16,
                 "allocation alignment is a power of two the heap provides");
}
}  // namespace

void* allocate(std::size_t size, std::size_t align) noexcept {
  check_request(size, align);
  void* p = size <= kMaxSize ? std::malloc(size) : nullptr;
  if (p == nullptr) fail_allocation(size);
  return p;
}

void* allocate_zeroed(std::size_t size, std::size_t align) noexcept {
  check_request(size, align);
  void* p = size <= kMaxSize ? std::calloc(1, size) : nullptr;
  if (p == nullptr) fail_allocation(size);
  return p;
}

void* reallocate(void* ptr, std::size_t old_size, std::size_t new_size,
                 std::size_t align) noexcept {
  check_request(old_size, align);
  check_request(new_size, align);
  void* p = new_size <= kMaxSize ? std::realloc(ptr, new_size) : nullptr;
  if (p == nullptr) fail_allocation(new_size);
  return p;
}

void release(void* ptr, std::size_t size, std::size_t /*align*/) noexcept {
  if (size != 0) std::free(ptr);
}

void write_stderr(const char* data, std::size_t len) noexcept {
  while (len > 0) {
    const ssize_t n = ::write(2, data, len);
    if (n <= 0) return;
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

std::uint64_t current_thread_id() noexcept {
  return static_cast<std::uint64_t>(::syscall(SYS_gettid));
}

[[noreturn]] void terminate_now() noexcept { std::abort(); }

}  // namespace vorn::platform
