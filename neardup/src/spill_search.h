// The search of a collection whose signatures and band keys went to files
// (Collection::set_memory_budget): the same answers as the search in
// memory, from each band's runs merged in key order and signatures read
// back by document.
#pragma once

#include <vorn/neardup.h>

#include <cstddef>

namespace vorn::neardup {

// About what a document takes in memory through a search of the bands: its
// signature, its band keys twice (as put, and grouped by band for the
// search) and the search's arrays.
std::size_t in_memory_bytes_per_document(Banding banding);

SearchResult search_spilled(Collection& collection, const SearchOptions& options,
                            const ExactCheck* exact);

}  // namespace vorn::neardup
