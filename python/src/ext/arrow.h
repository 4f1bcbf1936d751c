// Arrow string columns read in place through the Arrow PyCapsule interface
// (__arrow_c_array__ / __arrow_c_stream__): the offsets and data buffers of
// each chunk are fingerprinted where the producer keeps them, with no Python
// object per row and no copy, and without pyarrow.
#pragma once

#include <nanobind/nanobind.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "vorn_text.h"

namespace vorn_py {

struct ArrowFailure {
  std::size_t row = 0;
  vorn_text_status status = VORN_TEXT_OK;  // VORN_TEXT_OK: the row is null
};

// Whether `obj` offers an Arrow array or stream.
bool is_arrow(nanobind::handle obj);

// Reads `obj` chunk by chunk; for each, fingerprints its rows on `threads`
// threads with the GIL released into a buffer of chunk-length signatures,
// which `chunk(signatures, rows)` then reads, or takes by swapping it out
// (rows numbered from 0 across chunks follow in order). Rows that are null
// or refused are left zero and listed in `failures`. With `text_hashes`,
// appends a hash of each row's canonical text (0 for a row left out): rows
// at similarity 1 whose hashes differ are not copies, which the signature
// alone cannot tell. Throws nanobind errors for what is not a string column.
void read_arrow_strings(nanobind::handle obj, unsigned threads,
                        const std::function<void(std::vector<std::uint64_t>&, std::size_t)>& chunk,
                        std::vector<ArrowFailure>& failures,
                        std::vector<std::uint64_t>* text_hashes = nullptr);

}  // namespace vorn_py
