// The MinHash minimum pass: for each hash h and each slot i,
// slot[i] = min(slot[i], mix64(h ^ seed[i])). It is where a fingerprint spends
// most of its time, so it has one implementation per instruction set; the
// scalar one is the reference the others are tested against.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::kernels {

enum class Kernel { Scalar, Avx2, Avx512 };

// Chooses the fastest kernel this CPU and OS support, on every call.
void min_pass(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
              std::uint64_t* slots) noexcept;

// Runs one particular kernel; it must be supported (see kernel_supported).
void min_pass_with(Kernel k, const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
                   std::uint64_t* slots) noexcept;

bool kernel_supported(Kernel k) noexcept;

void min_pass_scalar(const std::uint64_t* hashes, std::size_t n, const std::uint64_t* seeds,
                     std::uint64_t* slots) noexcept;

}  // namespace vorn::kernels
