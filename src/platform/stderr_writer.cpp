/*
 * Gathers a message into the fixed buffer and writes it with one raw call. text and number stop at
 * 1023 bytes, which always leaves room for the line feed added by flush.
 */
#include "stderr_writer.h"

#include "os.h"
#include "platform/decimal.h"

namespace vorn::platform {

StderrLine& StderrLine::text(const char* s) noexcept {
  while (*s != '\0' && len_ < sizeof(buf_) - 1) buf_[len_++] = *s++;
  return *this;
}

StderrLine& StderrLine::number(std::uint64_t v) noexcept {
  char digits[kMaxDecimalDigits];
  const std::size_t n = write_decimal(v, digits);
  for (std::size_t k = 0; k < n && len_ < sizeof(buf_) - 1; ++k) buf_[len_++] = digits[k];
  return *this;
}

void StderrLine::flush() noexcept {
  buf_[len_++] = '\n';
  os::write_stderr(buf_, len_);
  len_ = 0;
}

}  // namespace vorn::platform
