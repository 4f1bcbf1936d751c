#include "decode.h"

#include <cstdint>

#include "json.h"  // append_utf8

namespace vorn::cli {

namespace {

// Windows-1252 at 80..9F. The five bytes it leaves undefined stand for the
// control of the same value, as browsers read them, so that every byte
// decodes and none is lost.
constexpr std::uint16_t CP1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

void replace_ill_formed(std::string_view in, std::string& out) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  std::size_t i = 0;
  while (i < in.size()) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The length of the sequence this byte starts, and the range its second
    // byte must fall in (Unicode's table of well-formed UTF-8).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    std::size_t end = i + 1;  // past the longest well-formed start
    if (length != 0 && end < in.size() && byte(end) >= low && byte(end) <= high) {
      ++end;
      while (end < i + length && end < in.size() && byte(end) >= 0x80 && byte(end) <= 0xBF) ++end;
    }
    if (length != 0 && end == i + length) {
      out.append(in.substr(i, length));
    } else {
      out += REPLACEMENT;
    }
    i = end;
  }
}

}  // namespace

std::string_view decoding_name(Decoding decoding) {
  switch (decoding) {
    case Decoding::latin1:
      return "latin1";
    case Decoding::cp1252:
      return "cp1252";
    case Decoding::replace:
      return "replace";
    default:
      return "";
  }
}

Decoding decoding_from_name(std::string_view name) {
  for (const Decoding d : {Decoding::latin1, Decoding::cp1252, Decoding::replace}) {
    if (decoding_name(d) == name) return d;
  }
  return Decoding::none;
}

void decode_to_utf8(std::string_view in, Decoding decoding, std::string& out) {
  out.clear();
  if (decoding == Decoding::replace) {
    out.reserve(in.size());
    replace_ill_formed(in, out);
    return;
  }
  out.reserve(in.size() + in.size() / 4);
  for (const char c : in) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else if (decoding == Decoding::cp1252 && b < 0xA0) {
      append_utf8(out, CP1252_HIGH[b - 0x80]);
    } else {
      append_utf8(out, b);
    }
  }
}

}  // namespace vorn::cli
