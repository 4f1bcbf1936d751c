// SHA-256 of a byte string, as lower-case hex: the digest that the shared
// table of blob vectors records for each blob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn_test {

std::string sha256_hex(const std::uint8_t* data, std::size_t len);

}  // namespace vorn_test
