/*
 * Packs and reads the fixed-width 13-byte entries of a band-key chunk. encode_entry appends one
 * entry, decode_chunk checks and unpacks a whole chunk, and find_in_chunk binary-searches the raw
 * bytes for one key without decoding them. Both readers share key_at and doc_at, which read back
 * the little-endian layout encode_entry writes.
 */
#include "key_chunks.h"

namespace vorn::neardup {

namespace {

std::int64_t key_at(const unsigned char* p) {
  std::uint64_t v = 0;
  // Reads bytes 7 down to 0, so byte 0 ends up lowest: the reverse of encode_entry's loop.
  for (int b = 7; b >= 0; --b) v = (v << 8) | p[b];
  return static_cast<std::int64_t>(v);
}

std::int64_t doc_at(const unsigned char* p) {
  std::uint64_t v = 0;
  // Bytes 8 to 12 hold the doc's low 5 bytes and the top three stay zero, so the result runs from
  // 0 to 2^40 - 1 and is never negative.
  for (int b = 12; b >= 8; --b) v = (v << 8) | p[b];
  return static_cast<std::int64_t>(v);
}

}  // namespace

void encode_entry(const KeyEntry& entry, std::string& out) {
  const auto key = static_cast<std::uint64_t>(entry.key);
  const auto doc = static_cast<std::uint64_t>(entry.doc);
  const std::size_t at = out.size();
  out.resize(at + ENTRY_BYTES);
  char* bytes = out.data() + at;
  for (int b = 0; b < 8; ++b) bytes[b] = static_cast<char>(key >> (8 * b));
  for (int b = 0; b < 5; ++b) bytes[8 + b] = static_cast<char>(doc >> (8 * b));
}

bool decode_chunk(const unsigned char* bytes, std::size_t size, std::int64_t first,
                  std::vector<KeyEntry>& out) {
  out.clear();
  if (size == 0 || size % ENTRY_BYTES != 0) return false;
  for (std::size_t at = 0; at < size; at += ENTRY_BYTES) {
    const KeyEntry entry{key_at(bytes + at), doc_at(bytes + at)};
    if (entry.doc <= 0) return false;
    // The first entry must carry `first`. Each later one must compare greater than the one before,
    // by key and then by doc, so a repeated whole entry fails as well.
    if (out.empty() ? entry.key != first : !(out.back() < entry)) return false;
    out.push_back(entry);
  }
  return true;
}

void find_in_chunk(const unsigned char* bytes, std::size_t size, std::int64_t key,
                   std::vector<std::int64_t>& docs) {
  if (size % ENTRY_BYTES != 0) return;
  std::size_t lo = 0, hi = size / ENTRY_BYTES;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    // Lower bound: lo ends at the first entry whose key is not below `key`, so the loop after it
    // reads every equal entry in a row.
    if (key_at(bytes + mid * ENTRY_BYTES) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (; lo < size / ENTRY_BYTES && key_at(bytes + lo * ENTRY_BYTES) == key; ++lo) {
    docs.push_back(doc_at(bytes + lo * ENTRY_BYTES));
  }
}

}  // namespace vorn::neardup
