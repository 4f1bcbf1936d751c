#include "minhash.h"

#include <array>

#include "kernels/min_pass.h"
#include "platform/vec.h"

namespace vorn {

namespace {

constexpr std::array<std::uint64_t, SIGNATURE_LEN> make_seeds() {
  std::array<std::uint64_t, SIGNATURE_LEN> seeds{};
  std::uint64_t state = MINHASH_SEED;
  for (auto& s : seeds) {
    state += SPLITMIX_INCREMENT;
    s = mix64(state);
  }
  return seeds;
}

constexpr std::array<std::uint64_t, SIGNATURE_LEN> kSeeds = make_seeds();
static_assert(kSeeds[0] == 0xF1BDBD511C975E80ull);
static_assert(kSeeds[127] == 0x8491ED882561F405ull);

inline std::uint64_t fnv_bytes(std::uint64_t h, const std::uint8_t* p, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * FNV_PRIME;
  return h;
}

// Window j is words j, j+1, j+2. Hashing one window after the other is a
// single multiply chain per byte with a hard-to-predict branch at every word
// end, three times per word. Instead every word is fed once to the three
// windows it belongs to: the one it starts (t), continues (t-1) and ends
// (t-2). Those are three independent chains over the same bytes, loaded once,
// so their multiplies overlap, and each word ends one loop instead of three.
// (Splitting the windows into several such lanes side by side gains nothing
// more: three chains already keep the multiplier busy.)
struct Lane {
  std::uint64_t started;    // the window the previous word started
  std::uint64_t continued;  // the window the previous word continued
};

// Feeds word `w` to the lane's windows and returns the hash of the window it
// completes.
inline std::uint64_t feed(Lane& lane, Word w) noexcept {
  std::uint64_t a = FNV_OFFSET_BASIS;
  std::uint64_t b = (lane.started ^ 0x20u) * FNV_PRIME;
  std::uint64_t c = (lane.continued ^ 0x20u) * FNV_PRIME;
  for (std::size_t i = 0; i < w.len; ++i) {
    const std::uint64_t x = w.data[i];
    a = (a ^ x) * FNV_PRIME;
    b = (b ^ x) * FNV_PRIME;
    c = (c ^ x) * FNV_PRIME;
  }
  lane.started = a;
  lane.continued = b;
  return c;
}

}  // namespace

const std::uint64_t* minhash_seeds() noexcept { return kSeeds.data(); }

std::uint64_t shingle_hash(const Word* window, std::size_t count) noexcept {
  std::uint64_t h = fnv_bytes(FNV_OFFSET_BASIS, window[0].data, window[0].len);
  for (std::size_t i = 1; i < count; ++i) {
    h = (h ^ 0x20u) * FNV_PRIME;
    h = fnv_bytes(h, window[i].data, window[i].len);
  }
  return h;
}

void shingle_hashes(const Word* words, std::size_t n, std::uint64_t* out) noexcept {
  if (n == 0) return;
  if (n < SHINGLE_WORDS) {
    out[0] = shingle_hash(words, n);
    return;
  }
  static_assert(SHINGLE_WORDS == 3);
  // The first two words complete windows that do not exist.
  Lane lane{FNV_OFFSET_BASIS, FNV_OFFSET_BASIS};
  feed(lane, words[0]);
  feed(lane, words[1]);
  for (std::size_t j = 0; j + 2 < n; ++j) out[j] = feed(lane, words[j + 2]);
}

Signature minhash_signature(const Word* words, std::size_t n) noexcept {
  Vec<std::uint64_t> hashes;
  const auto windows = static_cast<std::size_t>(shingle_count(n));
  hashes.reserve(windows);
  shingle_hashes(words, n, hashes.data());
  hashes.set_size(windows);

  Signature sig;
  for (auto& s : sig.slot) s = EMPTY_SLOT;
  kernels::min_pass(hashes.data(), hashes.size(), kSeeds.data(), sig.slot);
  return sig;
}

}  // namespace vorn
