// The MinHash signature and the constants that make it a stable format:
// changing any of them changes every stored fingerprint.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

inline constexpr std::size_t SIGNATURE_LEN = 128;
inline constexpr std::size_t SHINGLE_WORDS = 3;
// "TEXTMH64", first letter most significant.
inline constexpr std::uint64_t MINHASH_SEED = 0x544558544D483634ull;
inline constexpr std::uint64_t SPLITMIX_INCREMENT = 0x9E3779B97F4A7C15ull;
inline constexpr std::uint64_t MIX64_MUL1 = 0xBF58476D1CE4E5B9ull;
inline constexpr std::uint64_t MIX64_MUL2 = 0x94D049BB133111EBull;
inline constexpr std::uint64_t FNV_OFFSET_BASIS = 0xCBF29CE484222325ull;
inline constexpr std::uint64_t FNV_PRIME = 0x100000001B3ull;
inline constexpr std::uint64_t EMPTY_SLOT = 0xFFFFFFFFFFFFFFFFull;

struct Signature {
  std::uint64_t slot[SIGNATURE_LEN];
};

// SplitMix64's output function.
constexpr std::uint64_t mix64(std::uint64_t z) noexcept {
  z = (z ^ (z >> 30)) * MIX64_MUL1;
  z = (z ^ (z >> 27)) * MIX64_MUL2;
  return z ^ (z >> 31);
}

}  // namespace vorn
