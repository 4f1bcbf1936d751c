/*
 * Turns per-document signatures into candidate document pairs, which a PairCheck accepts or
 * rejects. representatives() maps duplicate signatures to one index. banded_pairs(), pivot_pairs()
 * and all_pairs() build candidates among member indices, report through made how many they built,
 * and return the accepted ones. The banded forms first compute every band key of every member,
 * then sort each band's keys into buckets of equal keys. Tasks write only their own slots or
 * vectors, and joined() sorts the results, so output order doesn't depend on scheduling.
 */
#include "banding.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "parallel.h"

namespace vorn::cli {

namespace {

// Comparing packed values orders pairs by first, then by second. sort_pairs and pivot_pairs'
// removal of repeats both rely on this.
std::uint64_t pack(std::uint32_t a, std::uint32_t b) {
  return (std::uint64_t{a} << 32) | std::uint64_t{b};
}

// Every band key of every member, member-major: keys[m * bands + band].
std::vector<std::uint64_t> all_band_keys(const std::vector<Signature>& signatures,
                                         const std::vector<std::uint32_t>& members, Banding banding,
                                         std::size_t jobs) {
  std::vector<std::uint64_t> keys(members.size() * banding.bands);
  // Members are split into chunks of 1024, so 2500 members make three chunks. Each chunk writes
  // only its own rows of keys, so the tasks need no locking.
  constexpr std::size_t CHUNK = 1024;
  parallel_for((members.size() + CHUNK - 1) / CHUNK, jobs, [&](std::size_t chunk) {
    const std::size_t end = std::min(members.size(), (chunk + 1) * CHUNK);
    for (std::size_t m = chunk * CHUNK; m < end; ++m) {
      for (std::uint32_t band = 0; band < banding.bands; ++band) {
        keys[m * banding.bands + band] = band_key(signatures[members[m]], band, banding.rows);
      }
    }
  });
  return keys;
}

// Calls `bucket(begin, end)` for each run of equal keys of one band, the
// members' positions in ascending order within it.
template <typename Bucket>
void for_each_bucket(const std::vector<std::uint64_t>& keys, std::size_t count, Banding banding,
                     std::uint32_t band, const Bucket& bucket) {
  // Sorting (key, position) pairs groups equal keys and leaves positions ascending within each
  // group. Groups of one member are skipped. bucket receives one positions vector that is
  // overwritten for the next group, so it must not keep a reference to it.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> keyed(count);
  for (std::size_t m = 0; m < count; ++m) {
    keyed[m] = {keys[m * banding.bands + band], static_cast<std::uint32_t>(m)};
  }
  std::sort(keyed.begin(), keyed.end());
  std::vector<std::uint32_t> positions;
  for (std::size_t start = 0; start < count;) {
    std::size_t end = start + 1;
    while (end < count && keyed[end].first == keyed[start].first) ++end;
    if (end - start > 1) {
      positions.clear();
      for (std::size_t k = start; k < end; ++k) positions.push_back(keyed[k].second);
      bucket(positions);
    }
    start = end;
  }
}

void sort_pairs(std::vector<DocPair>& pairs) {
  std::sort(pairs.begin(), pairs.end(), [](const DocPair& x, const DocPair& y) {
    return pack(x.first, x.second) < pack(y.first, y.second);
  });
}

std::vector<DocPair> joined(std::vector<std::vector<DocPair>>& parts) {
  std::vector<DocPair> out;
  std::size_t total = 0;
  for (const auto& p : parts) total += p.size();
  out.reserve(total);
  for (auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
    // Swapping with an empty vector releases each part's memory once it is copied, which clear()
    // would not do.
    std::vector<DocPair>().swap(p);
  }
  sort_pairs(out);
  return out;
}

}  // namespace

// Maps each index to the smallest index with an identical signature. Sorting (hash, index) lists
// the indices of each equal-hash run in ascending order. Within a run, firsts keeps one index per
// distinct signature, and each later index is compared in full, so hash collisions never merge
// unequal signatures. Signatures A, B, A give 0, 1, 0.
std::vector<std::uint32_t> representatives(const std::vector<Signature>& signatures,
                                           std::size_t jobs) {
  const std::size_t n = signatures.size();
  std::vector<std::pair<std::uint64_t, std::uint32_t>> hashed(n);
  parallel_for(n, jobs, [&](std::size_t i) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const std::uint64_t slot : signatures[i]) h = (h ^ slot) * 0x100000001b3ULL;
    hashed[i] = {h, static_cast<std::uint32_t>(i)};
  });
  std::sort(hashed.begin(), hashed.end());
  std::vector<std::uint32_t> out(n);
  std::vector<std::uint32_t> firsts;  // the distinct signatures of one hash run
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start + 1;
    while (end < n && hashed[end].first == hashed[start].first) ++end;
    firsts.clear();
    for (std::size_t k = start; k < end; ++k) {
      const std::uint32_t i = hashed[k].second;
      const auto same = std::find_if(firsts.begin(), firsts.end(), [&](std::uint32_t f) {
        return signatures[f] == signatures[i];
      });
      if (same == firsts.end()) {
        firsts.push_back(i);
        out[i] = i;
      } else {
        out[i] = *same;  // runs are in index order, so the first is the smallest
      }
    }
    start = end;
  }
  return out;
}

std::vector<DocPair> banded_pairs(const std::vector<Signature>& signatures,
                                  const std::vector<std::uint32_t>& members, Banding banding,
                                  const PairCheck& check, std::size_t jobs, std::size_t& made) {
  const std::vector<std::uint64_t> keys = all_band_keys(signatures, members, banding, jobs);
  std::vector<std::vector<DocPair>> per_band(banding.bands);
  // Counts candidates before check runs, so made is the number tried, not the number accepted.
  std::atomic<std::size_t> candidates{0};
  parallel_for(banding.bands, jobs, [&](std::size_t band) {
    std::size_t count = 0;
    for_each_bucket(keys, members.size(), banding, static_cast<std::uint32_t>(band),
                    [&](const std::vector<std::uint32_t>& bucket) {
                      for (std::size_t x = 0; x < bucket.size(); ++x) {
                        const std::uint64_t* ka = &keys[bucket[x] * std::size_t{banding.bands}];
                        for (std::size_t y = x + 1; y < bucket.size(); ++y) {
                          const std::uint64_t* kb = &keys[bucket[y] * std::size_t{banding.bands}];
                          // Made in the first band the two agree in only.
                          std::size_t j = 0;
                          while (j < band && ka[j] != kb[j]) ++j;
                          // j stops at the first earlier band with equal keys. If two members
                          // share bands 1 and 3, band 3 finds j = 1 and skips them, so each pair
                          // is tried only once.
                          if (j < band) continue;
                          ++count;
                          DocPair pair{members[bucket[x]], members[bucket[y]], 0.0};
                          if (check(pair)) per_band[band].push_back(pair);
                        }
                      }
                    });
    candidates += count;
  });
  made = candidates;
  return joined(per_band);
}

// Links only the first member of each bucket with each of the others, so a bucket of k members
// gives k - 1 pairs rather than k(k - 1) / 2. In a bucket a, b, c, the pair b, c is made only if
// another band's bucket makes it. made counts distinct pairs once repeats across bands are
// removed.
std::vector<DocPair> pivot_pairs(const std::vector<Signature>& signatures,
                                 const std::vector<std::uint32_t>& members, Banding banding,
                                 const PairCheck& check, std::size_t jobs, std::size_t& made) {
  const std::vector<std::uint64_t> keys = all_band_keys(signatures, members, banding, jobs);
  std::vector<std::vector<std::uint64_t>> per_band(banding.bands);
  parallel_for(banding.bands, jobs, [&](std::size_t band) {
    for_each_bucket(keys, members.size(), banding, static_cast<std::uint32_t>(band),
                    [&](const std::vector<std::uint32_t>& bucket) {
                      for (std::size_t y = 1; y < bucket.size(); ++y) {
                        per_band[band].push_back(pack(members[bucket[0]], members[bucket[y]]));
                      }
                    });
  });
  // At most one pair per member and band, so repeats are removed by sorting.
  std::vector<std::uint64_t> all;
  for (auto& v : per_band) {
    all.insert(all.end(), v.begin(), v.end());
    std::vector<std::uint64_t>().swap(v);
  }
  std::sort(all.begin(), all.end());
  all.erase(std::unique(all.begin(), all.end()), all.end());
  made = all.size();
  // The distinct pairs are checked in chunks of 4096, each chunk filling its own vector.
  constexpr std::size_t CHUNK = 4096;
  std::vector<std::vector<DocPair>> per_chunk((all.size() + CHUNK - 1) / CHUNK);
  parallel_for(per_chunk.size(), jobs, [&](std::size_t chunk) {
    const std::size_t end = std::min(all.size(), (chunk + 1) * CHUNK);
    for (std::size_t k = chunk * CHUNK; k < end; ++k) {
      DocPair pair{static_cast<std::uint32_t>(all[k] >> 32), static_cast<std::uint32_t>(all[k]),
                   0.0};
      if (check(pair)) per_chunk[chunk].push_back(pair);
    }
  });
  return joined(per_chunk);
}

std::vector<DocPair> all_pairs(const std::vector<std::uint32_t>& members, const PairCheck& check,
                               std::size_t jobs, std::size_t& made) {
  const std::size_t n = members.size();
  std::vector<std::vector<DocPair>> per_row(n);
  parallel_for(n, jobs, [&](std::size_t x) {
    for (std::size_t y = x + 1; y < n; ++y) {
      DocPair pair{members[x], members[y], 0.0};
      if (check(pair)) per_row[x].push_back(pair);
    }
  });
  // Every pair x < y is tried: four members give six.
  made = n < 2 ? 0 : n * (n - 1) / 2;
  return joined(per_row);
}

}  // namespace vorn::cli
