// Any byte string given to vorn_text_fingerprint yields a status or a blob,
// and every blob is checked against what can be said about it without the
// library's own code: the status agrees with an independent UTF-8 decoder,
// the layout and counts agree with an independent word split, the call is
// repeatable, trailing white space does not matter, and every minimum-pass
// kernel this CPU runs, and the plain oracle, give the signature the blob
// holds, both from a list of words and reading the text; all-ASCII input
// gives the blob the general path gives.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "minhash_oracle.h"
#include "reference/blob.h"
#include "reference/canonical.h"
#include "reference/kernels/min_pass.h"
#include "reference/minhash.h"
#include "reference/split_words.h"
#include "reference/utf8.h"
#include "utf8_oracle.h"
#include "vorn_text.h"

namespace {

using vorn_test::oracle::code_points;
using vorn_test::oracle::is_white_space;
using vorn_test::oracle::well_formed;

// The white-space characters of a text in order, with everything else left
// out: a text's word structure as far as the line feed and the gaps go.
std::vector<std::uint32_t> white_space_skeleton(const std::vector<std::uint32_t>& cps) {
  std::vector<std::uint32_t> out;
  for (const std::uint32_t cp : cps) {
    if (is_white_space(cp)) out.push_back(cp);
  }
  return out;
}

std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | p[k];
  return v;
}

constexpr std::size_t kOverhead = 8 + 8 * VORN_TEXT_SIGNATURE_LEN;

// Calls vorn_text_fingerprint, checks the out-parameter rules and returns the
// status and a copy of the blob.
std::vector<std::uint8_t> fingerprint(const std::uint8_t* p, std::size_t n, vorn_text_status* st) {
  auto* const kUntouched = reinterpret_cast<std::uint8_t*>(0x5A5A);
  std::uint8_t* blob = kUntouched;
  std::size_t len = 0xA5A5;
  *st = vorn_text_fingerprint(p, n, &blob, &len);
  FUZZ_CHECK(*st == VORN_TEXT_OK || *st == VORN_TEXT_INVALID_UTF8);
  if (*st != VORN_TEXT_OK) {
    FUZZ_CHECK(blob == kUntouched && len == 0xA5A5);
    return {};
  }
  FUZZ_CHECK(blob != kUntouched && blob != nullptr && len >= kOverhead + 1);
  std::vector<std::uint8_t> copy(blob, blob + len);
  vorn_text_free(blob, len);
  return copy;
}

// The blob's signature must be what each kernel computes from the words of
// the canonical text canonicalized once more.
void check_signature_per_kernel(std::string_view text, const std::uint8_t* slots) {
  const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());
  const vorn::Vec<std::uint8_t> again = vorn::canonicalize_text(t, text.size());
  const vorn::Vec<vorn::Word> words = vorn::collect_words(again.data(), again.size());
  std::vector<std::uint64_t> hashes(vorn::shingle_count(words.size()));
  vorn::shingle_hashes(words.data(), words.size(), hashes.data());

  for (const vorn::kernels::Kernel& k : vorn::kernels::KERNELS) {
    if (!k.supported()) continue;
    std::uint64_t sig[VORN_TEXT_SIGNATURE_LEN];
    for (auto& s : sig) s = ~std::uint64_t{0};
    k.min_pass(hashes.data(), hashes.size(), vorn::minhash_seeds(), sig);
    for (std::size_t i = 0; i < VORN_TEXT_SIGNATURE_LEN; ++i) {
      FUZZ_CHECK(sig[i] == load_le64(slots + 8 * i));
    }
    // The kernel again, finding the words in the text itself.
    for (auto& s : sig) s = ~std::uint64_t{0};
    FUZZ_CHECK(k.min_pass_text(again.data(), again.size(), vorn::minhash_seeds(), sig) ==
               words.size());
    for (std::size_t i = 0; i < VORN_TEXT_SIGNATURE_LEN; ++i) {
      FUZZ_CHECK(sig[i] == load_le64(slots + 8 * i));
    }
  }

  // And what the plain oracle computes from its own split of that text.
  const std::string again_string(reinterpret_cast<const char*>(again.data()), again.size());
  const std::vector<std::uint64_t> want =
      vorn_test::oracle::signature(vorn_test::oracle::split_words(again_string));
  for (std::size_t i = 0; i < VORN_TEXT_SIGNATURE_LEN; ++i) {
    FUZZ_CHECK(want[i] == load_le64(slots + 8 * i));
  }

  // The second pass may change bytes inside words, never the white space.
  const std::string_view again_text(reinterpret_cast<const char*>(again.data()), again.size());
  FUZZ_CHECK(white_space_skeleton(code_points(again_text)) ==
             white_space_skeleton(code_points(text)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // Argument tests come before the bytes are looked at.
  std::uint8_t* blob = nullptr;
  std::size_t len = 0;
  FUZZ_CHECK(vorn_text_fingerprint(data, size, nullptr, &len) == VORN_TEXT_INVALID_ARGUMENT);
  FUZZ_CHECK(vorn_text_fingerprint(data, size, &blob, nullptr) == VORN_TEXT_INVALID_ARGUMENT);
  if (size != 0) {
    FUZZ_CHECK(vorn_text_fingerprint(nullptr, size, &blob, &len) == VORN_TEXT_INVALID_ARGUMENT);
  }

  vorn_text_status st;
  const std::vector<std::uint8_t> b = fingerprint(data, size, &st);
  FUZZ_CHECK((st == VORN_TEXT_INVALID_UTF8) == !well_formed(input));
  if (st != VORN_TEXT_OK) return 0;

  // Layout: header, canonical text, 1024 signature bytes.
  const std::size_t l = b.size() - kOverhead;
  const std::string_view text(reinterpret_cast<const char*>(b.data() + 8), l);
  FUZZ_CHECK(well_formed(text));
  const std::vector<std::uint32_t> cps = code_points(text);
  FUZZ_CHECK(!cps.empty() && cps.back() == 0x0A);
  FUZZ_CHECK(cps.size() == 1 || !is_white_space(cps[cps.size() - 2]));

  const std::uint64_t words = vorn_test::oracle::split_words(std::string(text)).size();
  const std::uint64_t shingles = vorn_test::oracle::shingle_count(words);
  FUZZ_CHECK(load_be32(b.data()) == static_cast<std::uint32_t>(words));
  FUZZ_CHECK(load_be32(b.data() + 4) == static_cast<std::uint32_t>(shingles));

  // Lowercasing the canonical text again changes nothing.
  {
    const vorn::Vec<std::uint8_t> lower =
        vorn::lowercase_full(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    FUZZ_CHECK(lower.size() == l && std::memcmp(lower.data(), text.data(), l) == 0);
  }

  check_signature_per_kernel(text, b.data() + 8 + l);

  // All-ASCII input takes its own way to the blob; the general way must give
  // the same bytes.
  if (size > 0 && vorn::classify_utf8(data, size) == vorn::Utf8Text::ascii) {
    const vorn::Blob general = vorn::build_fingerprint_blob(data, size, false);
    FUZZ_CHECK(general.len == b.size() && std::memcmp(general.data, b.data(), b.size()) == 0);
    vorn_text_free(general.data, general.len);
  }

  // The same call again gives the same bytes; so does the input with
  // trailing white space added, and the empty input through a null pointer.
  vorn_text_status st2;
  FUZZ_CHECK(fingerprint(data, size, &st2) == b && st2 == VORN_TEXT_OK);
  std::string padded(input);
  padded += " \t\xE3\x80\x80\n";
  FUZZ_CHECK(
      fingerprint(reinterpret_cast<const std::uint8_t*>(padded.data()), padded.size(), &st2) == b);
  if (size == 0) FUZZ_CHECK(fingerprint(nullptr, 0, &st2) == b);
  return 0;
}
