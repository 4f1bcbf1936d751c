// Locality-sensitive hashing over signature slots: which documents become
// candidate pairs. docs/banding.md defines every step exactly; other
// implementations must reproduce it bit for bit.
#pragma once

#include <vorn/neardup.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace vorn::neardup {

// The keys of every band of one signature, as band_key computes them, into
// keys[0 .. bands).
void band_keys_of(const Signature& signature, Banding banding, std::uint64_t* keys);

// The keys of four signatures at once, into keys[d][0 .. bands): with 64-bit
// vector multiplies where the processor has them, else one by one.
void band_keys_of_4(const Signature* const* signatures, Banding banding,
                    std::uint64_t* const* keys);

// Every band key of every member, band after band: keys[band * members + m].
// A band's keys side by side are what grouping them by key reads.
std::vector<std::uint64_t> all_band_keys(std::span<const Signature> signatures,
                                         const std::vector<std::uint32_t>& members, Banding banding,
                                         std::size_t jobs);

// Whether band `band` is the first in which members x and y agree: a pair is
// made there only, once. `count` is the number of members.
inline bool first_band(std::span<const std::uint64_t> keys, std::size_t count, std::size_t band,
                       std::uint32_t x, std::uint32_t y) {
  for (std::size_t j = 0; j < band; ++j) {
    if (keys[j * count + x] == keys[j * count + y]) return false;
  }
  return true;
}

// Groups the members of one band by key. Keeps its buffers from band to band.
class BandSorter {
 public:
  // Calls `bucket(positions, size)` for each run of two or more equal keys
  // of `band`, the members' positions ascending within it.
  template <typename Bucket>
  void for_each_bucket(std::span<const std::uint64_t> keys, std::size_t count, std::uint32_t band,
                       const Bucket& bucket) {
    sort(keys.subspan(band * count, count));
    const std::size_t kept = keyed_.size();
    for (std::size_t start = 0; start < kept;) {
      std::size_t end = start + 1;
      while (end < kept && keyed_[end].first == keyed_[start].first) ++end;
      if (end - start > 1) {
        positions_.clear();
        for (std::size_t k = start; k < end; ++k) positions_.push_back(keyed_[k].second);
        bucket(positions_.data(), positions_.size());
      }
      start = end;
    }
  }

 private:
  // Leaves in keyed_ the (key, position) of every key that may repeat,
  // sorted.
  void sort(std::span<const std::uint64_t> keys);

  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed_, shared_;
  std::vector<std::uint32_t> counts_, scratch_, positions_;
  std::vector<std::uint64_t> seen_, twice_;
};

// Sorts pairs by (first, second).
void sort_pairs(std::vector<DocPair>& pairs);

// A hash of all 128 slots, for finding equal signatures: equal signatures
// have equal digests, and unequal ones almost never do.
std::uint64_t signature_digest(const Signature& signature);

// A digest as good from the band keys already made (band_keys_of): they
// cover every slot but the ones past the last band, which are taken as they
// are. Equal signatures have equal digests.
std::uint64_t keyed_digest(const Signature& signature, Banding banding, const std::uint64_t* keys);

// For each document, the first document with the same 128 slots (itself when
// it is the first): copies collapse onto it before banding. `digests`, when
// given, holds a digest of each signature (signature_digest or keyed_digest).
std::vector<std::uint32_t> representatives(std::span<const Signature> signatures, std::size_t jobs,
                                           std::span<const std::uint64_t> digests = {});

// Decides a candidate pair: fills in its similarity and says whether to keep
// it. Called from several threads at once.
using PairCheck = std::function<bool(DocPair&)>;

// The pairs of `members` (indices into `signatures`, ascending) that share
// the key of some band, each made once, in the first band the two agree in,
// and passed to `check`; the kept ones, sorted by (first, second). `made`
// receives the number of candidates. Memory: the band keys of the members
// and the kept pairs, whatever the size of a bucket. `keys`, when given,
// holds the members' keys as all_band_keys makes them.
std::vector<DocPair> banded_pairs(std::span<const Signature> signatures,
                                  const std::vector<std::uint32_t>& members, Banding banding,
                                  const PairCheck& check, std::size_t jobs, std::size_t& made,
                                  std::span<const std::uint64_t> keys = {});

// The linear mode's candidates: each bucket's members paired with its first
// member only, each pair once, checked and kept as above.
std::vector<DocPair> pivot_pairs(std::span<const Signature> signatures,
                                 const std::vector<std::uint32_t>& members, Banding banding,
                                 const PairCheck& check, std::size_t jobs, std::size_t& made,
                                 std::span<const std::uint64_t> keys = {});

// `given` when there is one, else the members' keys computed into `storage`.
std::span<const std::uint64_t> member_keys(std::span<const Signature> signatures,
                                           const std::vector<std::uint32_t>& members,
                                           Banding banding, std::size_t jobs,
                                           std::span<const std::uint64_t> given,
                                           std::vector<std::uint64_t>& storage);

// Every pair of `members`, checked and kept as above.
std::vector<DocPair> all_pairs(const std::vector<std::uint32_t>& members, const PairCheck& check,
                               std::size_t jobs, std::size_t& made);

}  // namespace vorn::neardup
