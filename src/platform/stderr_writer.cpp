#include "stderr_writer.h"

namespace vorn::platform {

StderrLine& StderrLine::text(const char* s) noexcept {
  while (*s != '\0' && len_ < sizeof(buf_) - 1) buf_[len_++] = *s++;
  return *this;
}

StderrLine& StderrLine::number(std::uint64_t v) noexcept {
  char digits[20];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0 && len_ < sizeof(buf_) - 1) buf_[len_++] = digits[--n];
  return *this;
}

void StderrLine::flush() noexcept {
  buf_[len_++] = '\n';
  write_stderr(buf_, len_);
  len_ = 0;
}

}  // namespace vorn::platform
