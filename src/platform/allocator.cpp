// The library allocator over the system heap: every request is checked the
// same way on every platform, and a failure ends the process.
#include "platform/allocator.h"

#include "os.h"
#include "platform/checked.h"
#include "platform/fatal.h"

namespace vorn::platform {

namespace {
void check_request(std::size_t size, std::size_t align) noexcept {
  VORN_CHECK_MSG(size != 0, "no zero-size allocation request");
  VORN_CHECK_MSG(align != 0 && (align & (align - 1)) == 0 && align <= 16,
                 "allocation alignment is a power of two the heap provides");
}

void* allocate_checked(std::size_t size, std::size_t align, bool zeroed) noexcept {
  check_request(size, align);
  void* p = size <= kMaxSize ? os::allocate(size, zeroed) : nullptr;
  if (p == nullptr) fail_allocation(size);
  return p;
}
}  // namespace

void* allocate(std::size_t size, std::size_t align) noexcept {
  return allocate_checked(size, align, false);
}

void* allocate_zeroed(std::size_t size, std::size_t align) noexcept {
  return allocate_checked(size, align, true);
}

void* reallocate(void* ptr, std::size_t old_size, std::size_t new_size,
                 std::size_t align) noexcept {
  check_request(old_size, align);
  check_request(new_size, align);
  void* p = new_size <= kMaxSize ? os::reallocate(ptr, new_size) : nullptr;
  if (p == nullptr) fail_allocation(new_size);
  return p;
}

void release(void* ptr, std::size_t size, std::size_t /*align*/) noexcept {
  if (size != 0) os::release(ptr);
}

}  // namespace vorn::platform
