// The index reader and writer of vorn-text on arbitrary files: the input is
// written to disk as an index file and goes through open, queries, a scan,
// the consistency check, then an add with --replace that repeats an id in a
// batch, a remove, and an upgrade to the current format (or a merge of its
// runs). Every outcome is an IndexError or an answer; and a
// file that passed the consistency check still passes it after the writes.
#include <unistd.h>
#include <vorn/neardup.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "check.h"
#include "index_writer.h"

namespace {

namespace fs = std::filesystem;
using vorn::cli::BackgroundAdder;
using vorn::neardup::Fingerprint;
using vorn::neardup::IndexedDocument;
using vorn::neardup::IndexError;
using vorn::neardup::IndexStore;
using vorn::neardup::Signature;

const std::string& folder() {
  static const std::string path = [] {
    std::string pattern = (fs::temp_directory_path() / "vorn-index-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }();
  return path;
}

void remove_files(const std::string& path) {
  std::error_code ec;
  for (const char* ext : {"", "-wal", "-shm", "-journal"}) fs::remove(path + ext, ec);
}

// A signature from a small seed: few distinct slot values, so that band keys
// repeat between the fingerprints made here and those of the file's seeds.
Fingerprint made(std::uint64_t seed) {
  Fingerprint f;
  f.words = 10;
  f.shingles = 8;
  for (std::size_t i = 0; i < f.signature.size(); ++i) {
    std::uint64_t x = (seed + 1) * 0x9E3779B97F4A7C15ULL + i * (seed % 3);
    x ^= x >> 29;
    f.signature[i] = x % 5;
  }
  return f;
}

std::string consistency(IndexStore& store) {
  try {
    return store.check_consistency();
  } catch (const IndexError& e) {
    return e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = folder() + "/f.idx";
  remove_files(path);
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
  }
  bool sound = false;
  try {
    IndexStore store(path, false);
    std::size_t seen = 0;
    store.scan([&](const IndexedDocument& d) {
      ++seen;
      store.candidates(d.fingerprint.signature, [](const IndexedDocument&) {});
    });
    for (std::uint64_t seed = 0; seed < 3; ++seed) {
      store.candidates(made(seed).signature,
                       [](const IndexedDocument& d) { FUZZ_CHECK(d.doc != 0); });
    }
    (void)store.stats();
    sound = consistency(store).empty();
    FUZZ_CHECK(!sound || store.count() == seen);
  } catch (const IndexError&) {
  }
  try {
    IndexStore store(path, true);
    {
      BackgroundAdder adder(store, 2, true, store.count());
      adder.add("x", made(0));
      adder.add("x", made(1));
      adder.add("y", made(1));
      adder.add("x", made(2));
      adder.add("z", made(3));
      adder.finish();
    }
    store.begin();
    store.remove("z");
    store.insert("w", made(4));
    store.commit();
    if (sound) {
      const std::string after = consistency(store);
      if (!after.empty()) std::fprintf(stderr, "after writing: %s\n", after.c_str());
      FUZZ_CHECK(after.empty());
    }
    // Format 1 rewritten, or format 2's runs merged: as sound as before.
    (void)(store.upgrade() || store.merge_all_runs());
    if (sound) FUZZ_CHECK(consistency(store).empty());
  } catch (const IndexError&) {
  }
  remove_files(path);
  return 0;
}
