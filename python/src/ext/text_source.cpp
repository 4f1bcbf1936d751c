/*
 * Turns Python str and bytes objects into UTF-8 in two steps. text_ref runs under the GIL and
 * records where an object's characters are and how wide each one is. to_utf8 reads that record
 * later without touching Python. Bytes objects and ASCII strs get width 0 and are read in place;
 * any other str gets width 1, 2 or 4 and is encoded into the caller's buffer.
 */
#include "text_source.h"

namespace vorn_py {

bool text_ref(PyObject* obj, TextRef& out) {
  if (PyBytes_Check(obj)) {
    // Bytes are taken as UTF-8 as they are, without checking them here.
    out = {PyBytes_AS_STRING(obj), static_cast<std::size_t>(PyBytes_GET_SIZE(obj)), 0};
    return true;
  }
  if (!PyUnicode_Check(obj)) return false;
#if PY_VERSION_HEX < 0x030C0000
  // Strings made by the old wide-character API are laid out on first use.
  if (PyUnicode_READY(obj) != 0) {
    PyErr_Clear();
    return false;
  }
#endif
  const auto length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(obj));
  const void* data = PyUnicode_DATA(obj);
  // The compact storage of an ASCII str is already valid UTF-8. A kind-1 str holding é stores
  // 0xE9, which is not UTF-8, so it takes width 1 and is encoded.
  if (PyUnicode_IS_ASCII(obj)) {
    out = {data, length, 0};
  } else {
    out = {data, length, static_cast<int>(PyUnicode_KIND(obj))};
  }
  return true;
}

namespace {

template <typename Unit>
bool encode(const Unit* units, std::size_t length, std::string& buffer, std::size_t& bad_index) {
  // Worst case for each unit: a 1-byte unit needs at most 2 bytes, a 2-byte unit 3 and a 4-byte
  // unit 4. For example, 10 UCS2 units reserve 30 bytes, and the buffer is trimmed to the real
  // length at the end.
  buffer.resize(length * (sizeof(Unit) == 1 ? 2 : sizeof(Unit) == 2 ? 3 : 4));
  auto* out = reinterpret_cast<unsigned char*>(buffer.data());
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint32_t c = units[i];
    if (c < 0x80) {
      *out++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
      *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // A lone surrogate can only come from 2- or 4-byte units, because UCS1 stops at 0xFF.
      if (c >= 0xD800 && c <= 0xDFFF) {
        bad_index = i;
        return false;
      }
      *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
      *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
      *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  buffer.resize(static_cast<std::size_t>(out - reinterpret_cast<unsigned char*>(buffer.data())));
  return true;
}

}  // namespace

bool to_utf8(const TextRef& text, std::string& buffer, Utf8& out, std::size_t& bad_index) {
  bool ok = true;
  switch (text.width) {
    case 0:
      // No copy is made, so `out` stays valid only while the Python object is alive.
      out = {static_cast<const std::uint8_t*>(text.data), text.length};
      return true;
    case 1:
      ok = encode(static_cast<const Py_UCS1*>(text.data), text.length, buffer, bad_index);
      break;
    case 2:
      ok = encode(static_cast<const Py_UCS2*>(text.data), text.length, buffer, bad_index);
      break;
    // Width 4.
    default:
      ok = encode(static_cast<const Py_UCS4*>(text.data), text.length, buffer, bad_index);
      break;
  }
  // `out` is left untouched when encoding fails.
  if (ok) out = {reinterpret_cast<const std::uint8_t*>(buffer.data()), buffer.size()};
  return ok;
}

}  // namespace vorn_py
