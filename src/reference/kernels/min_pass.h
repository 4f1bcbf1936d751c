// The MinHash minimum pass: for each hash h and each slot i,
// slot[i] = min(slot[i], mix64(h ^ seed[i])). It is where a fingerprint spends
// most of its time, so it has one implementation per instruction set; the
// scalar one is what the others are tested against. Every kernel gives the
// same slots bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../words.h"

namespace vorn::kernels {

enum class Kernel { Scalar, Avx2, Avx512 };

// Chooses a kernel on every call from what this CPU and OS support (no state
// is kept between calls) and runs it over `n` hashes and SIGNATURE_LEN slots.
void min_pass(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
              std::uint64_t* slots) noexcept;

// The minimum pass over the shingle hashes of `n` >= SHINGLE_WORDS words,
// hashing them on the way instead of from a list: the same slots as
// shingle_hashes followed by min_pass, and the same choice of kernel (by the
// number of windows, n - 2). The AVX-512 kernel overlaps the hashing, which
// is scalar work, with its vector work.
void min_pass_words(const Word* words, std::size_t n, const std::uint64_t* seeds,
                    std::uint64_t* slots) noexcept;

// The kernel min_pass picks for `n` hashes on this machine.
Kernel kernel_for(std::size_t n) noexcept;

// Runs one particular kernel; it must be supported (see kernel_supported).
void min_pass_with(Kernel k, const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
                   std::uint64_t* slots) noexcept;

void min_pass_words_with(Kernel k, const Word* words, std::size_t n, const std::uint64_t* seeds,
                         std::uint64_t* slots) noexcept;

// min_pass_words with a kernel that kernel_for() returned earlier in the same
// call, so that a signature fed in pieces asks the CPU once.
void min_pass_words_chosen(Kernel chosen, const Word* words, std::size_t n,
                           const std::uint64_t* seeds, std::uint64_t* slots) noexcept;

bool kernel_supported(Kernel k) noexcept;

const char* kernel_name(Kernel k) noexcept;

void min_pass_scalar(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
                     std::uint64_t* slots) noexcept;
void min_pass_words_scalar(const Word* words, std::size_t n, const std::uint64_t* seeds,
                           std::uint64_t* slots) noexcept;

#if defined(__x86_64__)
// Each instruction set's kernel lives in its own namespace and source file,
// compiled for that instruction set only; callers go through kernel_supported
// first, since running one on a CPU without the instructions is fatal.
namespace avx2 {
void min_pass(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
              std::uint64_t* slots) noexcept;
void min_pass_words(const Word* words, std::size_t n, const std::uint64_t* seeds,
                    std::uint64_t* slots) noexcept;
}  // namespace avx2
namespace avx512 {
void min_pass(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
              std::uint64_t* slots) noexcept;
void min_pass_words(const Word* words, std::size_t n, const std::uint64_t* seeds,
                    std::uint64_t* slots) noexcept;
}  // namespace avx512
#endif

}  // namespace vorn::kernels
