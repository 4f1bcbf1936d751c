// Holds this build to the shared table of blob vectors made on Linux: same
// status, same blob length, same bytes (by SHA-256) for every input. Run by
// the Linux suite and, against the DLL, by the Windows suite under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "sha256.h"
#include "vorn_text.h"

namespace {

// The text of tests/data/blob_vectors.txt, built into the program so that it
// runs wherever the program runs.
const char kVectors[] =
#include "blob_vectors.inc"
    ;

struct Vector {
  std::string name;
  std::string input;
  int status = 0;
  std::string length;
  std::string digest;
};

std::string unhex(const std::string& hex) {
  if (hex == "-") return {};
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::vector<Vector> parse(const std::string& text) {
  std::vector<Vector> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Vector v;
    std::string input;
    fields >> v.name >> input >> v.status >> v.length >> v.digest;
    EXPECT_FALSE(fields.fail()) << "malformed line: " << line;
    v.input = unhex(input);
    out.push_back(v);
  }
  return out;
}

TEST(BlobVectors, EveryInputGivesTheRecordedStatusAndBlob) {
  const std::vector<Vector> vectors = parse(kVectors);
  ASSERT_GE(vectors.size(), 20u) << "the vector table is missing or truncated";
  for (const Vector& v : vectors) {
    std::uint8_t* blob = nullptr;
    std::size_t len = 0;
    const vorn_text_status status = vorn_text_fingerprint(
        reinterpret_cast<const std::uint8_t*>(v.input.data()), v.input.size(), &blob, &len);
    std::string length = "-";
    std::string digest = "-";
    if (status == VORN_TEXT_OK) {
      length = std::to_string(len);
      digest = vorn_test::sha256_hex(blob, len);
      vorn_text_free(blob, len);
    }
    EXPECT_EQ(status, v.status) << v.name;
    EXPECT_EQ(length, v.length) << v.name;
    EXPECT_EQ(digest, v.digest) << v.name;
  }
  if (HasFailure()) {
    ADD_FAILURE() << "If the change in blobs is intended, regenerate the table on Linux:\n"
                     "  cmake --build --preset default --target blob_vectors_gen &&\n"
                     "  build/default/tests/windows/blob_vectors_gen > tests/data/blob_vectors.txt";
  }
}

// The digest itself must be right, or the table would prove nothing.
TEST(BlobVectors, Sha256KnownAnswers) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vorn_test::sha256_hex(reinterpret_cast<const std::uint8_t*>(c.message.data()),
                                    c.message.size()),
              c.digest)
        << c.message.size() << "-byte message";
  }
}

}  // namespace
