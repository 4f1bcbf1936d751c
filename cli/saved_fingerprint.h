// Fingerprints saved by "vorn-text fingerprint", read back and checked whole:
// a cut, padded or edited one is refused, never read as something else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine.h"

namespace vorn::cli {

// A blob from "fingerprint --blob": at least 1033 bytes, its text well-formed
// UTF-8 ending in a line feed, and its counts and signature the ones the
// library computes from that text. Otherwise nullopt, with the reason in
// `why`.
std::optional<Fingerprint> check_blob(std::string_view bytes, std::string& why);

// One JSON line from "fingerprint": an object with "path" or "id" (a string),
// "words" and "shingles" (whole numbers below 2^32 that agree with each
// other), "signature" (2048 hex digits; all slots empty exactly when there
// are no words) and optionally "canonical" (whose fingerprint must be the
// line's), and nothing else. A byte-order mark before it is allowed.
// Returns the name and the fingerprint, or nullopt with the reason in `why`.
std::optional<std::pair<std::string, Fingerprint>> parse_fingerprint_line(std::string_view line,
                                                                          std::string& why);

}  // namespace vorn::cli
