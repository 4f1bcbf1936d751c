// A growable array of trivially copyable values on the library allocator.
// The library builds with exceptions off, so the standard containers (whose
// allocation failure throws) are not used for anything that can grow with
// input.
#pragma once

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "allocator.h"
#include "checked.h"

namespace vorn {

template <class T>
class Vec {
  static_assert(std::is_trivially_copyable_v<T>);
  static constexpr std::size_t kAlign = alignof(T);

 public:
  Vec() noexcept = default;
  explicit Vec(std::size_t capacity) noexcept { reserve(capacity); }
  Vec(const Vec&) = delete;
  Vec& operator=(const Vec&) = delete;
  Vec(Vec&& o) noexcept : ptr_(o.ptr_), len_(o.len_), cap_(o.cap_) { o.reset_empty(); }
  Vec& operator=(Vec&& o) noexcept {
    if (this != &o) {
      free_storage();
      ptr_ = o.ptr_;
      len_ = o.len_;
      cap_ = o.cap_;
      o.reset_empty();
    }
    return *this;
  }
  ~Vec() { free_storage(); }

  T* data() noexcept { return ptr_; }
  const T* data() const noexcept { return ptr_; }
  std::size_t size() const noexcept { return len_; }
  std::size_t capacity() const noexcept { return cap_; }
  bool empty() const noexcept { return len_ == 0; }
  T& operator[](std::size_t i) noexcept { return ptr_[i]; }
  const T& operator[](std::size_t i) const noexcept { return ptr_[i]; }
  T* begin() noexcept { return ptr_; }
  T* end() noexcept { return ptr_ + len_; }
  const T* begin() const noexcept { return ptr_; }
  const T* end() const noexcept { return ptr_ + len_; }

  // Makes room for at least `n` elements in total.
  void reserve(std::size_t n) noexcept {
    if (n <= cap_) return;
    const std::size_t bytes = platform::checked_mul(n, sizeof(T));
    if (cap_ == 0) {
      ptr_ = static_cast<T*>(platform::allocate(bytes, kAlign));
    } else {
      ptr_ = static_cast<T*>(platform::reallocate(ptr_, cap_ * sizeof(T), bytes, kAlign));
    }
    cap_ = n;
  }

  void push_back(T v) noexcept {
    if (len_ == cap_) grow(len_ + 1);
    ptr_[len_++] = v;
  }

  void append(const T* src, std::size_t n) noexcept {
    if (n == 0) return;
    const std::size_t want = platform::checked_add(len_, n);
    if (want > cap_) grow(want);
    std::memcpy(ptr_ + len_, src, n * sizeof(T));
    len_ = want;
  }

  // Ensures room for `extra` more elements and returns where they go; the
  // caller then commits what it wrote with set_size().
  T* spare(std::size_t extra) noexcept {
    const std::size_t want = platform::checked_add(len_, extra);
    if (want > cap_) grow(want);
    return ptr_ + len_;
  }
  void set_size(std::size_t n) noexcept {
    VORN_CHECK(n <= cap_);
    len_ = n;
  }
  void clear() noexcept { len_ = 0; }

 private:
  void grow(std::size_t min_cap) noexcept {
    std::size_t next = cap_ < 8 ? 8 : platform::checked_add(cap_, cap_ / 2);
    reserve(next < min_cap ? min_cap : next);
  }
  void free_storage() noexcept {
    if (cap_ != 0) platform::release(ptr_, cap_ * sizeof(T), kAlign);
  }
  void reset_empty() noexcept {
    ptr_ = static_cast<T*>(platform::placeholder(kAlign));
    len_ = 0;
    cap_ = 0;
  }

  T* ptr_ = static_cast<T*>(platform::placeholder(kAlign));
  std::size_t len_ = 0;
  std::size_t cap_ = 0;
};

}  // namespace vorn
