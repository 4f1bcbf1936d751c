#include "banding.h"

#include <vorn/neardup.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <numeric>
#include <utility>

#include "paths.h"

#if defined(VORN_NEARDUP_X86_PATHS)
#include <immintrin.h>
// GCC 12 takes the deliberately undefined pass-through operand inside its own
// AVX-512 intrinsics for an uninitialized read once they are inlined.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#endif

namespace vorn::neardup {

namespace {

constexpr std::uint64_t FNV_BASIS = 0xcbf29ce484222325ULL, FNV_PRIME = 0x100000001b3ULL;

// FNV-1a over the band index, the start of every key.
std::uint64_t band_basis(std::uint32_t band) {
  std::uint64_t h = FNV_BASIS;
  for (int i = 0; i < 4; ++i) h = (h ^ ((band >> (8 * i)) & 0xFF)) * FNV_PRIME;
  return h;
}

}  // namespace

void band_keys_of(const Signature& signature, Banding banding, std::uint64_t* keys) {
  // The keys of all bands at once: each is a chain of dependent multiplies,
  // and side by side the chains overlap instead of waiting on one another.
  for (std::uint32_t band = 0; band < banding.bands; ++band) keys[band] = band_basis(band);
  for (std::uint32_t k = 0; k < banding.rows; ++k) {
    for (int i = 0; i < 8; ++i) {
      for (std::uint32_t band = 0; band < banding.bands; ++band) {
        const std::uint64_t slot = signature[band * banding.rows + k];
        keys[band] = (keys[band] ^ ((slot >> (8 * i)) & 0xFF)) * FNV_PRIME;
      }
    }
  }
}

#if defined(VORN_NEARDUP_X86_PATHS)

namespace {

// Sixteen lanes of bands from `first` on: where each key starts (the basis
// after the band index) and the band's first slot. Lanes past the last band
// repeat it and are not stored.
struct Lanes {
  alignas(64) std::uint64_t basis[16];
  alignas(64) long long slot[16];
  std::uint32_t held;  // lanes that hold a band

  Lanes(std::uint32_t first, Banding banding) : held(std::min(16u, banding.bands - first)) {
    for (std::uint32_t lane = 0; lane < 16; ++lane) {
      const std::uint32_t band = std::min(first + lane, banding.bands - 1);
      basis[lane] = band_basis(band);
      slot[lane] = static_cast<long long>(band) * banding.rows;
    }
  }
  // Which of the eight lanes from `from` on to store.
  std::uint8_t mask(std::uint32_t from) const {
    const std::uint32_t n = held > from ? std::min(8u, held - from) : 0;
    return static_cast<std::uint8_t>((1u << n) - 1);
  }
};

}  // namespace

// Four signatures at a time, each sixteen bands in two vectors: eight
// chains, enough to keep the full 64-bit vector multiply (slow to answer,
// quick to start the next) busy.
__attribute__((target("avx512f,avx512dq"))) void avx512::band_keys_4(
    const Signature* const* signatures, Banding banding, std::uint64_t* const* keys) {
  const __m512i byte = _mm512_set1_epi64(0xFF), prime = _mm512_set1_epi64(FNV_PRIME);
  const __m512i one = _mm512_set1_epi64(1);
  for (std::uint32_t first = 0; first < banding.bands; first += 16) {
    const Lanes lanes(first, banding);
    __m512i h[8];
    for (int d = 0; d < 4; ++d) {
      h[2 * d] = _mm512_load_si512(lanes.basis);
      h[2 * d + 1] = _mm512_load_si512(lanes.basis + 8);
    }
    __m512i i0 = _mm512_load_si512(lanes.slot), i1 = _mm512_load_si512(lanes.slot + 8);
    for (std::uint32_t k = 0; k < banding.rows; ++k) {
      __m512i v[8];
      for (int d = 0; d < 4; ++d) {
        const auto* base = reinterpret_cast<const long long*>(signatures[d]->data());
        v[2 * d] = _mm512_i64gather_epi64(i0, base, 8);
        v[2 * d + 1] = _mm512_i64gather_epi64(i1, base, 8);
      }
      for (int i = 0; i < 8; ++i) {
        for (int c = 0; c < 8; ++c) {
          // h ^ (v & 0xFF) in one instruction: 0x78 is a ^ (b & c).
          h[c] = _mm512_mullo_epi64(_mm512_ternarylogic_epi64(h[c], v[c], byte, 0x78), prime);
          v[c] = _mm512_srli_epi64(v[c], 8);
        }
      }
      i0 = _mm512_add_epi64(i0, one);
      i1 = _mm512_add_epi64(i1, one);
    }
    const __mmask8 mask0 = lanes.mask(0), mask1 = lanes.mask(8);
    for (int d = 0; d < 4; ++d) {
      _mm512_mask_storeu_epi64(keys[d] + first, mask0, h[2 * d]);
      _mm512_mask_storeu_epi64(keys[d] + first + 8, mask1, h[2 * d + 1]);
    }
  }
}

#endif

void band_keys_plain_4(const Signature* const* signatures, Banding banding,
                       std::uint64_t* const* keys) {
  for (int d = 0; d < 4; ++d) band_keys_of(*signatures[d], banding, keys[d]);
}

void band_keys_of_4(const Signature* const* signatures, Banding banding,
                    std::uint64_t* const* keys) {
  static const BandKeys4 run = tool_path().band_keys_4;
  run(signatures, banding, keys);
}

std::vector<std::uint64_t> all_band_keys(std::span<const Signature> signatures,
                                         const std::vector<std::uint32_t>& members, Banding banding,
                                         std::size_t jobs) {
  const std::size_t count = members.size();
  std::vector<std::uint64_t> keys(count * banding.bands);
  constexpr std::size_t CHUNK = 1024;
  parallel_for((count + CHUNK - 1) / CHUNK, jobs, [&](std::size_t chunk) {
    const std::size_t end = std::min(count, (chunk + 1) * CHUNK);
    std::uint64_t mine[VORN_TEXT_SIGNATURE_LEN];
    for (std::size_t m = chunk * CHUNK; m < end; ++m) {
      band_keys_of(signatures[members[m]], banding, mine);
      for (std::size_t band = 0; band < banding.bands; ++band) keys[band * count + m] = mine[band];
    }
  });
  return keys;
}

std::span<const std::uint64_t> member_keys(std::span<const Signature> signatures,
                                           const std::vector<std::uint32_t>& members,
                                           Banding banding, std::size_t jobs,
                                           std::span<const std::uint64_t> given,
                                           std::vector<std::uint64_t>& storage) {
  if (!given.empty() || members.empty()) return given;
  storage = all_band_keys(signatures, members, banding, jobs);
  return storage;
}

void BandSorter::sort(std::span<const std::uint64_t> keys) {
  // Nearly every key of a band is unique. Two bitmaps over the top bits of
  // the keys, about sixteen bits per key, find the keys whose top bits some
  // other key has too: only those can repeat, and only those are sorted.
  const std::size_t count = keys.size();
  unsigned bits = 6;
  while (bits < 30 && (std::size_t{1} << bits) < 16 * count) ++bits;
  const unsigned shift = 64 - bits;
  seen_.assign(std::size_t{1} << (bits - 6), 0);
  twice_.assign(seen_.size(), 0);
  for (const std::uint64_t key : keys) {
    const std::uint64_t top = key >> shift, bit = std::uint64_t{1} << (top & 63);
    twice_[top >> 6] |= seen_[top >> 6] & bit;
    seen_[top >> 6] |= bit;
  }
  shared_.clear();
  for (std::size_t m = 0; m < count; ++m) {
    const std::uint64_t top = keys[m] >> shift;
    if ((twice_[top >> 6] >> (top & 63)) & 1) {
      shared_.emplace_back(keys[m], static_cast<std::uint32_t>(m));
    }
  }
  const std::size_t n = shared_.size();
  if (n < 4096) {
    std::sort(shared_.begin(), shared_.end());
    keyed_.swap(shared_);
    return;
  }
  // Many repeats (copies of a page in every band): one pass of a radix sort
  // on the top bits spreads them over about one per partition; each
  // partition is then sorted by (key, position), equal keys staying in
  // position order.
  bits = 1;
  while (bits < 24 && (std::size_t{1} << bits) < n) ++bits;
  const unsigned radix_shift = 64 - bits;
  counts_.assign((std::size_t{1} << bits) + 1, 0);
  for (const auto& item : shared_) ++counts_[(item.first >> radix_shift) + 1];
  for (std::size_t p = 1; p < counts_.size(); ++p) counts_[p] += counts_[p - 1];
  keyed_.resize(n);
  std::vector<std::uint32_t>& next = scratch_;
  next.assign(counts_.begin(), counts_.end() - 1);
  for (const auto& item : shared_) keyed_[next[item.first >> radix_shift]++] = item;
  for (std::size_t p = 0; p + 1 < counts_.size(); ++p) {
    const auto begin = keyed_.begin() + counts_[p], end = keyed_.begin() + counts_[p + 1];
    if (end - begin < 2) continue;
    if (end - begin <= 16) {
      // Stable insertion: a run of equal keys arrives in position order.
      for (auto at = begin + 1; at != end; ++at) {
        const auto item = *at;
        auto to = at;
        for (; to != begin && (to - 1)->first > item.first; --to) *to = *(to - 1);
        *to = item;
      }
    } else {
      std::sort(begin, end);
    }
  }
}

namespace {

std::uint64_t pack(std::uint32_t a, std::uint32_t b) {
  return (std::uint64_t{a} << 32) | std::uint64_t{b};
}

std::vector<DocPair> joined(std::vector<std::vector<DocPair>>& parts) {
  std::vector<DocPair> out;
  std::size_t total = 0;
  for (const auto& p : parts) total += p.size();
  out.reserve(total);
  for (auto& p : parts) {
    out.insert(out.end(), p.begin(), p.end());
    std::vector<DocPair>().swap(p);
  }
  sort_pairs(out);
  return out;
}

}  // namespace

void sort_pairs(std::vector<DocPair>& pairs) {
  if (pairs.size() < 4096) {
    std::sort(pairs.begin(), pairs.end(), [](const DocPair& x, const DocPair& y) {
      return pack(x.first, x.second) < pack(y.first, y.second);
    });
    return;
  }
  // Millions of pairs come out of large near-duplicate groups: a radix sort
  // (least significant digit first, each pass stable) takes a few passes
  // where comparisons would take dozens.
  std::uint32_t top = 0;
  for (const auto& p : pairs) top = std::max({top, p.first, p.second});
  const int bits = std::max(1, static_cast<int>(std::bit_width(top)));
  constexpr int DIGIT = 11;
  std::vector<DocPair> other(pairs.size());
  std::vector<std::size_t> counts(std::size_t{1} << DIGIT);
  for (const bool by_first : {false, true}) {
    for (int shift = 0; shift < bits; shift += DIGIT) {
      auto digit = [&](const DocPair& p) {
        return ((by_first ? p.first : p.second) >> shift) & ((1u << DIGIT) - 1);
      };
      std::fill(counts.begin(), counts.end(), 0);
      for (const auto& p : pairs) ++counts[digit(p)];
      std::size_t at = 0;
      for (auto& c : counts) at += std::exchange(c, at);
      for (const auto& p : pairs) other[counts[digit(p)]++] = p;
      pairs.swap(other);
    }
  }
}

std::uint64_t signature_digest(const Signature& signature) {
  // Four independent chains, so that the multiplies overlap.
  std::uint64_t h[4] = {1, 2, 3, 4};
  for (std::size_t i = 0; i < signature.size(); i += 4) {
    for (std::size_t k = 0; k < 4; ++k) h[k] = (h[k] ^ signature[i + k]) * 0x9E3779B97F4A7C15ULL;
  }
  std::uint64_t d = 0;
  for (const std::uint64_t x : h) d = (d ^ (x >> 29) ^ x) * 0xBF58476D1CE4E5B9ULL;
  return d;
}

std::uint64_t keyed_digest(const Signature& signature, Banding banding, const std::uint64_t* keys) {
  std::uint64_t d = 0;
  for (std::uint32_t band = 0; band < banding.bands; ++band) {
    d = (d ^ keys[band]) * 0x9E3779B97F4A7C15ULL;
  }
  for (std::size_t slot = std::size_t{banding.bands} * banding.rows; slot < signature.size();
       ++slot) {
    d = (d ^ signature[slot]) * 0x9E3779B97F4A7C15ULL;
  }
  return d ^ (d >> 29);
}

std::vector<std::uint32_t> representatives(std::span<const Signature> signatures, std::size_t jobs,
                                           std::span<const std::uint64_t> digests) {
  const std::size_t n = signatures.size();
  std::vector<std::uint64_t> computed;
  if (digests.empty() && n > 0) {
    computed.resize(n);
    parallel_for(n, jobs, [&](std::size_t i) { computed[i] = signature_digest(signatures[i]); });
    digests = computed;
  }
  std::vector<std::uint32_t> out(n);
  std::iota(out.begin(), out.end(), std::uint32_t{0});
  // Documents whose digest no other has are their own representative; the
  // others are grouped by digest as a band's keys are, in index order.
  std::vector<std::uint32_t> firsts;  // the distinct signatures of one digest
  BandSorter sorter;
  sorter.for_each_bucket(digests, n, 0, [&](const std::uint32_t* at, std::size_t size) {
    firsts.clear();
    for (std::size_t k = 0; k < size; ++k) {
      const std::uint32_t i = at[k];
      const auto same = std::find_if(firsts.begin(), firsts.end(), [&](std::uint32_t f) {
        return signatures[f] == signatures[i];
      });
      if (same == firsts.end()) {
        firsts.push_back(i);
      } else {
        out[i] = *same;  // the first of a group is the smallest
      }
    }
  });
  return out;
}

std::vector<DocPair> banded_pairs(std::span<const Signature> signatures,
                                  const std::vector<std::uint32_t>& members, Banding banding,
                                  const PairCheck& check, std::size_t jobs, std::size_t& made,
                                  std::span<const std::uint64_t> given) {
  std::vector<std::uint64_t> computed;
  const std::span<const std::uint64_t> keys =
      member_keys(signatures, members, banding, jobs, given, computed);
  std::vector<std::vector<DocPair>> per_band(banding.bands);
  std::atomic<std::size_t> candidates{0};
  parallel_for(banding.bands, jobs, [&](std::size_t band) {
    std::size_t count = 0;
    BandSorter sorter;
    sorter.for_each_bucket(
        keys, members.size(), static_cast<std::uint32_t>(band),
        [&](const std::uint32_t* bucket, std::size_t size) {
          for (std::size_t x = 0; x < size; ++x) {
            for (std::size_t y = x + 1; y < size; ++y) {
              if (!first_band(keys, members.size(), band, bucket[x], bucket[y])) {
                continue;
              }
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

std::vector<DocPair> pivot_pairs(std::span<const Signature> signatures,
                                 const std::vector<std::uint32_t>& members, Banding banding,
                                 const PairCheck& check, std::size_t jobs, std::size_t& made,
                                 std::span<const std::uint64_t> given) {
  std::vector<std::uint64_t> computed;
  const std::span<const std::uint64_t> keys =
      member_keys(signatures, members, banding, jobs, given, computed);
  std::vector<std::vector<std::uint64_t>> per_band(banding.bands);
  parallel_for(banding.bands, jobs, [&](std::size_t band) {
    BandSorter sorter;
    sorter.for_each_bucket(
        keys, members.size(), static_cast<std::uint32_t>(band),
        [&](const std::uint32_t* bucket, std::size_t size) {
          for (std::size_t y = 1; y < size; ++y) {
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
  made = n < 2 ? 0 : n * (n - 1) / 2;
  return joined(per_row);
}

void append_band_keys(const Signature& signature, const Banding& banding, std::int64_t doc,
                      std::vector<BandKey>& out) {
  // All bands at once: their hash chains overlap rather than wait in turn.
  std::uint64_t keys[VORN_TEXT_SIGNATURE_LEN];
  band_keys_of(signature, banding, keys);
  for (std::uint32_t band = 0; band < banding.bands; ++band) {
    out.push_back({band, static_cast<std::int64_t>(keys[band]), doc});
  }
}

void append_band_keys(const Signature* const* signatures, std::size_t count, const Banding& banding,
                      std::int64_t first_doc, std::vector<BandKey>& out) {
  std::uint64_t keys[4][VORN_TEXT_SIGNATURE_LEN];
  std::uint64_t* const rows[4] = {keys[0], keys[1], keys[2], keys[3]};
  out.reserve(out.size() + count * banding.bands);
  for (std::size_t at = 0; at < count; at += 4) {
    const std::size_t n = std::min<std::size_t>(4, count - at);
    // A short last group repeats its last signature, whose keys are dropped.
    const Signature* four[4];
    for (std::size_t d = 0; d < 4; ++d) four[d] = signatures[at + std::min(d, n - 1)];
    band_keys_of_4(four, banding, rows);
    for (std::size_t d = 0; d < n; ++d) {
      const auto doc = first_doc + static_cast<std::int64_t>(at + d);
      for (std::uint32_t band = 0; band < banding.bands; ++band) {
        out.push_back({band, static_cast<std::int64_t>(keys[d][band]), doc});
      }
    }
  }
}

}  // namespace vorn::neardup
