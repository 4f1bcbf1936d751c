// The engine's vector paths: the loops that have versions for wider vector
// instructions (band keys four signatures at a time, the UTF-8 check's ASCII
// runs, the scan of JSON strings, the equal slots of two signatures),
// gathered in one table. A process takes
// one entry for all of them: the first this processor runs, or the one
// VORN_FORCE_TOOL_PATH names. Tests hold every entry to the plain one, and
// CI runs the tool's tests once per entry through the same switch.
#pragma once

#include <vorn/neardup.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace vorn::neardup {

// Band keys of four signatures, into keys[d][0 .. bands): what band_keys_of
// gives each one.
using BandKeys4 = void (*)(const Signature* const* signatures, Banding banding,
                           std::uint64_t* const* keys);
// How far the ASCII run starting at p[i] goes, or less, never past it nor
// past n: the check skips what it returns and looks at the rest byte by
// byte.
using AsciiRun = std::size_t (*)(const std::uint8_t* p, std::size_t i, std::size_t n) noexcept;
// The first byte in [p, end) that is '"', '\\' or below 0x20, which ends a
// run of plain bytes in a JSON string; `end` when there is none. Exact, on
// every path.
using JsonRunEnd = const char* (*)(const char* p, const char* end) noexcept;
// How many slots two signatures have equal: what every estimate counts.
using EqualSlots = std::size_t (*)(const Signature& a, const Signature& b) noexcept;

struct ToolPath {
  std::string_view name;
  // Whether this processor and OS run it; no entry is taken without it.
  bool (*supported)() noexcept;
  BandKeys4 band_keys_4;
  AsciiRun ascii_run;
  JsonRunEnd json_run_end;
  EqualSlots equal_slots;
};

bool runs_plain() noexcept;
void band_keys_plain_4(const Signature* const* signatures, Banding banding,
                       std::uint64_t* const* keys);
std::size_t ascii_run_plain(const std::uint8_t* p, std::size_t i, std::size_t n) noexcept;
// With SSE2 where the target has it (every x86-64 does), else a byte at a time.
const char* json_run_end_plain(const char* p, const char* end) noexcept;
std::size_t equal_slots_plain(const Signature& a, const Signature& b) noexcept;

#if defined(__x86_64__) && defined(__GNUC__)
#define VORN_NEARDUP_X86_PATHS 1
namespace avx2 {
bool runs() noexcept;
std::size_t ascii_run(const std::uint8_t* p, std::size_t i, std::size_t n) noexcept;
const char* json_run_end(const char* p, const char* end) noexcept;
std::size_t equal_slots(const Signature& a, const Signature& b) noexcept;
}  // namespace avx2
namespace avx512 {
// AVX-512 F and DQ (64-bit lane multiplies) and AVX2.
bool runs() noexcept;
void band_keys_4(const Signature* const* signatures, Banding banding, std::uint64_t* const* keys);
}  // namespace avx512
#endif

// Fastest first; the last entry runs everywhere. The AVX2 entry has no band
// keys of its own: AVX2 has no 64-bit lane multiply.
inline constexpr ToolPath TOOL_PATHS[] = {
#if defined(VORN_NEARDUP_X86_PATHS)
    {"avx512", avx512::runs, avx512::band_keys_4, avx2::ascii_run, avx2::json_run_end,
     avx2::equal_slots},
    {"avx2", avx2::runs, band_keys_plain_4, avx2::ascii_run, avx2::json_run_end, avx2::equal_slots},
#endif
    {"plain", runs_plain, band_keys_plain_4, ascii_run_plain, json_run_end_plain,
     equal_slots_plain},
};
inline constexpr std::size_t TOOL_PATH_COUNT = std::size(TOOL_PATHS);

// The environment variable that forces an entry.
inline constexpr const char* FORCE_TOOL_PATH = "VORN_FORCE_TOOL_PATH";

constexpr const ToolPath* find_tool_path(std::string_view name) noexcept {
  for (const ToolPath& p : TOOL_PATHS) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// The entry for a value of VORN_FORCE_TOOL_PATH (null or empty: none): the
// forced one, else the first supported. Null, with `why` filled, when the
// value names no entry or one this processor does not run.
const ToolPath* resolve_tool_path(const char* forced, std::string& why);

// This process's entry, decided on first use. Throws std::invalid_argument
// with resolve_tool_path's reason.
const ToolPath& tool_path();

// The UTF-8 check on a given path (first_invalid_utf8 takes tool_path()).
std::optional<std::size_t> first_invalid_utf8_on(const ToolPath& path, std::string_view bytes);

}  // namespace vorn::neardup
