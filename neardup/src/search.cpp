// A collection's search in stages: copies collapse, candidates are made and
// confirmed, then clusters and removals are read off what was confirmed.
#include <vorn/neardup.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <utility>

#include "banding.h"
#include "components.h"
#include "spill_search.h"
#include "spill_store.h"
#include "survivors.h"

namespace vorn::neardup {

namespace {

// Grows a plain array by realloc, which moves a large block by remapping its
// pages rather than copying them: each page is handed out (and cleared by the
// system) once, where a growing std::vector would copy and touch several
// times the final size.
template <typename T>
void grow(T*& data, std::size_t& room, std::size_t wanted) {
  if (wanted <= room) return;
  void* grown = std::realloc(data, wanted * sizeof(T));
  if (grown == nullptr) throw std::bad_alloc();
  data = static_cast<T*>(grown);
  room = wanted;
}

}  // namespace

std::size_t similarity_bin(double similarity) {
  if (!(similarity > 0.0)) return 0;
  // Estimates are k/128 exactly; the nudge keeps an exact ratio such as
  // 0.3 x 128 from falling a bin short by rounding.
  const double k = std::floor(similarity * VORN_TEXT_SIGNATURE_LEN + 1e-9);
  return static_cast<std::size_t>(std::min<double>(k, VORN_TEXT_SIGNATURE_LEN));
}

Collection::Collection(Banding banding) : banding_(banding) {}

Collection::~Collection() {
  std::free(signatures_);
  std::free(keys_);
  std::free(digests_);
  std::free(values_);
}

void Collection::set_memory_budget(std::size_t bytes, std::string temp_dir) {
  if (end_ > 0 || finished_) throw std::logic_error("Collection::set_memory_budget after put");
  budget_ = bytes;
  temp_dir_ = std::move(temp_dir);
}

std::uint64_t Collection::temporary_bytes() const { return spill_ ? spill_->temporary_bytes() : 0; }

void Collection::put(std::size_t index, const Signature& signature, double value) {
  if (finished_) throw std::logic_error("Collection::put after finish");
  if (index >= room_) {
    std::size_t wanted = std::max({std::size_t{1024}, 2 * room_, index + 1});
    if (!spill_ && budget_ != SIZE_MAX && banding_.bands > 0) {
      const std::size_t fits = budget_ / in_memory_bytes_per_document(banding_);
      if (index >= fits) {
        start_spill();
      } else {
        wanted = std::min(wanted, fits);
      }
    }
    if (spill_) {
      put_spilled(index, signature, value, wanted);
      return;
    }
    std::size_t room = room_;
    grow(signatures_, room, wanted);
    room = room_;
    grow(digests_, room, wanted);
    room = room_;
    grow(values_, room, wanted);
    if (banding_.bands > 0) {
      std::size_t key_room = room_ * banding_.bands;
      grow(keys_, key_room, wanted * banding_.bands);
    }
    room_ = wanted;
  } else if (spill_) {
    put_spilled(index, signature, value, room_);
    return;
  }
  if (index >= present_.size()) present_.resize(index + 1);
  if (present_[index]) throw std::logic_error("Collection::put twice under one index");
  present_[index] = true;
  end_ = std::max(end_, index + 1);
  signatures_[index] = signature;
  values_[index] = value;
  if (banding_.bands == 0) {
    digests_[index] = signature_digest(signature);
    return;
  }
  waiting_[unkeyed_++] = index;
  if (unkeyed_ == 4) make_keys();
}

// Four at a time where the processor multiplies 64-bit lanes; the digest
// from the keys, while they are at hand. Past the budget the four wait in
// `spill_waiting_` and go to the store keyed.
void Collection::make_keys() {
  const std::size_t bands = banding_.bands;
  // Taken first: a store that fails to write leaves none waiting.
  const std::size_t count = std::exchange(unkeyed_, 0);
  const Signature* of[4];
  std::uint64_t* into[4];
  std::uint64_t spilled_keys[4][VORN_TEXT_SIGNATURE_LEN];
  for (std::size_t k = 0; k < count; ++k) {
    of[k] = spill_ ? &spill_waiting_[k] : &signatures_[waiting_[k]];
    into[k] = spill_ ? spilled_keys[k] : &keys_[waiting_[k] * bands];
  }
  if (count == 4) {
    band_keys_of_4(of, banding_, into);
  } else {
    for (std::size_t k = 0; k < count; ++k) band_keys_of(*of[k], banding_, into[k]);
  }
  for (std::size_t k = 0; k < count; ++k) {
    digests_[waiting_[k]] = keyed_digest(*of[k], banding_, into[k]);
    if (spill_) spill_->put(waiting_[k], *of[k], into[k]);
  }
}

// What stays in memory per document: the digest and the value, grown as
// before; the signature and band keys go to the store.
void Collection::put_spilled(std::size_t index, const Signature& signature, double value,
                             std::size_t wanted) {
  if (index >= room_) {
    std::size_t room = room_;
    grow(digests_, room, wanted);
    room = room_;
    grow(values_, room, wanted);
    room_ = wanted;
  }
  if (index >= present_.size()) present_.resize(index + 1);
  if (present_[index]) throw std::logic_error("Collection::put twice under one index");
  present_[index] = true;
  end_ = std::max(end_, index + 1);
  values_[index] = value;
  spill_waiting_[unkeyed_] = signature;
  waiting_[unkeyed_++] = index;
  if (unkeyed_ == 4) make_keys();
}

// Everything put so far goes to the store, and the memory it took is
// given back.
void Collection::start_spill() {
  if (unkeyed_ > 0) make_keys();
  // Half the budget gathers band keys into runs; the other half is the
  // search's.
  spill_ = std::make_unique<SpillStore>(temp_dir_, banding_, budget_ / 2);
  spill_waiting_.resize(4);
  spill_->put_held(signatures_, keys_, present_, end_);
  std::free(signatures_);
  signatures_ = nullptr;
  std::free(keys_);
  keys_ = nullptr;
}

void Collection::finish() {
  if (finished_) return;
  if (unkeyed_ > 0) make_keys();
  if (spill_) {
    finish_spilled();
    return;
  }
  const std::size_t bands = banding_.bands;
  // Made at its size: grown one at a time, tens of millions of them would
  // hold up to twice their bytes, and three times while the array moves.
  indices_.reserve(static_cast<std::size_t>(std::count(present_.begin(), present_.end(), true)));
  std::size_t count = 0;
  for (std::size_t i = 0; i < end_; ++i) {
    if (!present_[i]) continue;
    if (count != i) {
      signatures_[count] = signatures_[i];
      digests_[count] = digests_[i];
      values_[count] = values_[i];
      if (bands > 0) std::copy_n(&keys_[i * bands], bands, &keys_[count * bands]);
    }
    indices_.push_back(i);
    ++count;
  }
  size_ = count;
  std::vector<bool>().swap(present_);
  finished_ = true;
}

void Collection::set_values(std::span<const double> values) {
  if (!finished_ || values.size() != size_) {
    throw std::logic_error("Collection::set_values needs one value per document, after finish");
  }
  std::copy(values.begin(), values.end(), values_);
}

// Estimates per document one threshold of what_if may take: a threshold
// that keeps thousands of near duplicates apart has each look at every
// kept one, which costs more than the run itself.
constexpr std::size_t WHAT_IF_ESTIMATES = 8;

struct SearchRun {
  const Collection& c;
  const SearchOptions& o;
  const ExactCheck* exact;
  SearchResult result;
  std::span<const Signature> signatures;
  std::vector<std::uint32_t> representative, members;
  std::vector<std::uint64_t> banded_keys;  // the members', band after band
  std::vector<DocPair> copy_pairs;
  std::vector<DocPair> near;  // with what_if: candidates at or above keep_from()
  std::vector<std::uint32_t> survivor_order_;
  std::optional<EstimateRemovals> estimate_removals;  // shared by every threshold

  SearchRun(const Collection& collection, const SearchOptions& options, const ExactCheck* e)
      : c(collection), o(options), exact(e), signatures(collection.signatures_, collection.size_) {}

  // Copies collapse onto their first document; only the others are banded.
  void collapse_copies() {
    representative =
        representatives(signatures, o.jobs, std::span<const std::uint64_t>(c.digests_, c.size_));
    for (std::uint32_t i = 0; i < representative.size(); ++i) {
      if (representative[i] == i) {
        members.push_back(i);
      } else {
        copy_pairs.push_back(DocPair{representative[i], i, 1.0});
      }
    }
    result.copies = copy_pairs.size();
    const std::size_t bands = o.reach == Reach::exhaustive ? 0 : c.banding_.bands;
    banded_keys.resize(members.size() * bands);
    for (std::size_t m = 0; m < members.size() && bands > 0; ++m) {
      const std::uint64_t* mine = &c.keys_[members[m] * bands];
      for (std::size_t band = 0; band < bands; ++band)
        banded_keys[band * members.size() + m] = mine[band];
    }
  }

  // Clusters alone (and removals, which read no pairs) need no pair list:
  // the bands join the components directly.
  bool pairs_needed() const {
    return o.pairs || o.candidates || exact != nullptr || o.reach != Reach::bands;
  }

  // What the removals of another threshold are read from: the listed pairs
  // where the run itself reads them so (the linear mode, exact
  // confirmation), else the band index, which needs no pair list.
  bool what_if_from_pairs() const { return exact != nullptr || o.reach == Reach::linear; }

  bool collecting() const { return o.histogram || !o.what_if.empty(); }

  // The candidates kept for what_if: those at or above its lowest threshold.
  double keep_from() const {
    double from = o.threshold;
    if (!what_if_from_pairs()) return from;
    for (const double t : o.what_if) from = std::min(from, t);
    return from;
  }

  void find(UnionFind& components) {
    const double t = o.threshold;
    if (!pairs_needed()) {
      if (!o.clusters && !o.removals && !o.count && !o.histogram) return;
      for (const auto& p : copy_pairs) components.unite(p.first, p.second);
      const ComponentCounts counted =
          banded_components(signatures, members, c.banding_, t, o.count, o.jobs, components,
                            banded_keys, o.histogram ? result.similarities.data() : nullptr);
      result.similarities.back() += o.histogram ? copy_pairs.size() : 0;
      result.candidates = counted.candidates;
      result.confirmed = copy_pairs.size() + counted.pairs;
      return;
    }
    const bool keep_all = o.candidates;
    const double from = keep_from();
    std::array<std::atomic<std::size_t>, VORN_TEXT_SIGNATURE_LEN + 1> bins{};
    const bool by_estimate_bins = o.histogram && !exact;
    PairCheck by_estimate = [&](DocPair& p) {
      p.similarity = estimate_similarity(signatures[p.first], signatures[p.second]);
      if (by_estimate_bins)
        bins[similarity_bin(p.similarity)].fetch_add(1, std::memory_order_relaxed);
      return keep_all || p.similarity >= from;
    };
    PairCheck every = [](DocPair&) { return true; };
    const PairCheck& check = exact ? every : by_estimate;
    std::vector<DocPair> found;
    std::size_t made = 0;
    if (o.reach == Reach::exhaustive) {
      found = all_pairs(members, check, o.jobs, made);
    } else if (o.reach == Reach::linear) {
      found = pivot_pairs(signatures, members, c.banding_, check, o.jobs, made, banded_keys);
    } else {
      found = banded_pairs(signatures, members, c.banding_, check, o.jobs, made, banded_keys);
    }
    result.candidates = made;
    std::vector<DocPair>& pairs = result.pairs;
    if (exact) {
      found.insert(found.end(), copy_pairs.begin(), copy_pairs.end());
      pairs = (*exact)(std::move(found), keep_all || !o.what_if.empty() || o.histogram);
      if (o.histogram) {
        for (const auto& p : pairs) ++result.similarities[similarity_bin(p.similarity)];
      }
    } else {
      if (o.histogram) {
        for (std::size_t k = 0; k < bins.size(); ++k) result.similarities[k] = bins[k].load();
        result.similarities.back() += copy_pairs.size();
      }
      pairs = std::move(copy_pairs);
      pairs.insert(pairs.end(), found.begin(), found.end());
    }
    std::vector<DocPair>().swap(found);
    sort_pairs(pairs);
    if (!o.what_if.empty() && what_if_from_pairs()) {
      std::copy_if(pairs.begin(), pairs.end(), std::back_inserter(near),
                   [&](const DocPair& p) { return p.similarity >= from; });
    }
    if (!keep_all && (from < t || exact)) {
      std::erase_if(pairs, [&](const DocPair& p) { return p.similarity < t; });
    }
    for (const auto& p : pairs) {
      if (p.similarity >= t) {
        components.unite(p.first, p.second);
        ++result.confirmed;
      }
    }
  }

  const std::vector<std::uint32_t>& survivors() {
    if (survivor_order_.empty()) survivor_order_ = survivor_order(o.keep, c.values(), c.size_);
    return survivor_order_;
  }

  // The run's removals and every what_if threshold's read the same bucket
  // numbering: made once, its sorting is not paid again per threshold.
  const EstimateRemovals& by_estimate() {
    if (!estimate_removals) {
      estimate_removals.emplace(signatures, representative, members, banded_keys, c.banding_,
                                o.reach, survivors());
    }
    return *estimate_removals;
  }

  // The same rule the removals follow, over the candidates kept, at each
  // threshold asked for.
  void what_if_removals() {
    result.removed_at.assign(o.what_if.size(), 0);
    if (!what_if_from_pairs()) {
      // The thresholds and the run's own removals in one pass per thread:
      // a document estimates its similarity to a kept one once for all the
      // thresholds of its pass (the estimates are most of the cost). The
      // highest thresholds, the slowest, are dealt out first.
      struct Asked {
        std::size_t what_if;  // SIZE_MAX: the run's own removals
        EstimateRemovals::Asked asked;
      };
      const std::size_t passes = std::max<std::size_t>(1, std::min(o.jobs, o.what_if.size()));
      std::vector<std::vector<Asked>> dealt(passes);
      std::vector<std::size_t> by_height(o.what_if.size());
      std::iota(by_height.begin(), by_height.end(), std::size_t{0});
      std::stable_sort(by_height.begin(), by_height.end(),
                       [&](std::size_t a, std::size_t b) { return o.what_if[a] > o.what_if[b]; });
      for (std::size_t k = 0; k < by_height.size(); ++k) {
        const std::size_t w = by_height[k];
        dealt[k % passes].push_back(
            {w,
             {o.what_if[w], o.reach == Reach::bands ? WHAT_IF_ESTIMATES * (c.size_ + 1) : SIZE_MAX,
              false}});
      }
      if (o.removals) dealt[passes - 1].push_back({SIZE_MAX, {o.threshold, SIZE_MAX, true}});
      const EstimateRemovals& shared = by_estimate();
      parallel_for(passes, o.jobs, [&](std::size_t pass) {
        std::vector<EstimateRemovals::Asked> asked;
        for (const Asked& a : dealt[pass]) asked.push_back(a.asked);
        std::vector<EstimateRemovals::Outcome> outcomes = shared.at_each(asked);
        for (std::size_t j = 0; j < asked.size(); ++j) {
          const std::size_t w = dealt[pass][j].what_if;
          if (w != SIZE_MAX) {
            result.removed_at[w] = outcomes[j].over_budget ? SIZE_MAX : outcomes[j].removed;
          } else {
            result.removals = std::move(outcomes[j].fates);
            result.removed = outcomes[j].removed;
          }
        }
      });
      return;
    }
    const std::vector<std::uint32_t>& order = survivors();
    // Exact confirmation measures copies too: every document stands alone.
    const std::span<const std::uint32_t> groups =
        exact ? std::span<const std::uint32_t>{} : std::span<const std::uint32_t>(representative);
    // Each threshold is a run of the rule of its own over the listed pairs,
    // side by side on the run's threads.
    parallel_for(o.what_if.size(), o.jobs, [&](std::size_t k) {
      const std::vector<Removal> fate =
          removals_from_pairs(c.size_, near, o.what_if[k], order, groups);
      std::size_t removed = 0;
      for (std::uint32_t d = 0; d < fate.size(); ++d) removed += fate[d].kept != d;
      result.removed_at[k] = removed;
    });
    std::vector<DocPair>().swap(near);
  }

  void decide_removals() {
    const std::vector<std::uint32_t>& order = survivors();
    if (exact) {
      // Exact confirmation measures copies too: every document stands alone.
      result.removals = removals_from_pairs(c.size_, result.pairs, o.threshold, order);
    } else if (o.reach == Reach::linear) {
      // The linear pairs are few (a bucket's members with its first one):
      // the rule runs over them, as it would over any listed pairs.
      result.removals =
          removals_from_pairs(c.size_, result.pairs, o.threshold, order, representative);
    } else {
      result.removals = by_estimate().at(o.threshold);
    }
    for (std::uint32_t d = 0; d < result.removals.size(); ++d)
      result.removed += result.removals[d].kept != d;
  }
};

SearchResult search(Collection& collection, const SearchOptions& options, const ExactCheck* exact) {
  collection.finish();
  if (collection.size() > UINT32_MAX) throw std::length_error("more than 2^32 - 1 documents");
  if (collection.spilled()) return search_spilled(collection, options, exact);
  SearchRun run(collection, options, exact);
  run.collapse_copies();
  UnionFind components(collection.size());
  run.find(components);
  if (options.clusters || options.removals)
    number_clusters(components, run.result, options.clusters);
  // By the estimate, the what-if thresholds give the run's removals on the way.
  const bool together = !options.what_if.empty() && !run.what_if_from_pairs();
  if (options.removals && !together) run.decide_removals();
  if (!options.what_if.empty()) run.what_if_removals();
  // Pairs listed only for the collection above were not asked for.
  if (run.collecting() && !options.pairs && !options.candidates)
    std::vector<DocPair>().swap(run.result.pairs);
  return std::move(run.result);
}

}  // namespace vorn::neardup
