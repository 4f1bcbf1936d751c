// Canonical ordering: every maximal run of non-starters is sorted stably by
// class, starters stay where they are. The result is that of an insertion
// sort that lets a mark pass only a strictly greater class, but a long run
// (hostile input can make one as long as the text) is counting-sorted in
// linear time instead of quadratic.
#include <cstring>

#include "nfc.h"

namespace vorn::unicode::nfc_detail {
namespace {

// Below this, insertion sort wins: most runs are one or two marks, already
// in order.
constexpr std::size_t kInsertionSortMax = 32;

void insertion_sort(Unit* run, std::size_t n) noexcept {
  for (std::size_t i = 1; i < n; ++i) {
    const Unit u = run[i];
    const std::uint8_t cc = unit_class(u);
    std::size_t j = i;
    while (j > 0 && unit_class(run[j - 1]) > cc) {
      run[j] = run[j - 1];
      --j;
    }
    run[j] = u;
  }
}

// Stable counting sort by class; `scratch` has room for `n` units.
void counting_sort(Unit* run, std::size_t n, Unit* scratch) noexcept {
  std::size_t next[256] = {};
  for (std::size_t i = 0; i < n; ++i) ++next[unit_class(run[i])];
  std::size_t start = 0;
  for (std::size_t& slot : next) {
    const std::size_t count = slot;
    slot = start;
    start += count;
  }
  for (std::size_t i = 0; i < n; ++i) scratch[next[unit_class(run[i])]++] = run[i];
  std::memcpy(run, scratch, n * sizeof(Unit));
}

}  // namespace

void order_units(Unit* units, std::size_t n) noexcept {
  Vec<Unit> scratch;  // allocated only for a long run
  std::size_t i = 0;
  while (i < n) {
    if (unit_class(units[i]) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < n && unit_class(units[end]) != 0) ++end;
    const std::size_t len = end - i;
    if (len <= kInsertionSortMax) {
      insertion_sort(units + i, len);
    } else {
      scratch.reserve(len);
      counting_sort(units + i, len, scratch.data());
    }
    i = end;
  }
}

void canonical_order(std::uint32_t* cps, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) cps[i] = make_unit(cps[i]);
  order_units(cps, n);
  for (std::size_t i = 0; i < n; ++i) cps[i] = unit_cp(cps[i]);
}

}  // namespace vorn::unicode::nfc_detail
