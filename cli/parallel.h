// Runs independent pieces of work on a few threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>

#include "threads.h"

namespace vorn::cli {

// Runs `body(k)` for k in [0, count) on up to `jobs` threads, the calling one
// included; returns once every call has, rethrowing the first failure.
template <typename Body>
void parallel_for(std::size_t count, std::size_t jobs, const Body& body) {
  jobs = std::max<std::size_t>(1, std::min(jobs, count));
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < count;) body(k);
  };
  // Stopping hands out no more items; each thread returns after its current one.
  ThreadGroup threads([&] { next.store(count); });
  for (std::size_t t = 1; t < jobs; ++t) threads.start(run);
  try {
    run();
  } catch (...) {
    threads.fail(std::current_exception());
  }
  threads.join();
}

}  // namespace vorn::cli
