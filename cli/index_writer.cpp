#include "index_writer.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vorn::cli {

namespace {

// Set by the signal handler on whichever thread the signal lands, read by
// the threads that write: a lock-free atomic, which a handler may store to.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_interrupt(int) { interrupted.store(true, std::memory_order_relaxed); }

// Sorts keys given document after document, each document's bands in
// order, into (band, key, doc) order: they are dealt out to their bands
// first, which keeps documents in order within each, and then each band is
// sorted alone, a fourteenth of the work of sorting them all together.
void sort_by_band(std::vector<BandKey>& keys, std::vector<BandKey>& scratch) {
  std::vector<std::size_t> starts;
  for (const BandKey& k : keys) {
    if (k.band >= starts.size()) starts.resize(k.band + 1, 0);
    ++starts[k.band];
  }
  std::size_t at = 0;
  for (std::size_t& s : starts) at += std::exchange(s, at);
  std::vector<std::size_t> ends = starts;
  scratch.resize(keys.size());
  for (const BandKey& k : keys) scratch[ends[k.band]++] = k;
  for (std::size_t band = 0; band < starts.size(); ++band) {
    const auto from = scratch.begin() + static_cast<std::ptrdiff_t>(starts[band]);
    const auto to = scratch.begin() + static_cast<std::ptrdiff_t>(ends[band]);
    std::sort(from, to, [](const BandKey& a, const BandKey& b) {
      return a.key != b.key ? a.key < b.key : a.doc < b.doc;
    });
  }
  keys.swap(scratch);
}

// The writer copies its log into the file itself past this many pages
// (about 65 MB), eight times SQLite's default, when the copying thread lags.
constexpr int COPY_LOG_BACKSTOP_PAGES = 8000;

}  // namespace

void catch_interrupt() {
  struct sigaction action {};
  action.sa_handler = on_interrupt;
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

BatchWriter::BatchWriter(IndexStore& store, std::size_t batch) : store_(store), batch_(batch) {
  catch_interrupt();
  store_.begin();
}

BatchWriter::~BatchWriter() { store_.rollback(); }

void BatchWriter::check_interrupt() {
  if (!interrupted.load(std::memory_order_relaxed)) return;
  store_.commit();
  throw Interrupted{};
}

void BatchWriter::written() {
  if (++pending_ < batch_) return;
  store_.commit();
  store_.begin();
  pending_ = 0;
}

void BatchWriter::finish() {
  store_.commit();
  if (interrupted.load(std::memory_order_relaxed)) throw Interrupted{};
}

BackgroundAdder::BackgroundAdder(IndexStore& store, std::size_t batch, bool replace,
                                 std::uint64_t before)
    : store_(store), batch_(batch), replace_(replace), before_(before), thread_([this] {
        stop();
      }) {
  catch_interrupt();
  filling_.documents.reserve(batch_);
  try {
    copier_ = std::make_unique<IndexStore>(store_.path(), IndexAccess::write);
  } catch (const IndexError&) {
    copier_.reset();  // the writer copies its log itself, as any writer does
  }
  if (copier_) {
    // Still copied by the writer when the copying thread falls far behind,
    // so that the log stays bounded.
    store_.copy_log_after(COPY_LOG_BACKSTOP_PAGES);
    thread_.start([this] { copy_log(); });
  }
  thread_.start([this] { write_batches(); });
}

void BackgroundAdder::copy_log() {
  std::size_t copied = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return stopped_ || closed_ || commits_ != copied; });
      if (stopped_ || closed_) return;
      copied = commits_;
    }
    try {
      copier_->copy_log();
    } catch (const IndexError&) {
      // What is not copied stays in the log, which the writer copies
      // itself past the backstop and when it closes, reporting any failure.
      return;
    }
  }
}

BackgroundAdder::~BackgroundAdder() {
  // Leaving by an exception: the batch being written is rolled back.
  stop();
}

void BackgroundAdder::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  wake_.notify_all();
}

void BackgroundAdder::add(std::string id, const Fingerprint& fingerprint) {
  filling_.documents.push_back({std::move(id), fingerprint});
  if (filling_.documents.size() >= batch_) hand_over();
}

// Waits until the writing thread is idle, then gives it the batch read so
// far. Rethrows the thread's failure when it stopped.
void BackgroundAdder::hand_over() {
  // Each document's keys name it by its position in the batch.
  signatures_.clear();
  for (const Document& d : filling_.documents) signatures_.push_back(&d.fingerprint.signature);
  append_band_keys(signatures_.data(), signatures_.size(), store_.settings().banding, 0,
                   filling_.keys);
  // Rows are numbered in batch order, so this is also the order by row.
  sort_by_band(filling_.keys, sorting_);
  {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return stopped_ || (!writing_ && handed_.empty()); });
    if (!stopped_) {
      std::swap(handed_, filling_);
      wake_.notify_all();
    }
  }
  if (stopped_) {
    thread_.join();  // hands on the failure
    throw IndexError(store_.path() + ": writing stopped");
  }
  filling_.clear();
}

void BackgroundAdder::check_interrupt() {
  if (!interrupted.load(std::memory_order_relaxed)) return;
  finish();
  throw Interrupted{};
}

void BackgroundAdder::finish() {
  if (finished_) return;
  finished_ = true;
  if (!filling_.empty()) hand_over();
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_.notify_all();
  }
  thread_.join();
  if (interrupted.load(std::memory_order_relaxed)) throw Interrupted{};
}

void BackgroundAdder::write_batches() {
  Batch batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      writing_ = false;
      wake_.notify_all();
      wake_.wait(lock, [&] { return stopped_ || closed_ || !handed_.empty(); });
      if (stopped_ || handed_.empty()) return;
      std::swap(batch, handed_);
      writing_ = true;
      wake_.notify_all();
    }
    write(batch);
    batch.clear();
  }
}

void BackgroundAdder::write(Batch& batch) {
  // With --replace, an id given more than once in the batch ends as its last
  // record, so the earlier ones are never written: no row of this batch is
  // ever removed, and a band key of the batch cannot name a row that is gone.
  // Every record still counts as added, and each one after the first as a
  // replacement, as if they were written one by one.
  std::vector<bool> superseded(batch.documents.size(), false);
  if (replace_) {
    std::unordered_map<std::string_view, std::size_t> last;
    for (std::size_t i = 0; i < batch.documents.size(); ++i) {
      const auto [it, fresh] = last.try_emplace(batch.documents[i].id, i);
      if (!fresh) {
        superseded[it->second] = true;
        it->second = i;
      }
    }
  }
  // Row numbers by position in the batch; 0 for a document not written.
  std::vector<std::int64_t> rows(batch.documents.size(), 0);
  store_.begin();
  try {
    for (std::size_t i = 0; i < batch.documents.size(); ++i) {
      if (stopped_) {
        store_.rollback();
        return;
      }
      if (superseded[i]) {
        ++counts_.added;
        ++counts_.replaced;
        continue;
      }
      const Document& d = batch.documents[i];
      auto row = store_.insert_row(d.id, d.fingerprint);
      if (!row) {
        if (!replace_) {
          ++counts_.present;
          continue;
        }
        // A row of an earlier batch: its band keys are in the file, and
        // remove() takes them with it.
        store_.remove(d.id);
        row = store_.insert_row(d.id, d.fingerprint);
        if (!row) throw IndexError(store_.path() + ": cannot replace a document");
        ++counts_.replaced;
      }
      rows[i] = *row;
      ++counts_.added;
    }
    std::size_t kept = 0;
    for (const BandKey& k : batch.keys) {
      const std::int64_t row = rows[static_cast<std::size_t>(k.doc)];
      if (row != 0) batch.keys[kept++] = {k.band, k.key, row};
    }
    batch.keys.resize(kept);
    store_.merge_for_bulk(counts_.added * 4 >= before_ + counts_.added);
    store_.write_keys(batch.keys);
    store_.commit();
    if (copier_) {
      std::lock_guard lock(mutex_);
      ++commits_;
      wake_.notify_all();
    }
  } catch (...) {
    store_.rollback();
    throw;
  }
}

}  // namespace vorn::cli
