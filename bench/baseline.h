// The fingerprint written the obvious way, as the yardstick for the library:
// the plain oracle of tests/support/minhash_oracle.h over the library's
// canonical text. It shares only the Unicode steps (NFC and lowercasing) with
// the library and must give the same blob.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

std::vector<std::uint8_t> baseline_fingerprint(const std::string& text);

}  // namespace bench
