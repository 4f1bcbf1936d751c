// The library's fingerprint as the tool handles it: the two counts and the
// signature, read out of the blob; optionally the blob itself.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorn_text.h"

namespace vorn::cli {

using Signature = std::array<std::uint64_t, VORN_TEXT_SIGNATURE_LEN>;

struct Fingerprint {
  std::uint32_t words = 0;     // low 32 bits, as the blob stores them
  std::uint32_t shingles = 0;  // low 32 bits, as the blob stores them
  Signature signature{};
};

// Why a text could not be fingerprinted, ready for an error message.
struct FingerprintError {
  std::string message;
};

// Fingerprints `text`. On success returns the fingerprint and, when
// `blob_out` is given, a copy of the blob bytes; on failure fills `error`.
std::optional<Fingerprint> fingerprint_text(std::string_view text, FingerprintError& error,
                                            std::vector<std::uint8_t>* blob_out = nullptr,
                                            std::string* canonical_out = nullptr);

// The same into `out`, whose signature is written where it lies rather than
// copied there: false (and `error` filled) when the text was refused.
bool fingerprint_text_into(std::string_view text, Fingerprint& out, FingerprintError& error,
                           std::vector<std::uint8_t>* blob_out = nullptr,
                           std::string* canonical_out = nullptr);

// Reads the counts and the signature out of blob bytes. Returns nullopt when
// the bytes cannot be a blob (too short, or the text part does not end with a
// line feed or is not UTF-8).
std::optional<Fingerprint> parse_blob(std::string_view bytes);

// 128 slots x 16 lower-case hex digits, each slot most significant digit first.
std::string signature_to_hex(const Signature& signature);
std::optional<Signature> signature_from_hex(std::string_view hex);

// The library's similarity estimate of two signatures.
double estimate_similarity(const Signature& a, const Signature& b);

// True when the text had no words: every slot holds the empty value.
bool is_empty_signature(const Signature& signature);

}  // namespace vorn::cli
