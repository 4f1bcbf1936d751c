#include "spill_search.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <queue>
#include <stdexcept>

#include "banding.h"
#include "components.h"
#include "spill_store.h"
#include "survivors.h"

namespace vorn::neardup {

std::size_t in_memory_bytes_per_document(Banding banding) {
  return sizeof(Signature) + 2 * sizeof(std::uint64_t) * banding.bands + 64;
}

void Collection::finish_spilled() {
  // The last runs written and the band-key buffer (half the budget) given
  // back before the positions are made, not after: the run's peak.
  spill_->finish();
  // Made at its size: grown one at a time, tens of millions of them would
  // hold up to twice their bytes, and three times while the array moves.
  indices_.reserve(static_cast<std::size_t>(std::count(present_.begin(), present_.end(), true)));
  std::size_t count = 0;
  for (std::size_t i = 0; i < end_; ++i) {
    if (!present_[i]) continue;
    digests_[count] = digests_[i];
    values_[count] = values_[i];
    indices_.push_back(i);
    ++count;
  }
  size_ = count;
  std::vector<bool>().swap(present_);
  finished_ = true;
}

namespace {

constexpr std::uint32_t NONE = UINT32_MAX;

// Signatures read back by document, the recent ones kept: a bucket's
// members are read again for each of their pairs.
class SignatureReader {
 public:
  SignatureReader(const SpillStore& store, std::span<const std::size_t> indices)
      : file_(store.signatures()), indices_(indices), slots_(SLOTS), docs_(SLOTS, NONE) {}

  const Signature& get(std::uint32_t d) {
    const std::size_t slot = d & (SLOTS - 1);
    if (docs_[slot] != d) {
      file_.read_at(&slots_[slot], sizeof(Signature),
                    static_cast<std::uint64_t>(indices_[d]) * sizeof(Signature));
      docs_[slot] = d;
    }
    return slots_[slot];
  }
  // Stays valid whatever get() reads next.
  const Signature& pin(std::uint32_t d) {
    pinned_ = get(d);
    return pinned_;
  }

 private:
  static constexpr std::size_t SLOTS = 8192;  // 8 MiB
  const TempFile& file_;
  std::span<const std::size_t> indices_;
  std::vector<Signature> slots_;
  std::vector<std::uint32_t> docs_;
  Signature pinned_{};
};

// The runs of one band merged in (key, index) order.
class BandMerge {
 public:
  BandMerge(const SpillStore& store, std::uint32_t band) {
    for (const KeyRun& run : store.runs(band)) {
      readers_.emplace_back(store.keys(), run.begin, run.end);
    }
    for (std::size_t r = 0; r < readers_.size(); ++r) advance(r);
  }
  bool next(KeyEntry& out) {
    if (heap_.empty()) return false;
    const Head head = heap_.top();
    heap_.pop();
    out = head.entry;
    advance(head.run);
    return true;
  }

 private:
  struct Head {
    KeyEntry entry;
    std::size_t run;
    bool operator>(const Head& o) const {
      return entry.key != o.entry.key ? entry.key > o.entry.key : entry.index > o.entry.index;
    }
  };
  void advance(std::size_t r) {
    unsigned char packed[KEY_ENTRY_BYTES];
    if (!readers_[r].next(packed, sizeof packed)) return;
    Head h{{}, r};
    std::memcpy(&h.entry.key, packed, 8);
    std::memcpy(&h.entry.index, packed + 8, 4);
    heap_.push(h);
  }
  std::vector<SequentialReader> readers_;
  std::priority_queue<Head, std::vector<Head>, std::greater<>> heap_;
};

bool one_component(UnionFind& components, const std::vector<std::uint32_t>& bucket) {
  const std::uint32_t root = components.find(bucket[0]);
  for (std::size_t k = 1; k < bucket.size(); ++k) {
    if (components.find(bucket[k]) != root) return false;
  }
  return true;
}

}  // namespace

struct SpillSearch {
  Collection& c;
  const SearchOptions& o;
  SpillStore& store;
  const std::size_t n;
  SearchResult result;
  SignatureReader signatures;
  std::vector<std::uint32_t> representative;
  std::vector<DocPair> copy_pairs;
  std::uint64_t keys_total = 0, keys_done = 0;
  // With removals: the buckets of each band as (document, bucket) runs of
  // the scratch file, by document.
  std::vector<KeyRun> bucket_runs;

  SpillSearch(Collection& collection, const SearchOptions& options)
      : c(collection),
        o(options),
        store(*collection.spill_),
        n(collection.size_),
        signatures(store, collection.indices_) {}

  void tell(std::string_view phase, std::size_t done, std::size_t total) const {
    if (o.progress) o.progress(phase, done, total);
  }

  // Copies collapse onto their first document, as in memory: grouped by
  // digest, then told apart by all 128 slots.
  void collapse_copies() {
    tell("copies", 0, n);
    representative.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) representative[i] = i;
    std::vector<std::uint32_t> firsts;
    std::vector<Signature> first_signatures;
    BandSorter sorter;
    // The digests serve only here, so past the budget their memory goes
    // back once the copies are known (8 bytes a document at the search's
    // peak); a later search of the collection makes them again.
    std::vector<std::uint64_t> made;
    std::span<const std::uint64_t> digests(c.digests_, n);
    if (c.digests_ == nullptr) {
      made.resize(n);
      std::uint64_t keys[VORN_TEXT_SIGNATURE_LEN];
      for (std::uint32_t d = 0; d < n; ++d) {
        const Signature& signature = signatures.get(d);
        band_keys_of(signature, store.banding(), keys);
        made[d] = keyed_digest(signature, store.banding(), keys);
      }
      digests = made;
    }
    sorter.for_each_bucket(digests, n, 0, [&](const std::uint32_t* at, std::size_t size) {
      firsts.clear();
      first_signatures.clear();
      for (std::size_t k = 0; k < size; ++k) {
        const std::uint32_t i = at[k];
        const Signature& mine = signatures.get(i);
        std::size_t f = 0;
        while (f < firsts.size() && first_signatures[f] != mine) ++f;
        if (f == firsts.size()) {
          firsts.push_back(i);
          first_signatures.push_back(mine);
        } else {
          representative[i] = firsts[f];
        }
      }
    });
    for (std::uint32_t i = 0; i < n; ++i) {
      if (representative[i] != i) copy_pairs.push_back(DocPair{representative[i], i, 1.0});
    }
    std::free(c.digests_);
    c.digests_ = nullptr;
    result.copies = copy_pairs.size();
  }

  // What each thread of the band merge keeps to itself.
  struct Lane {
    Lane(const SpillStore& store, std::span<const std::size_t> indices, std::size_t n)
        : signatures(store, indices), components(n) {}
    SignatureReader signatures;
    UnionFind components;  // what this lane's bands join
    std::vector<std::uint32_t> members;
    std::vector<std::uint64_t> keys;
    std::vector<bool> keyed;
    std::vector<DocPair> found;
    ComponentCounts counted;
    // The band's (document, bucket) with removals, buckets numbered in the band.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> assigned;
    std::uint32_t buckets = 0;
  };
  std::vector<std::unique_ptr<Lane>> lanes;
  std::mutex told, writing;  // the progress callback; the scratch file

  // Calls bucket(lane, band, members) for each key of each band that two or
  // more members share, the members ascending. The bands are merged side
  // by side, each by one lane.
  template <typename Bucket>
  void for_each_bucket(const Bucket& bucket) {
    const std::uint32_t bands = store.banding().bands;
    for (std::uint32_t band = 0; band < bands; ++band) {
      for (const KeyRun& run : store.runs(band))
        keys_total += (run.end - run.begin) / KEY_ENTRY_BYTES;
    }
    const std::size_t count = std::max<std::size_t>(1, std::min<std::size_t>(o.jobs, bands));
    for (std::size_t l = 0; l < count; ++l)
      lanes.push_back(std::make_unique<Lane>(store, c.indices_, n));
    bucket_runs.assign(bands, {});
    band_buckets.assign(bands, 0);
    store.number_documents(c.indices_, c.end_);
    std::atomic<std::uint64_t> done{0};
    parallel_for(count, count, [&](std::size_t l) {
      Lane& lane = *lanes[l];
      for (std::uint32_t band = static_cast<std::uint32_t>(l); band < bands;
           band += static_cast<std::uint32_t>(count)) {
        BandMerge merge(store, band);
        KeyEntry e{};
        std::uint64_t key = 0;
        // Keys held by one entry are most of them: only a shared key's
        // entries are looked up (numbers, copies), which spares two reads
        // far apart in memory per entry.
        auto close = [&] {
          std::vector<std::uint32_t>& members = lane.members;
          if (members.size() > 1) {
            std::size_t kept = 0;
            for (const std::uint32_t index : members) {
              const std::uint32_t d = store.document(index);
              if (d != NONE && representative[d] == d) members[kept++] = d;
            }
            members.resize(kept);
            if (kept > 1) bucket(lane, band, members);
          }
          members.clear();
        };
        while (merge.next(e)) {
          if (e.key != key) close();
          key = e.key;
          lane.members.push_back(e.index);
          if ((done.fetch_add(1, std::memory_order_relaxed) & 0xFFFFF) == 0xFFFFF) {
            std::lock_guard lock(told);
            tell("merging bands", done.load(), keys_total);
          }
        }
        close();
        if (o.removals) end_band_buckets(lane, band);
      }
    });
    tell("merging bands", keys_total, keys_total);
    store.forget_documents();
  }

  // Whether `band` is the first in which x and y agree, from their keys of
  // the bands before it.
  static bool first_band(const std::uint64_t* x, const std::uint64_t* y, std::uint32_t band) {
    for (std::uint32_t j = 0; j < band; ++j) {
      if (x[j] == y[j]) return false;
    }
    return true;
  }

  // Band keys as pairs need them: in a group of near duplicates most pairs
  // are already joined and need none.
  void start_keys(Lane& lane) const {
    lane.keys.resize(lane.members.size() * store.banding().bands);
    lane.keyed.assign(lane.members.size(), false);
  }
  const std::uint64_t* keys_at(Lane& lane, std::size_t k) const {
    const std::uint32_t bands = store.banding().bands;
    if (!lane.keyed[k]) {
      band_keys_of(lane.signatures.get(lane.members[k]), store.banding(), &lane.keys[k * bands]);
      lane.keyed[k] = true;
    }
    return &lane.keys[k * bands];
  }

  // Numbers this bucket for the removals.
  void note_bucket(Lane& lane) const {
    if (!o.removals) return;
    if (lane.buckets == NONE - 1) throw std::length_error("too many band buckets");
    for (const std::uint32_t d : lane.members) lane.assigned.push_back({d, lane.buckets});
    ++lane.buckets;
  }
  std::vector<std::uint32_t> band_buckets;  // buckets per band

  void end_band_buckets(Lane& lane, std::uint32_t band) {
    std::sort(lane.assigned.begin(), lane.assigned.end());
    {
      std::lock_guard lock(writing);
      Appender out(store.scratch());
      KeyRun run;
      run.begin = out.flush();
      for (const auto& [d, b] : lane.assigned) {
        const std::uint32_t both[2] = {d, b};
        out.add(both, sizeof both);
      }
      run.end = out.flush();
      bucket_runs[band] = run;
    }
    band_buckets[band] = lane.buckets;
    lane.assigned.clear();
    lane.buckets = 0;
  }

  // The candidates of every band, each pair in the first band it is made
  // in, checked by the estimate: as banded_pairs makes them.
  void listed_pairs(UnionFind& components) {
    const double t = o.threshold;
    const bool keep_all = o.candidates;
    for_each_bucket([&](Lane& lane, std::uint32_t band, const std::vector<std::uint32_t>& members) {
      note_bucket(lane);
      start_keys(lane);
      for (std::size_t x = 0; x < members.size(); ++x) {
        const Signature& mine = lane.signatures.pin(members[x]);
        for (std::size_t y = x + 1; y < members.size(); ++y) {
          if (!first_band(keys_at(lane, x), keys_at(lane, y), band)) continue;
          ++lane.counted.candidates;
          DocPair p{members[x], members[y], 0.0};
          p.similarity = estimate_similarity(mine, lane.signatures.get(p.second));
          if (keep_all || p.similarity >= t) lane.found.push_back(p);
        }
      }
    });
    std::vector<DocPair>& pairs = result.pairs;
    pairs = std::move(copy_pairs);
    for (auto& lane : lanes) {
      result.candidates += lane->counted.candidates;
      pairs.insert(pairs.end(), lane->found.begin(), lane->found.end());
      std::vector<DocPair>().swap(lane->found);
    }
    sort_pairs(pairs);
    for (const auto& p : pairs) {
      if (p.similarity >= t) {
        components.unite(p.first, p.second);
        ++result.confirmed;
      }
    }
  }

  // Components straight from the buckets, as banded_components joins them:
  // each lane in components of its own, which join at the end.
  void joined_components(UnionFind& components) {
    for (const auto& p : copy_pairs) components.unite(p.first, p.second);
    const bool count = o.count;
    const double t = o.threshold;
    for_each_bucket([&](Lane& lane, std::uint32_t band, const std::vector<std::uint32_t>& members) {
      note_bucket(lane);
      UnionFind& mine_joined = lane.components;
      if (!count && one_component(mine_joined, members)) return;
      start_keys(lane);
      for (std::size_t x = 0; x < members.size(); ++x) {
        bool joined = false;
        const Signature* mine = nullptr;
        for (std::size_t y = x + 1; y < members.size(); ++y) {
          if (!count && mine_joined.find(members[x]) == mine_joined.find(members[y])) continue;
          if (!first_band(keys_at(lane, x), keys_at(lane, y), band)) continue;
          ++lane.counted.candidates;
          if (mine == nullptr) mine = &lane.signatures.pin(members[x]);
          const double s = estimate_similarity(*mine, lane.signatures.get(members[y]));
          if (s >= t) {
            ++lane.counted.pairs;
            mine_joined.unite(members[x], members[y]);
            joined = true;
          }
        }
        if (!count && joined && one_component(mine_joined, members)) return;
      }
    });
    ComponentCounts counted;
    for (auto& lane : lanes) {
      components.absorb(lane->components);
      counted.candidates += lane->counted.candidates;
      counted.pairs += lane->counted.pairs;
    }
    // Without `count` the copies alone are counted, as in memory.
    result.candidates = count ? counted.candidates : 0;
    result.confirmed = copy_pairs.size() + (count ? counted.pairs : 0);
    // Joined now: 16 bytes a copy less through the clusters and removals.
    std::vector<DocPair>().swap(copy_pairs);
  }

  // Each bucketed document's buckets, band after band (NONE where it has
  // none), in one table of the scratch file, written in document order from
  // the bands' runs; `row_of` gets each one's row.
  std::uint64_t bucket_table = 0;
  std::uint32_t write_bucket_table(std::vector<std::uint32_t>& row_of) {
    const std::uint32_t bands = store.banding().bands;
    // Buckets are numbered per band; one number space for all of them.
    std::vector<std::uint32_t> first(bands, 0);
    std::uint64_t total = 0;
    for (std::uint32_t b = 0; b < bands; ++b) {
      first[b] = static_cast<std::uint32_t>(total);
      total += band_buckets[b];
    }
    if (total >= NONE) throw std::length_error("too many band buckets");
    std::vector<SequentialReader> readers;
    std::vector<std::array<std::uint32_t, 2>> heads(bands);
    std::vector<bool> live(bands);
    for (std::uint32_t b = 0; b < bands; ++b) {
      readers.emplace_back(store.scratch(), bucket_runs[b].begin, bucket_runs[b].end);
      live[b] = readers[b].next(heads[b].data(), 8);
    }
    Appender out(store.scratch());
    bucket_table = out.flush();
    std::vector<std::uint32_t> row(bands);
    std::uint32_t rows = 0;
    for (;;) {
      std::uint32_t d = NONE;
      for (std::uint32_t b = 0; b < bands; ++b) {
        if (live[b]) d = std::min(d, heads[b][0]);
      }
      if (d == NONE) break;
      for (std::uint32_t b = 0; b < bands; ++b) {
        row[b] = NONE;
        if (live[b] && heads[b][0] == d) {
          row[b] = first[b] + heads[b][1];
          live[b] = readers[b].next(heads[b].data(), 8);
        }
      }
      row_of[d] = rows++;
      out.add(row.data(), bands * sizeof(std::uint32_t));
    }
    out.flush();
    return static_cast<std::uint32_t>(total);
  }

  void decide_removals() {
    tell("removals", 0, n);
    const std::uint32_t bands = store.banding().bands;
    std::vector<std::uint32_t> row_of(n, NONE);
    const std::uint32_t buckets = write_bucket_table(row_of);
    std::uint32_t cached = NONE;
    std::vector<std::uint32_t> row(bands);
    const TempFile& scratch = store.scratch();
    const auto buckets_of = [&](std::uint32_t r, const auto& visit) {
      if (row_of[r] == NONE) return;
      if (cached != r) {
        scratch.read_at(row.data(), bands * sizeof(std::uint32_t),
                        bucket_table + std::uint64_t{row_of[r]} * bands * sizeof(std::uint32_t));
        cached = r;
      }
      for (const std::uint32_t b : row) {
        if (b != NONE) visit(b);
      }
    };
    const std::vector<std::uint32_t> order = survivor_order(o.keep, c.values(), n);
    result.removals = cleaning::removals_over_buckets(n, representative, signatures, buckets_of,
                                                      buckets, false, o.threshold, order, SIZE_MAX);
    for (std::uint32_t d = 0; d < result.removals.size(); ++d)
      result.removed += result.removals[d].kept != d;
    tell("removals", n, n);
  }

  SearchResult run() {
    collapse_copies();
    {
      UnionFind components(n);
      if (o.pairs || o.candidates) {
        listed_pairs(components);
      } else if (o.clusters || o.removals || o.count) {
        joined_components(components);
      }
      lanes.clear();
      tell("clusters", 0, n);
      if (o.clusters || o.removals) number_clusters(components, result, o.clusters);
    }
    if (o.removals) decide_removals();
    return std::move(result);
  }
};

SearchResult search_spilled(Collection& collection, const SearchOptions& options,
                            const ExactCheck* exact) {
  if (exact != nullptr || options.reach != Reach::bands || options.histogram ||
      !options.what_if.empty()) {
    throw std::invalid_argument(
        "a collection past its memory budget is searched by bands and the estimate only");
  }
  SpillSearch search(collection, options);
  return search.run();
}

}  // namespace vorn::neardup
