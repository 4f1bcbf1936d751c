// Python text as the library reads it: str and bytes objects are looked at
// under the GIL (which kind of object, where its characters are) and turned
// into UTF-8 later, on any thread, while a reference keeps them alive. A str
// of ASCII characters and a bytes object are read where they are; any other
// str is encoded into a buffer the caller owns and reuses.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn_py {

struct TextRef {
  const void* data = nullptr;
  std::size_t length = 0;  // in code units of `width` bytes
  int width = 0;           // 0: UTF-8 already (bytes, ASCII str); 1, 2, 4: str code units
};

// Needs the GIL. Returns false when `obj` is neither str nor bytes.
bool text_ref(PyObject* obj, TextRef& out);

struct Utf8 {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Needs no GIL. Writes the UTF-8 form of `text` to `out`, using `buffer` when
// it must be encoded. A str holding an unpaired surrogate has no UTF-8 form:
// returns false with the surrogate's index in characters in `bad_index`.
bool to_utf8(const TextRef& text, std::string& buffer, Utf8& out, std::size_t& bad_index);

}  // namespace vorn_py
