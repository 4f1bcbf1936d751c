/*
 * Runs bodies on threads of their own and keeps the first exception any of them throws. On a
 * failure it calls the stop function so the others can end, and join rethrows that exception after
 * every thread is joined.
 */
#include <vorn/neardup.h>

#include <system_error>
#include <utility>

namespace vorn::neardup {

ThreadGroup::ThreadGroup(std::function<void()> stop) : stop_(std::move(stop)) {}

// join leaves threads_ empty, so this acts only when join was never reached; a std::thread
// destroyed while joinable calls std::terminate.
ThreadGroup::~ThreadGroup() {
  if (threads_.empty()) return;
  // Still running: the owner is leaving by an exception.
  stop_();
  join_all();
}

void ThreadGroup::start(std::function<void()> body) {
  // Reserving first means emplace_back cannot reallocate, so only starting the thread can throw,
  // before any thread runs unowned.
  threads_.reserve(threads_.size() + 1);
  try {
    threads_.emplace_back([this, body = std::move(body)] {
      try {
        body();
      } catch (...) {
        fail(std::current_exception());
      }
    });
  } catch (const std::system_error& e) {
    throw ThreadStartError{"cannot start thread: " + std::string(e.what())};
  }
}

void ThreadGroup::fail(std::exception_ptr failure) noexcept {
  {
    std::lock_guard lock(mutex_);
    // Only the first failure is kept; stop_ runs for every failure, outside the lock.
    if (!failure_) failure_ = std::move(failure);
  }
  stop_();
}

void ThreadGroup::join_all() noexcept {
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

void ThreadGroup::join() {
  join_all();
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    // Taking the failure out clears it, so a second join does not rethrow it.
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vorn::neardup
