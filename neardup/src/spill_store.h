// A collection past its memory budget: signatures at fixed places in one
// file (the document's index x 1 KiB), band keys as runs sorted by (key,
// index), one list of runs per band, merged band by band by the search.
// Kept in memory per document: its digest and survivor value (Collection)
// and, while the bands merge, its number from its index.
#pragma once

#include <vorn/neardup.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "spill_files.h"

namespace vorn::neardup {

struct KeyEntry {
  std::uint64_t key;
  std::uint32_t index;
};
// On disk: the key then the index, little-endian as the machine is, packed.
inline constexpr std::size_t KEY_ENTRY_BYTES = 12;

struct KeyRun {
  std::uint64_t begin = 0, end = 0;  // bytes of the keys file
};

class SpillStore {
 public:
  // Band keys gather in memory up to about `buffer_bytes`, then go out as
  // one sorted run per band.
  SpillStore(const std::string& folder, Banding banding, std::size_t buffer_bytes);

  void put(std::size_t index, const Signature& signature, const std::uint64_t* keys);
  // What a collection held in memory when it reached its budget: the
  // `signatures` and `keys` (bands per document, document after document)
  // of each index below `end` that `present` marks. Their keys go out as
  // one sorted run per band at once: gathered in the buffer instead, they
  // would take a sixth of the signatures' memory more, at the moment memory
  // is fullest.
  void put_held(const Signature* signatures, const std::uint64_t* keys,
                const std::vector<bool>& present, std::size_t end);
  // Writes what is gathered.
  void finish();
  // While the bands merge: `indices` numbers the documents (as
  // Collection::finish does), `end` is one past the largest index put.
  // Only then, since it costs 4 bytes a document.
  void number_documents(std::span<const std::size_t> indices, std::size_t end);
  void forget_documents();
  std::uint64_t temporary_bytes() const;

  Banding banding() const { return banding_; }
  const TempFile& signatures() const { return files_[0]; }
  const TempFile& keys() const { return files_[1]; }
  // A scratch file for the search (the buckets of each document).
  TempFile& scratch() { return files_[2]; }
  const std::vector<KeyRun>& runs(std::size_t band) const { return runs_[band]; }
  // Between number_documents and forget_documents: the number of the
  // document put under `index`.
  std::uint32_t document(std::uint32_t index) const { return document_of_[index]; }

 private:
  void put_signature(std::size_t index, const Signature& signature);
  void write_signatures();
  void write_runs();
  void write_run(Appender& out, std::uint32_t band, std::vector<KeyEntry>& entries);

  Banding banding_;
  std::vector<TempFile> files_;  // signatures, keys, scratch
  std::vector<std::vector<KeyEntry>> buffered_;
  std::vector<KeyEntry> sort_scratch_;
  std::size_t buffered_count_ = 0, buffer_limit_ = 0;
  std::vector<std::vector<KeyRun>> runs_;
  // Signatures of consecutive indices, written together.
  std::vector<Signature> pending_;
  std::size_t pending_from_ = 0;
  std::vector<std::uint32_t> document_of_;
};

}  // namespace vorn::neardup
