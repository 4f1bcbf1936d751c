// Threads of the tool are joined on every path and their failures reach the
// thread that started them.
#include <gtest/gtest.h>
#include <vorn/neardup.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>

namespace vorn::neardup {
namespace {

// Threads that wait until stopped, as the workers wait on their queue.
struct Waiters {
  std::mutex mutex;
  std::condition_variable wake;
  bool stopped = false;
  std::atomic<int> returned{0};

  void stop() {
    std::lock_guard lock(mutex);
    stopped = true;
    wake.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return stopped; });
    ++returned;
  }
};

TEST(ThreadGroup, AFailingThreadStopsTheOthersAndReachesTheOwner) {
  Waiters w;
  ThreadGroup group([&] { w.stop(); });
  for (int i = 0; i < 3; ++i) group.start([&] { w.wait(); });
  group.start([] { throw std::runtime_error("worker failed"); });
  try {
    group.join();
    FAIL() << "the failure was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "worker failed");
  }
  EXPECT_EQ(w.returned.load(), 3);
}

TEST(ThreadGroup, TheOwnerLeavingByAnExceptionStopsAndJoins) {
  Waiters w;
  try {
    ThreadGroup group([&] { w.stop(); });
    for (int i = 0; i < 4; ++i) group.start([&] { w.wait(); });
    throw std::bad_alloc();  // as the walker running out of memory would
  } catch (const std::bad_alloc&) {
  }
  EXPECT_EQ(w.returned.load(), 4);  // joined, not std::terminate
}

TEST(ThreadGroup, TheOwnersOwnFailureStopsTheThreads) {
  Waiters w;
  ThreadGroup group([&] { w.stop(); });
  group.start([&] { w.wait(); });
  group.fail(std::make_exception_ptr(std::logic_error("owner failed")));
  EXPECT_THROW(group.join(), std::logic_error);
  EXPECT_EQ(w.returned.load(), 1);
}

}  // namespace
}  // namespace vorn::neardup
