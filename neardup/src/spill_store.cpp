/*
 * Keeps a spilled collection on disk: signatures are written at their document's offset in the
 * first file, in batches of consecutive indices, and band keys gather per band until the budget
 * fills, then are sorted into (key, index) order and appended to the second file as one run per
 * band. finish() must come before the runs are read, since it writes the last batch and runs and
 * frees the buffers. number_documents() maps indices to search positions until forget_documents()
 * frees the map.
 */
#include "spill_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vorn::neardup {

namespace {

constexpr std::size_t PENDING_SIGNATURES = 256;
// Indices must stay below this mark, so it can tell an index with no document.
constexpr std::uint32_t NO_DOCUMENT = UINT32_MAX;

// Least significant digit first, 11 bits a pass: three passes over the
// index, six over the key. Each pass is stable, so the last one (the key's
// top bits) leaves the entries in (key, index) order. A digit that is the
// same in every entry moves nothing and is skipped: the index passes when
// the documents came in order (as they mostly do), and the top digits of
// keys drawn from a few bits.
constexpr unsigned DIGIT_BITS = 11;
constexpr std::size_t DIGIT_VALUES = std::size_t{1} << DIGIT_BITS;
// Three 11-bit digits cover the 32-bit index (33 bits) and six cover the 64-bit key (66 bits).
constexpr unsigned INDEX_DIGITS = 3, KEY_DIGITS = 6;

std::uint32_t digit(const KeyEntry& e, unsigned d) {
  // For example, d = 1 takes bits 11 to 21 of the index.
  if (d < INDEX_DIGITS) return (e.index >> (d * DIGIT_BITS)) & (DIGIT_VALUES - 1);
  return static_cast<std::uint32_t>(e.key >> ((d - INDEX_DIGITS) * DIGIT_BITS)) &
         (DIGIT_VALUES - 1);
}

void radix_sort(std::vector<KeyEntry>& entries, std::vector<KeyEntry>& scratch) {
  constexpr unsigned DIGITS = INDEX_DIGITS + KEY_DIGITS;
  const std::size_t n = entries.size();
  if (n < 2) return;
  bool in_order = true;
  // If the indices already ascend, the index passes are left out: the stable key passes keep that
  // order among equal keys.
  for (std::size_t i = 1; i < n && in_order; ++i)
    in_order = entries[i - 1].index <= entries[i].index;
  std::vector<std::uint32_t> counts(DIGITS * DIGIT_VALUES, 0);
  for (const KeyEntry& e : entries) {
    // The counts of every digit are gathered in this one pass over the entries.
    for (unsigned d = in_order ? INDEX_DIGITS : 0; d < DIGITS; ++d)
      ++counts[d * DIGIT_VALUES + digit(e, d)];
  }
  scratch.resize(n);
  for (unsigned d = in_order ? INDEX_DIGITS : 0; d < DIGITS; ++d) {
    std::uint32_t* count = &counts[d * DIGIT_VALUES];
    // If the first entry's digit accounts for all n entries, every entry shares it and the pass
    // would copy them unchanged.
    if (count[digit(entries[0], d)] == n) continue;
    std::uint32_t at = 0;
    // Counts become start offsets: counts {2, 0, 3} give starts {0, 2, 2}.
    for (std::size_t v = 0; v < DIGIT_VALUES; ++v) {
      const std::uint32_t c = count[v];
      count[v] = at;
      at += c;
    }
    for (const KeyEntry& e : entries) scratch[count[digit(e, d)]++] = e;
    // After the swap `entries` holds this pass's result and `scratch` the old buffer for the next
    // pass.
    entries.swap(scratch);
  }
}

}  // namespace

SpillStore::SpillStore(const std::string& folder, Banding banding, std::size_t buffer_bytes)
    : banding_(banding),
      files_(make_temp_files(folder, 3)),
      buffered_(banding.bands),
      runs_(banding.bands) {
  // One band's worth more is the sort's scratch.
  const std::size_t bands = std::max<std::uint32_t>(1, banding.bands);
  // The budget in entries is split into bands + 1 shares and the buffers get bands of them:
  // 1000000 entries over 4 bands give 800000. It is never below 1024.
  buffer_limit_ =
      std::max<std::size_t>(buffer_bytes / sizeof(KeyEntry) / (bands + 1) * bands, 1024);
  // Reserved, so that the buffers never double past the budget.
  for (auto& band : buffered_) band.reserve(buffer_limit_ / bands + 1);
  sort_scratch_.reserve(buffer_limit_ / bands + 1);
  pending_.reserve(PENDING_SIGNATURES);
}

void SpillStore::put_signature(std::size_t index, const Signature& signature) {
  if (index >= NO_DOCUMENT) throw std::length_error("more than 2^32 - 1 documents");
  // A batch is written when the next index does not follow on or the batch is full: with 3 pending
  // from index 10, index 13 joins and index 20 writes them first.
  if (!pending_.empty() &&
      (index != pending_from_ + pending_.size() || pending_.size() == PENDING_SIGNATURES)) {
    write_signatures();
  }
  if (pending_.empty()) pending_from_ = index;
  pending_.push_back(signature);
}

void SpillStore::put_held(const Signature* signatures, const std::uint64_t* keys,
                          const std::vector<bool>& present, std::size_t end) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (!present[i]) continue;
    put_signature(i, signatures[i]);
    ++count;
  }
  const std::uint32_t bands = banding_.bands;
  std::vector<KeyEntry> entries;
  entries.reserve(count);
  // One appender serves all bands, so each band's run follows the last in the key file.
  Appender out(files_[1]);
  for (std::uint32_t band = 0; band < bands; ++band) {
    entries.clear();
    for (std::size_t i = 0; i < end; ++i) {
      if (present[i]) entries.push_back({keys[i * bands + band], static_cast<std::uint32_t>(i)});
    }
    write_run(out, band, entries);
  }
}

void SpillStore::put(std::size_t index, const Signature& signature, const std::uint64_t* keys) {
  put_signature(index, signature);
  for (std::uint32_t band = 0; band < banding_.bands; ++band) {
    buffered_[band].push_back({keys[band], static_cast<std::uint32_t>(index)});
  }
  buffered_count_ += banding_.bands;
  // The count is of entries over all bands, measured against the shared limit.
  if (buffered_count_ >= buffer_limit_) write_runs();
}

void SpillStore::write_signatures() {
  files_[0].write_at(pending_.data(), pending_.size() * sizeof(Signature),
                     static_cast<std::uint64_t>(pending_from_) * sizeof(Signature));
  pending_.clear();
}

void SpillStore::write_runs() {
  Appender out(files_[1]);
  for (std::uint32_t band = 0; band < banding_.bands; ++band) {
    write_run(out, band, buffered_[band]);
    buffered_[band].clear();
  }
  buffered_count_ = 0;
}

void SpillStore::write_run(Appender& out, std::uint32_t band, std::vector<KeyEntry>& entries) {
  if (entries.empty()) return;
  radix_sort(entries, sort_scratch_);
  unsigned char packed[KEY_ENTRY_BYTES];
  KeyRun run;
  // Flushing first makes the returned size the run's start.
  run.begin = out.flush();
  for (const KeyEntry& e : entries) {
    // Twelve bytes an entry, key then index, as the runs are read back.
    std::memcpy(packed, &e.key, 8);
    std::memcpy(packed + 8, &e.index, 4);
    out.add(packed, sizeof packed);
  }
  run.end = out.flush();
  runs_[band].push_back(run);
}

void SpillStore::finish() {
  // The last partial batch and buffered runs are written before the buffers' memory is released by
  // the swaps.
  if (!pending_.empty()) write_signatures();
  write_runs();
  std::vector<std::vector<KeyEntry>>().swap(buffered_);
  std::vector<KeyEntry>().swap(sort_scratch_);
}

void SpillStore::number_documents(std::span<const std::size_t> indices, std::size_t end) {
  document_of_.assign(end, NO_DOCUMENT);
  for (std::size_t d = 0; d < indices.size(); ++d)
    document_of_[indices[d]] = static_cast<std::uint32_t>(d);
}

void SpillStore::forget_documents() { std::vector<std::uint32_t>().swap(document_of_); }

std::uint64_t SpillStore::temporary_bytes() const {
  std::uint64_t total = 0;
  for (const TempFile& f : files_) total += f.size();
  return total;
}

}  // namespace vorn::neardup
