#include "spill_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vorn::neardup {

namespace {

constexpr std::size_t PENDING_SIGNATURES = 256;
constexpr std::uint32_t NO_DOCUMENT = UINT32_MAX;

}  // namespace

SpillStore::SpillStore(const std::string& folder, Banding banding, std::size_t buffer_bytes)
    : banding_(banding),
      files_(make_temp_files(folder, 3)),
      buffered_(banding.bands),
      runs_(banding.bands) {
  buffer_limit_ = std::max<std::size_t>(buffer_bytes / sizeof(KeyEntry), 1024);
  // Reserved, so that the buffers never double past the budget.
  for (auto& band : buffered_)
    band.reserve(buffer_limit_ / std::max<std::uint32_t>(1, banding.bands) + 1);
  pending_.reserve(PENDING_SIGNATURES);
}

void SpillStore::put(std::size_t index, const Signature& signature, const std::uint64_t* keys) {
  if (index >= NO_DOCUMENT) throw std::length_error("more than 2^32 - 1 documents");
  if (!pending_.empty() &&
      (index != pending_from_ + pending_.size() || pending_.size() == PENDING_SIGNATURES)) {
    write_signatures();
  }
  if (pending_.empty()) pending_from_ = index;
  pending_.push_back(signature);
  for (std::uint32_t band = 0; band < banding_.bands; ++band) {
    buffered_[band].push_back({keys[band], static_cast<std::uint32_t>(index)});
  }
  buffered_count_ += banding_.bands;
  if (buffered_count_ >= buffer_limit_) write_runs();
}

void SpillStore::write_signatures() {
  files_[0].write_at(pending_.data(), pending_.size() * sizeof(Signature),
                     static_cast<std::uint64_t>(pending_from_) * sizeof(Signature));
  pending_.clear();
}

void SpillStore::write_runs() {
  Appender out(files_[1]);
  unsigned char packed[KEY_ENTRY_BYTES];
  for (std::uint32_t band = 0; band < banding_.bands; ++band) {
    std::vector<KeyEntry>& entries = buffered_[band];
    if (entries.empty()) continue;
    std::sort(entries.begin(), entries.end(), [](const KeyEntry& a, const KeyEntry& b) {
      return a.key != b.key ? a.key < b.key : a.index < b.index;
    });
    KeyRun run;
    run.begin = out.flush();
    for (const KeyEntry& e : entries) {
      std::memcpy(packed, &e.key, 8);
      std::memcpy(packed + 8, &e.index, 4);
      out.add(packed, sizeof packed);
    }
    run.end = out.flush();
    runs_[band].push_back(run);
    entries.clear();
  }
  buffered_count_ = 0;
}

void SpillStore::finish(std::span<const std::size_t> indices, std::size_t end) {
  if (!pending_.empty()) write_signatures();
  write_runs();
  std::vector<std::vector<KeyEntry>>().swap(buffered_);
  document_of_.assign(end, NO_DOCUMENT);
  for (std::size_t d = 0; d < indices.size(); ++d)
    document_of_[indices[d]] = static_cast<std::uint32_t>(d);
}

std::uint64_t SpillStore::temporary_bytes() const {
  std::uint64_t total = 0;
  for (const TempFile& f : files_) total += f.size();
  return total;
}

}  // namespace vorn::neardup
