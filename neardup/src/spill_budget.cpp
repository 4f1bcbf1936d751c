// How much memory a run may take before its collection goes to files.
#include <vorn/neardup.h>

#include <charconv>
#include <cstdint>
#include <limits>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vorn::neardup {

// Accepts digits followed by at most one suffix k, m, g or t (either case), read as powers of
// 1024, so "3G" is 3 << 30. A sign, spaces, two-letter suffixes such as "kb", or a value past
// size_t give nullopt.
std::optional<std::size_t> parse_memory_size(std::string_view text) {
  std::uint64_t number = 0;
  const char* begin = text.data();
  const char* end = begin + text.size();
  const auto [rest, error] = std::from_chars(begin, end, number);
  if (error != std::errc() || rest == begin) return std::nullopt;
  unsigned shift = 0;
  if (rest != end) {
    if (rest + 1 != end) return std::nullopt;
    switch (*rest) {
      case 'k':
      case 'K':
        shift = 10;
        break;
      case 'm':
      case 'M':
        shift = 20;
        break;
      case 'g':
      case 'G':
        shift = 30;
        break;
      case 't':
      case 'T':
        shift = 40;
        break;
      default:
        return std::nullopt;
    }
  }
  // Checked before shifting, so bits are never lost off the top.
  if (number > (std::numeric_limits<std::size_t>::max() >> shift)) return std::nullopt;
  return static_cast<std::size_t>(number << shift);
}

// Half of physical memory. On POSIX the page count times the page size is taken in 64 bits so the
// product cannot overflow long.
std::size_t default_memory_budget() {
  std::uint64_t total = 0;
#ifdef _WIN32
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) total = status.ullTotalPhys;
#else
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGE_SIZE);
  if (pages > 0 && page > 0)
    total = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
#endif
  // Unknown: no limit, as before budgets existed.
  if (total == 0) return SIZE_MAX;
  return static_cast<std::size_t>(std::min<std::uint64_t>(total / 2, SIZE_MAX));
}

}  // namespace vorn::neardup
