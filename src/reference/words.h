// A word is a view into the text it was found in; words are never copied.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn {

struct Word {
  const std::uint8_t* data;
  std::size_t len;
};

}  // namespace vorn
