/*
 * Stores document names packed into large string blocks, each written as a length prefix of 7 bits
 * a byte followed by its bytes. Each position holds one 64-bit reference: the block index above
 * bit 40 and the byte offset below it. put appends to the last block or starts a new one,
 * operator[] decodes the prefix, and keep_only compacts the references without touching the
 * blocks.
 */
#include "name_table.h"

#include <stdexcept>

namespace vorn::cli {

namespace {

constexpr std::size_t BLOCK = std::size_t{1} << 20;
constexpr unsigned OFFSET_BITS = 40;

}  // namespace

void NameTable::put(std::size_t position, std::string_view name) {
  if (refs_.size() <= position) refs_.resize(position + 1, NONE);
  // The length as 7 bits a byte: most names take one byte for it.
  unsigned char length[10];
  std::size_t length_bytes = 0;
  for (std::uint64_t v = name.size();; v >>= 7) {
    // The high bit marks that more length bytes follow: 300 becomes 0xAC 0x02.
    length[length_bytes++] = static_cast<unsigned char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
    if (v <= 0x7F) break;
  }
  const std::size_t need = length_bytes + name.size();
  // A new block reserves at least the name's size, so a name never spans two blocks.
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < need) {
    if (blocks_.size() >= (std::size_t{1} << (64 - OFFSET_BITS)) - 1) {
      throw std::length_error("too many document names");
    }
    blocks_.emplace_back().reserve(std::max(BLOCK, need));
  }
  std::string& block = blocks_.back();
  refs_[position] = (std::uint64_t{blocks_.size() - 1} << OFFSET_BITS) | block.size();
  block.append(reinterpret_cast<const char*>(length), length_bytes);
  block.append(name);
}

void NameTable::keep_only(std::span<const std::size_t> positions) {
  // Ascending positions mean positions[i] >= i, so each slot is read before anything overwrites
  // it.
  for (std::size_t i = 0; i < positions.size(); ++i) refs_[i] = refs_[positions[i]];
  refs_.resize(positions.size());
  refs_.shrink_to_fit();
}

std::string_view NameTable::operator[](std::size_t i) const {
  const std::uint64_t ref = refs_[i];
  if (ref == NONE) return {};
  const std::string& block = blocks_[ref >> OFFSET_BITS];
  std::size_t at = ref & ((std::uint64_t{1} << OFFSET_BITS) - 1);
  std::uint64_t length = 0;
  for (unsigned shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(block[at++]);
    length |= std::uint64_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) break;
  }
  return std::string_view(block).substr(at, length);
}

}  // namespace vorn::cli
