// The platform layer on Windows: the process heap, looked up on every request
// so that nothing is cached across calls, and fail-fast for the fatal paths.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

#include "os.h"

namespace vorn::platform::os {

void* allocate(std::size_t size, bool zeroed) noexcept {
  HANDLE heap = GetProcessHeap();
  return heap != nullptr ? HeapAlloc(heap, zeroed ? HEAP_ZERO_MEMORY : 0, size) : nullptr;
}

void* reallocate(void* ptr, std::size_t new_size) noexcept {
  HANDLE heap = GetProcessHeap();
  return heap != nullptr ? HeapReAlloc(heap, 0, ptr, new_size) : nullptr;
}

void release(void* ptr) noexcept {
  HANDLE heap = GetProcessHeap();
  if (heap != nullptr) HeapFree(heap, 0, ptr);
}

void write_stderr(const char* data, std::size_t len) noexcept {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  while (len > 0) {
    DWORD chunk = len > 0x40000000u ? 0x40000000u : static_cast<DWORD>(len);
    DWORD written = 0;
    if (!WriteFile(err, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    len -= written;
  }
}

std::uint64_t current_thread_id() noexcept { return GetCurrentThreadId(); }

// Fail-fast with FAST_FAIL_FATAL_APP_EXIT (7): the kernel ends the process
// with STATUS_STACK_BUFFER_OVERRUN, running no exception handler, unwinding
// nothing and skipping every exit handler. Should fail-fast be unavailable
// (the interrupt then raises an ordinary exception that a host could swallow),
// the process still ends at once with the same code.
[[noreturn]] void terminate_now() noexcept {
  __asm__ __volatile__("int $0x29" : : "c"(7) : "memory");
  TerminateProcess(GetCurrentProcess(), 0xC0000409u);
  __builtin_unreachable();
}

}  // namespace vorn::platform::os
