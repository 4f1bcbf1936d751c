// Writing to an index in whole batches: a commit every `batch` documents, so
// that a killed run leaves whole documents only, and Ctrl-C commits the
// batch so far before the run stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine.h"

namespace vorn::cli {

// Ctrl-C (or SIGTERM) while writing, thrown once what was read so far is
// committed.
struct Interrupted {};

// Makes Ctrl-C and SIGTERM ask the writers to commit and stop; a second one
// kills.
void catch_interrupt();

class IndexWriter {
 public:
  virtual ~IndexWriter() = default;
  // Call before each document: commits and throws Interrupted after Ctrl-C.
  virtual void check_interrupt() = 0;
  // Commits the rest; throws Interrupted when Ctrl-C came meanwhile.
  virtual void finish() = 0;
};

// For a caller that writes through the store itself, between lookups.
class BatchWriter : public IndexWriter {
 public:
  BatchWriter(IndexStore& store, std::size_t batch);
  ~BatchWriter() override;
  void check_interrupt() override;
  // Call after each document written.
  void written();
  void finish() override;

 private:
  IndexStore& store_;
  std::size_t batch_;
  std::size_t pending_ = 0;
};

// Adds documents on a thread of its own, one batch per transaction, while
// the caller reads the next batch: reading and writing share neither a
// thread nor a lock. At most two batches are held in memory.
class BackgroundAdder : public IndexWriter {
 public:
  struct Counts {
    std::size_t added = 0;     // replaced ones included
    std::size_t replaced = 0;  // ids that were indexed, re-indexed
    std::size_t present = 0;   // ids that were indexed, skipped
  };

  // `replace`: re-index ids already present instead of skipping them.
  // `before`: the documents the index held at the start. While this run has
  // added at least a quarter of what the index then holds, it is a bulk
  // load that ends by merging every run of band keys (see run_add), and the
  // merges meanwhile take more runs at a time.
  BackgroundAdder(IndexStore& store, std::size_t batch, bool replace, std::uint64_t before);
  ~BackgroundAdder() override;

  // Throws what the writing thread failed with, if it did.
  void add(std::string id, const Fingerprint& fingerprint);
  void check_interrupt() override;
  void finish() override;
  // Valid after finish().
  const Counts& counts() const { return counts_; }

 private:
  struct Document {
    std::string id;
    Fingerprint fingerprint;
  };
  // The documents and their band keys, computed and sorted by the reading
  // thread, each naming its document by position in `documents`.
  struct Batch {
    std::vector<Document> documents;
    std::vector<BandKey> keys;
    void clear() {
      documents.clear();
      keys.clear();
    }
    bool empty() const { return documents.empty(); }
  };
  void hand_over();
  void write_batches();
  void copy_log();
  void write(Batch& batch);
  void stop();

  IndexStore& store_;
  std::size_t batch_;
  bool replace_;
  std::uint64_t before_;
  Counts counts_;
  Batch filling_;
  std::vector<BandKey> sorting_;  // kept for the next batch's sort
  std::vector<const Signature*> signatures_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Batch handed_;  // waiting for the writing thread
  bool writing_ = false, closed_ = false;
  // A second connection that copies the log into the file on a thread of
  // its own after each commit, while the writer goes on with the next
  // batch; none where it could not be opened.
  std::unique_ptr<IndexStore> copier_;
  std::size_t commits_ = 0;
  std::atomic<bool> stopped_{false};
  bool finished_ = false;
  ThreadGroup thread_;  // last: joined before the members it uses go
};

}  // namespace vorn::cli
