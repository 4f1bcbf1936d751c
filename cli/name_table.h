// The names of a run's documents, held in large blocks with one 8-byte
// reference each: at ten million documents a string apiece (its object
// and its own allocation) would cost more than the engine past its budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::cli {

class NameTable {
 public:
  // Names the document at `position`; positions not named read as "".
  void put(std::size_t position, std::string_view name);
  // Keeps the names of `positions` (ascending), renumbered 0, 1, ...
  void keep_only(std::span<const std::size_t> positions);

  std::size_t size() const { return refs_.size(); }
  std::string_view operator[](std::size_t i) const;

 private:
  static constexpr std::uint64_t NONE = UINT64_MAX;
  std::vector<std::string> blocks_;
  std::vector<std::uint64_t> refs_;  // block << 40 | offset of a length-prefixed name
};

}  // namespace vorn::cli
