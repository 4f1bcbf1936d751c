// The band keys of a format-2 index, packed: a run holds each band's keys
// sorted and cut into chunks of about 300, each chunk one row of the
// file. This is the chunk's byte layout; the rows are index_store.cpp's.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::neardup {

// One band key of one document. Ordered as SQLite orders the integers the
// chunks are found by: signed.
struct KeyEntry {
  std::int64_t key;
  std::int64_t doc;
  auto operator<=>(const KeyEntry&) const = default;
};

// An entry is the key's 8 bytes and the row number's low 5 bytes, both
// little-endian: fixed width, so that a lookup searches a chunk in place.
constexpr std::size_t ENTRY_BYTES = 13;
// Row numbers a chunk can hold: 1 to 2^40 - 1.
constexpr std::int64_t LAST_ENTRY_DOC = (std::int64_t{1} << 40) - 1;

// A chunk is written when it reaches this many bytes and the next key
// differs, so that every entry of a key is in one chunk and two chunks fill
// an 8 KiB page.
constexpr std::size_t CHUNK_BYTES = 3900;

// Appends the entry; its doc must be from 1 to LAST_ENTRY_DOC.
void encode_entry(const KeyEntry& entry, std::string& out);

// Decodes a whole chunk whose first key is `first` into `out` (replacing
// its contents). False when the bytes are not a chunk: empty, not whole
// entries, not strictly increasing, or not starting at `first`. A chunk from
// a file is never trusted.
bool decode_chunk(const unsigned char* bytes, std::size_t size, std::int64_t first,
                  std::vector<KeyEntry>& out);

// Appends the docs of the entries with `key`, found by binary search, to
// `docs`. Bytes that are not whole entries give none; a chunk out of order
// gives some or none (stats --check tells it is damaged), never a read
// outside it.
void find_in_chunk(const unsigned char* bytes, std::size_t size, std::int64_t key,
                   std::vector<std::int64_t>& docs);

}  // namespace vorn::neardup
