#include "pipeline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "terminal.h"

namespace vorn::cli {

namespace {

struct Task {
  std::size_t index;
  PendingDocument doc;
};

// A bounded first-in first-out queue between the walker and the workers.
class TaskQueue {
 public:
  explicit TaskQueue(std::size_t capacity) : capacity_(capacity) {}

  void push(Task&& task) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return tasks_.size() < capacity_; });
    tasks_.push_back(std::move(task));
    not_empty_.notify_one();
  }

  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    not_empty_.notify_all();
  }

  // Returns false once the queue is closed and drained.
  bool pop(Task& task) {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !tasks_.empty() || closed_; });
    if (tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
    not_full_.notify_one();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_full_, not_empty_;
  std::deque<Task> tasks_;
  std::size_t capacity_;
  bool closed_ = false;
};

// Redraws "N documents, X MiB" a few times a second until stopped.
class ProgressTicker {
 public:
  ProgressTicker(bool enabled, const std::atomic<std::size_t>& done,
                 const std::atomic<std::uint64_t>& bytes)
      : done_(done), bytes_(bytes) {
    if (enabled) thread_ = std::thread([this] { run(); });
  }
  ~ProgressTicker() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    show_progress("");
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stop_; })) {
      char line[96];
      std::snprintf(line, sizeof line, "fingerprinted %zu documents, %.1f MiB", done_.load(),
                    static_cast<double>(bytes_.load()) / (1024.0 * 1024.0));
      show_progress(line);
    }
  }

  const std::atomic<std::size_t>& done_;
  const std::atomic<std::uint64_t>& bytes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

bool stderr_is_terminal() { return is_terminal(stderr); }

PipelineTotals run_pipeline(const std::vector<std::string>& operands,
                            const PipelineOptions& options, InputFailures& failures,
                            const std::function<void(DocumentResult&&)>& consume) {
  const std::size_t jobs = options.jobs == 0 ? 1 : options.jobs;
  // Deep enough that workers rarely wait for the walker, or it for them.
  TaskQueue queue(64 * jobs);
  std::mutex consume_mutex;
  std::atomic<std::size_t> done{0};
  std::atomic<std::uint64_t> bytes{0};

  auto work = [&] {
    Task task;
    while (queue.pop(task)) {
      DocumentResult result;
      result.index = task.index;
      if (options.source.fingerprints) {
        if (auto saved = load_fingerprint_line(task.doc, failures)) {
          result.name = std::move(saved->first);
          result.fingerprint = saved->second;
        }
      } else if (auto loaded = load_document(std::move(task.doc), options.source, failures)) {
        result.name = std::move(loaded->name);
        FingerprintError error;
        result.fingerprint =
            fingerprint_text(loaded->text, error, options.keep_blob ? &result.blob : nullptr,
                             options.keep_canonical ? &result.canonical : nullptr);
        if (result.fingerprint) {
          bytes += loaded->text.size();
        } else {
          failures.add(loaded->where, error.message);
        }
      }
      ++done;
      std::lock_guard lock(consume_mutex);
      consume(std::move(result));
    }
  };

  PipelineTotals totals;
  {
    ProgressTicker ticker(options.progress, done, bytes);
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (std::size_t i = 0; i < jobs; ++i) workers.emplace_back(work);
    enumerate_documents(operands, options.source, failures, [&](PendingDocument&& doc) {
      queue.push(Task{totals.documents++, std::move(doc)});
    });
    queue.close();
    for (auto& w : workers) w.join();
  }
  totals.bytes = bytes.load();
  return totals;
}

}  // namespace vorn::cli
