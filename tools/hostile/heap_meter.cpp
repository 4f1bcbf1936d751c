/*
 * Replaces glibc's allocation entry points with wrappers that forward to the __libc_ functions and
 * then adjust two process-wide atomic counters: the live usable bytes, and the highest value that
 * count has reached. The hostile functions only read these counters, or restart the peak from the
 * current live count.
 */
#include "heap_meter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

// Counts malloc_usable_size rather than the requested size, so each block adds what it really
// occupies; note_free subtracts the same figure for the same pointer, which keeps the two in
// balance.
void note_alloc(void* p) {
  if (p == nullptr) return;
  const auto n = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t now = g_live.fetch_add(n, std::memory_order_relaxed) + n;
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  // Raises the peak only while this thread's new total exceeds it; a failed exchange reloads peak,
  // so a higher value stored by another thread ends the loop.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void note_free(void* p) {
  if (p == nullptr) return;
  g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}

}  // namespace

// glibc lets a program replace these; every allocation in the process, the
// library's included, then passes through here.
extern "C" {

void* malloc(std::size_t n) {
  void* p = __libc_malloc(n);
  note_alloc(p);
  return p;
}

void* calloc(std::size_t count, std::size_t n) {
  void* p = __libc_calloc(count, n);
  note_alloc(p);
  return p;
}

void* realloc(void* old, std::size_t n) {
  if (old == nullptr) return malloc(n);
  // Read before __libc_realloc, because afterwards old may no longer be a live block.
  const auto before = static_cast<std::int64_t>(malloc_usable_size(old));
  void* p = __libc_realloc(old, n);
  if (p == nullptr) {
    if (n == 0) g_live.fetch_sub(before, std::memory_order_relaxed);  // freed
    return nullptr;
  }
  g_live.fetch_sub(before, std::memory_order_relaxed);
  note_alloc(p);
  return p;
}

void free(void* p) {
  note_free(p);
  __libc_free(p);
}

void* memalign(std::size_t align, std::size_t n) {
  void* p = __libc_memalign(align, n);
  note_alloc(p);
  return p;
}

void* aligned_alloc(std::size_t align, std::size_t n) { return memalign(align, n); }

int posix_memalign(void** out, std::size_t align, std::size_t n) {
  void* p = memalign(align, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

namespace hostile {

std::int64_t live_heap_bytes() { return g_live.load(std::memory_order_relaxed); }

void reset_heap_peak() { g_peak.store(g_live.load(std::memory_order_relaxed)); }

std::int64_t heap_peak_bytes() { return g_peak.load(std::memory_order_relaxed); }

}  // namespace hostile
