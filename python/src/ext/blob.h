// A blob made by vorn_text_fingerprint, owned until the end of its scope, and
// the signature slots read out of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "text_source.h"
#include "vorn_text.h"

namespace vorn_py {

class Blob {
 public:
  Blob() = default;
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;
  ~Blob() { vorn_text_free(data_, size_); }

  // Out-parameters are written only on success, so a failed call leaves the
  // blob empty and the destructor's release a no-op.
  vorn_text_status make(const Utf8& text) {
    return vorn_text_fingerprint(text.data, text.size, &data_, &size_);
  }

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

  // The blob stores the slots little-endian, whatever the machine.
  void signature(std::uint64_t* out) const {
    const std::uint8_t* p = data_ + size_ - VORN_TEXT_SIGNATURE_LEN * 8;
    for (std::size_t i = 0; i < VORN_TEXT_SIGNATURE_LEN; ++i, p += 8) {
      std::uint64_t v = 0;
      for (int b = 7; b >= 0; --b) v = (v << 8) | p[b];
      out[i] = v;
    }
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vorn_py
