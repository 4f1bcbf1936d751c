// Counts the live heap bytes of the whole process (the library allocates from
// the C heap) and their high-water mark, by replacing malloc and friends in
// this executable. Only for measurement drivers built without sanitizers.
#pragma once

#include <cstdint>

namespace hostile {

std::int64_t live_heap_bytes();
// Starts a new high-water mark at the current live bytes.
void reset_heap_peak();
std::int64_t heap_peak_bytes();

}  // namespace hostile
