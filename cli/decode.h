// Texts in another encoding than UTF-8, turned into UTF-8 on request
// (--decode) rather than refused.
#pragma once

#include <string>
#include <string_view>

namespace vorn::cli {

enum class Decoding {
  none,     // not well-formed UTF-8 is refused
  latin1,   // every byte is the code point of its value (ISO 8859-1)
  cp1252,   // Windows-1252: latin1 with printable characters at 80..9F
  replace,  // UTF-8 kept; each ill-formed part of it becomes U+FFFD
};

// "latin1", "cp1252", "replace"; empty for none.
std::string_view decoding_name(Decoding decoding);

// The decoding --decode names ("latin1", "cp1252" or "replace"), or none.
Decoding decoding_from_name(std::string_view name);

// `in` as UTF-8 into `out` (replaced). With replace, each maximal part of an
// ill-formed sequence (as Unicode recommends, and as browsers count them)
// becomes one U+FFFD.
void decode_to_utf8(std::string_view in, Decoding decoding, std::string& out);

}  // namespace vorn::cli
