// Work run on threads started for it while the calling thread waits. The
// library allocates and frees a buffer for every text it fingerprints. On
// the calling thread that buffer comes from whatever malloc arena the Python
// program has been filling: one that made a hundred thousand str objects and
// dropped them leaves the main arena with long lists of free chunks to
// search, and each buffer lands somewhere new, out of the caches. A thread
// started here gets an arena of its own, in which every buffer reuses the
// memory of the one before. At 100,000 mail-sized texts made in Python, that
// was about a tenth of the one-thread call (malloc alone, 5%; the fingerprint
// writing to and reading back cold buffers, the rest).
#pragma once

#include <vorn/neardup.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace vorn_py {

// Rows below which a thread's start (tens of microseconds) is not repaid and
// the work stays on the calling thread.
inline constexpr std::size_t kOwnThreadsFrom = 1024;

// Runs `body(k)` for k in [0, count) on up to `threads` threads started for
// it. If the system refuses a thread, the calling thread shares the work
// with those that started. `body` must not throw.
template <typename Body>
void run_on_own_threads(std::size_t count, std::size_t threads, const Body& body) {
  threads = std::max<std::size_t>(1, std::min(threads, count));
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < count;) body(k);
  };
  vorn::neardup::ThreadGroup group([&] { next.store(count); });
  try {
    for (std::size_t t = 0; t < threads; ++t) group.start(run);
  } catch (const vorn::neardup::ThreadStartError&) {
    run();
  }
  group.join();
}

}  // namespace vorn_py
