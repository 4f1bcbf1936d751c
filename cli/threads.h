// Threads that are always joined. A group joins every thread it started when
// it goes out of scope, on every path, exceptions included, and hands the
// first failure of any of its threads back to the thread that owns it.
#pragma once

#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::cli {

// The system would not start another thread.
struct ThreadStartError {
  std::string message;
};

class ThreadGroup {
 public:
  // `stop` must make every thread of the group return soon and be safe to
  // call from any thread, more than once. The group calls it before joining
  // when the owner leaves early, and as soon as one of its threads fails.
  explicit ThreadGroup(std::function<void()> stop);
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs `body` on a new thread. Throws ThreadStartError when the system
  // refuses one; threads already started are joined as usual.
  void start(std::function<void()> body);

  // Waits for every thread to return by itself, then rethrows the first
  // exception any of them threw.
  void join();

  // Records a failure of the owning thread's own share of the work, as if a
  // thread of the group had failed: the others are stopped.
  void fail(std::exception_ptr failure) noexcept;

 private:
  void join_all() noexcept;

  std::function<void()> stop_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::exception_ptr failure_;
};

}  // namespace vorn::cli
