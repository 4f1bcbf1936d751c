// Locates the first byte that breaks well-formed UTF-8, so that an error
// message can point at it (the library only says that the text is bad).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::cli {

// Offset of the first byte of the first ill-formed sequence, or nullopt when
// the bytes are well-formed UTF-8.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

}  // namespace vorn::cli
