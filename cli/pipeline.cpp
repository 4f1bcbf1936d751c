#include "pipeline.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine.h"
#include "progress.h"
#include "terminal.h"

namespace vorn::cli {

namespace {

// What the walker may read ahead of the workers, in bytes of JSON lines.
constexpr std::size_t READ_AHEAD_BYTES = std::size_t{32} << 20;
// Documents go to the workers in batches, so that a hand-off between threads
// (a lock, perhaps a wake-up) is paid per batch, not per short JSON line. A
// batch is closed at whichever limit comes first.
constexpr std::size_t BATCH_DOCUMENTS = 256;
constexpr std::size_t BATCH_BYTES = std::size_t{1} << 20;
// Walked files in one batch: each is opened and read by the worker.
constexpr std::size_t BATCH_FILES = 16;
// What a batch's lines start with: a whole batch of ordinary lines, so that
// appending never moves what is already there (growing by doubling, a batch
// would copy most of its bytes once more).
constexpr std::size_t BATCH_LINES_RESERVE = BATCH_BYTES + (std::size_t{1} << 16);

// One document of a task; its path and JSON line are kept by the task.
struct Item {
  std::size_t path = 0;              // in Task::paths and Task::folders
  std::size_t line = 0;              // as PendingDocument::line
  std::size_t name_at = 0;           // as PendingDocument::name_at
  std::size_t offset = 0, size = 0;  // of its JSON line in Task::lines
  Origin origin = Origin::Named;
  std::vector<InputFailures::Held> before;  // what the walk reported before it
};

// Consecutive documents, from `index` on. Their paths and lines are copied
// into a few buffers rather than held one string each: allocated by the
// walker and freed by a worker, a string per line cost more than its copy.
struct Task {
  std::size_t index = 0;
  std::vector<Item> items;
  std::vector<std::string> paths;                          // a path once for a run of its lines
  std::vector<std::shared_ptr<const OpenFolder>> folders;  // each path's, if walked
  std::string lines;                                       // the JSON lines, one after another
  std::size_t bytes = 0;                                   // of paths and JSON lines

  DocumentRef ref(const Item& item) const {
    return {paths[item.path],
            item.line,
            std::string_view(lines).substr(item.offset, item.size),
            item.origin,
            folders[item.path].get(),
            item.name_at};
  }
};

// Thrown through the walker when the workers have stopped early (one of
// them failed); the failure itself comes back through the thread group.
struct Stopped {};

// A first-in first-out queue between the walker and the workers, bounded in
// tasks and in bytes: JSON lines can be large, and the walker must not read
// far ahead of the workers whatever their size.
class TaskQueue {
 public:
  TaskQueue(std::size_t max_tasks, std::size_t max_bytes)
      : max_tasks_(max_tasks), max_bytes_(max_bytes) {}

  static std::size_t weight(const Task& task) { return task.bytes; }

  // Throws Stopped once the queue has been stopped.
  void push(Task&& task) {
    const std::size_t w = weight(task);
    std::unique_lock lock(mutex_);
    // One task always fits, however large, so that nothing waits forever.
    not_full_.wait(lock, [&] {
      return stopped_ || tasks_.empty() || (tasks_.size() < max_tasks_ && bytes_ + w <= max_bytes_);
    });
    if (stopped_) throw Stopped{};
    bytes_ += w;
    tasks_.push_back(std::move(task));
    not_empty_.notify_one();
  }

  // No more tasks will come; the workers finish the ones queued.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    not_empty_.notify_all();
  }

  // Drops what is queued and wakes everyone: the workers return, the walker
  // gets Stopped.
  void stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    tasks_.clear();
    bytes_ = 0;
    not_empty_.notify_all();
    not_full_.notify_all();
  }

  // Returns false once the queue is closed and drained, or stopped.
  bool pop(Task& task) {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !tasks_.empty() || closed_ || stopped_; });
    if (stopped_ || tasks_.empty()) return false;
    task = std::move(tasks_.front());
    tasks_.pop_front();
    bytes_ -= weight(task);
    // The walker, waiting on a full queue, is woken once half of it has gone
    // rather than at every task: it then refills several in one go instead
    // of a sleep and a wake-up per task.
    if (2 * tasks_.size() <= max_tasks_ || 2 * bytes_ <= max_bytes_) not_full_.notify_one();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable not_full_, not_empty_;
  std::deque<Task> tasks_;
  std::size_t max_tasks_, max_bytes_;
  std::size_t bytes_ = 0;
  bool closed_ = false, stopped_ = false;
};

// Redraws the progress line a few times a second until stopped.
class ProgressTicker {
 public:
  ProgressTicker(bool enabled, const Progress& progress, bool by_bytes)
      : progress_(progress), by_bytes_(by_bytes), thread_([this] { stop(); }) {
    if (enabled) thread_.start([this] { run(); });
  }
  ~ProgressTicker() {
    stop();
    // A progress line is decoration: a failure to draw one is not the run's.
    try {
      thread_.join();
    } catch (...) {
    }
    show_progress("");
  }

 private:
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
  }

  void run() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stop_; })) {
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      show_progress("reading " + progress_line(progress_, by_bytes_, elapsed.count()));
    }
  }

  const Progress& progress_;
  bool by_bytes_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  ThreadGroup thread_;
};

}  // namespace

bool stderr_is_terminal() { return is_terminal(stderr); }

PipelineTotals run_pipeline(const std::vector<std::string>& operands,
                            const PipelineOptions& options, InputFailures& failures,
                            const std::function<void(DocumentResult&&)>& consume) {
  const std::size_t jobs = options.jobs == 0 ? 1 : options.jobs;
  // Deep enough that workers rarely wait for the walker, or it for them.
  TaskQueue queue(4 * jobs, READ_AHEAD_BYTES);
  std::mutex consume_mutex;
  // Reports of each finished batch by its first document, with its size.
  std::map<std::size_t, std::pair<std::size_t, std::vector<InputFailures::Held>>> waiting;
  std::size_t next_report = 0;
  InputFailures walk_failures(InputFailures::Hold::Yes);
  Progress progress;
  std::atomic<std::uint64_t> bytes{0};
  // Lines of JSON are counted by their bytes, whose total the file sizes tell.
  const bool by_bytes = options.source.jsonl || options.source.fingerprints;

  // What a worker adds to the shared counters, once per batch: added per
  // document, they cost a cache line bouncing between the workers.
  struct Counts {
    std::uint64_t input = 0, bytes = 0;
    std::size_t done = 0;
  };

  // One document; its reports go to `mine`. The buffers are the calling
  // worker's, kept from document to document.
  auto process = [&](const DocumentRef& doc, InputFailures& mine, DocumentResult& result,
                     std::string& buffer, std::string& scratch, Counts& counts) {
    const std::size_t line_bytes = doc.line == 0 ? 0 : doc.json_line.size() + 1;
    bool made = false;
    if (options.source.fingerprints) {
      if (auto saved = load_fingerprint_line(doc, mine)) {
        result.name = std::move(saved->first);
        result.fingerprint = saved->second;
        made = true;
      }
    } else if (auto loaded = load_document_view(doc, options.source, mine, buffer, scratch)) {
      result.name = std::move(loaded->name);
      FingerprintError error;
      // A result's fingerprint stays from batch to batch, to be written
      // over rather than cleared first.
      Fingerprint& fingerprint =
          result.fingerprint ? *result.fingerprint : result.fingerprint.emplace();
      made = fingerprint_text_into(loaded->text, fingerprint, error,
                                   options.keep_blob ? &result.blob : nullptr,
                                   options.keep_canonical ? &result.canonical : nullptr);
      result.text_bytes = loaded->text.size();
      result.value = loaded->value;
      result.decoded = loaded->decoded;
      if (made) {
        counts.bytes += loaded->text.size();
      } else {
        const bool not_utf8 = error.message.starts_with("not well-formed UTF-8");
        mine.add(document_location(doc), error.message, not_utf8 ? DECODE_HINT : "");
      }
    }
    if (!made) result.fingerprint.reset();
    counts.input += line_bytes;
    ++counts.done;
  };

  auto work = [&] {
    Task task;
    std::vector<DocumentResult> results;
    std::string buffer, scratch;
    while (queue.pop(task)) {
      // Reports wait for the documents before these, so that they come out
      // in document order whatever the threads do.
      std::vector<InputFailures::Held> reports;
      InputFailures mine(InputFailures::Hold::Yes);
      Counts counts;
      results.resize(task.items.size());
      for (std::size_t k = 0; k < task.items.size(); ++k) {
        Item& item = task.items[k];
        for (auto& r : item.before) reports.push_back(std::move(r));
        DocumentResult& result = results[k];
        result.index = task.index + k;
        result.name.clear();
        result.text_bytes = 0;
        result.decoded = false;
        result.blob.clear();
        result.canonical.clear();
        process(task.ref(item), mine, result, buffer, scratch, counts);
        for (auto& r : mine.take_held()) reports.push_back(std::move(r));
      }
      bytes += counts.bytes;
      progress.input += counts.input;
      progress.done += counts.done;
      std::lock_guard lock(consume_mutex);
      waiting[task.index] = {task.items.size(), std::move(reports)};
      for (auto at = waiting.begin(); at != waiting.end() && at->first == next_report;) {
        failures.replay(at->second.second);
        next_report += at->second.first;
        at = waiting.erase(at);
      }
      for (auto& result : results) consume(std::move(result));
    }
  };

  PipelineTotals totals;
  ProgressTicker ticker(options.progress, progress, by_bytes);
  std::string last_path;
  ThreadGroup workers([&queue] { queue.stop(); });
  for (std::size_t i = 0; i < jobs; ++i) workers.start(work);
  Task batch;
  auto send = [&] {
    if (batch.items.empty()) return;
    queue.push(std::move(batch));
    batch = Task{};
    batch.index = totals.documents;
  };
  try {
    enumerate_documents(operands, options.source, walk_failures, [&](PendingDocument&& doc) {
      if (by_bytes && options.progress && doc.path != last_path) {
        last_path = doc.path;
        std::error_code ec;
        const auto size = doc.path == "-" ? 0 : std::filesystem::file_size(doc.path, ec);
        if (!ec) progress.total += size;
      }
      // A file named on the command line is work enough to go alone:
      // batched, a few large files could all land on one worker. Walked
      // files go a few at a time, so that a hand-off is not paid per small
      // file, while a batch of large ones stays short.
      const bool whole = doc.line == 0;
      const bool alone = whole && doc.origin == Origin::Named;
      batch.bytes += doc.path.size() + doc.json_line.size();
      if (batch.paths.empty() || batch.paths.back() != doc.path) {
        batch.paths.push_back(std::move(doc.path));
        batch.folders.push_back(std::move(doc.folder));
      }
      if (!whole && batch.lines.empty()) batch.lines.reserve(BATCH_LINES_RESERVE);
      batch.items.push_back(Item{batch.paths.size() - 1, doc.line, doc.name_at, batch.lines.size(),
                                 doc.json_line.size(), doc.origin, walk_failures.take_held()});
      batch.lines += doc.json_line;
      ++totals.documents;
      if (alone || (whole && batch.items.size() >= BATCH_FILES) ||
          batch.items.size() >= BATCH_DOCUMENTS || batch.bytes >= BATCH_BYTES) {
        send();
      }
      ++progress.found;
    });
    send();
    progress.walked = true;
  } catch (const Stopped&) {
    // A worker failed; join() below hands its failure on.
  }
  queue.close();
  workers.join();
  // What the walk reported after the last document.
  failures.replay(walk_failures.take_held());
  totals.bytes = bytes.load();
  return totals;
}

}  // namespace vorn::cli
