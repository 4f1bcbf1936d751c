// The MinHash minimum pass: for each hash h and each slot i,
// slot[i] = min(slot[i], mix64(h ^ seed[i])). It is where a fingerprint spends
// most of its time, so it has one implementation per instruction set, listed
// in KERNELS; the scalar one is what the others are tested against. Every
// kernel gives the same slots bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "../words.h"
#include "cpu_features.h"

namespace vorn::kernels {

// The pass over `n` hashes and SIGNATURE_LEN slots.
using MinPass = void (*)(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
                         std::uint64_t* slots) noexcept;
// The same pass over the shingle hashes of `n` >= SHINGLE_WORDS words,
// hashing them on the way instead of from a list: the same slots as
// shingle_hashes followed by the min pass.
using MinPassWords = void (*)(const Word* words, std::size_t n, const std::uint64_t* seeds,
                              std::uint64_t* slots) noexcept;
// The same pass over the shingle hashes of the words of `text`, found while
// they are hashed (text_shingles.h says what the text must be); returns the
// number of words. The same slots as collect_words followed by the pass.
using MinPassText = std::uint64_t (*)(const std::uint8_t* text, std::size_t n,
                                      const std::uint64_t* seeds, std::uint64_t* slots) noexcept;

struct Kernel {
  const char* name;
  // Whether this CPU and OS run it, as the platform's C runtime or OS tells
  // (see cpu_features.cpp); dispatch never runs a kernel without it.
  bool (*supported)() noexcept;
  // Whether the CPU itself has the instructions, asked with CPUID (traps
  // under a hypervisor): for tests, which run every kernel the CPU has even
  // where the platform does not tell of it (Wine hides AVX-512).
  bool (*on_cpu)() noexcept;
  MinPass min_pass;
  MinPassWords min_pass_words;
  MinPassText min_pass_text;
};

void min_pass_scalar(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
                     std::uint64_t* slots) noexcept;
void min_pass_words_scalar(const Word* words, std::size_t n, const std::uint64_t* seeds,
                           std::uint64_t* slots) noexcept;
std::uint64_t min_pass_text_scalar(const std::uint8_t* text, std::size_t n,
                                   const std::uint64_t* seeds, std::uint64_t* slots) noexcept;

#if defined(__x86_64__)
// Each instruction set's kernel lives in its own namespace and source file,
// compiled for that instruction set only.
namespace avx2 {
void min_pass(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
              std::uint64_t* slots) noexcept;
void min_pass_words(const Word* words, std::size_t n, const std::uint64_t* seeds,
                    std::uint64_t* slots) noexcept;
std::uint64_t min_pass_text(const std::uint8_t* text, std::size_t n, const std::uint64_t* seeds,
                            std::uint64_t* slots) noexcept;
}  // namespace avx2
namespace avx512 {
void min_pass(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
              std::uint64_t* slots) noexcept;
void min_pass_words(const Word* words, std::size_t n, const std::uint64_t* seeds,
                    std::uint64_t* slots) noexcept;
std::uint64_t min_pass_text(const std::uint8_t* text, std::size_t n, const std::uint64_t* seeds,
                            std::uint64_t* slots) noexcept;
}  // namespace avx512
#endif

// Every kernel of this build, fastest first: dispatch runs the first one the
// CPU supports. Tests, benchmarks and the test-only forcing switch
// (VORN_FORCE_KERNEL, by name) go through this table too.
inline constexpr Kernel KERNELS[] = {
#if defined(__x86_64__)
    {"avx512", cpu_runs_avx512, cpuid_runs_avx512, avx512::min_pass, avx512::min_pass_words,
     avx512::min_pass_text},
    {"avx2", cpu_runs_avx2, cpuid_runs_avx2, avx2::min_pass, avx2::min_pass_words,
     avx2::min_pass_text},
#endif
    {"scalar", cpu_runs_scalar, cpu_runs_scalar, min_pass_scalar, min_pass_words_scalar,
     min_pass_text_scalar},
};
inline constexpr std::size_t KERNEL_COUNT = std::size(KERNELS);

// Where KERNELS has the kernel named `name`; KERNEL_COUNT if nowhere.
constexpr std::size_t kernel_index(std::string_view name) noexcept {
  std::size_t i = 0;
  while (i < KERNEL_COUNT && name != KERNELS[i].name) ++i;
  return i;
}

constexpr const Kernel* find_kernel(std::string_view name) noexcept {
  const std::size_t i = kernel_index(name);
  return i < KERNEL_COUNT ? &KERNELS[i] : nullptr;
}

// The kernel for this call: the fastest one this CPU supports, asked anew on
// every call without a trapping instruction (see cpu_features.cpp). A call
// asks once and runs the answer for all its pieces.
const Kernel& chosen_kernel() noexcept;

}  // namespace vorn::kernels
