// Formats fatal messages without allocating: by the time they are written the
// heap may be exhausted or corrupt.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorn::platform {

class StderrLine {
 public:
  StderrLine& text(const char* s) noexcept;
  StderrLine& number(std::uint64_t v) noexcept;
  // Writes what was gathered, then a line feed.
  void flush() noexcept;

 private:
  char buf_[1024];
  std::size_t len_ = 0;
};

}  // namespace vorn::platform
