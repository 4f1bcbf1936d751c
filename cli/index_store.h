// The near-duplicate index file: one SQLite database holding the signatures
// of the indexed documents and their band keys. docs/index.md describes the
// layout; anything that reads the file with SQLite sees the same tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"
#include "input_file.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vorn::cli {

// What the index was built for: candidates come from `banding`, and a match
// is a pair at or above `threshold`.
struct IndexSettings {
  double threshold = 0.8;
  Banding banding;
};

// The file is missing, foreign, damaged, of other settings, or SQLite failed;
// the message names the file and says which.
class IndexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One indexed document. `doc` is the row number the band keys refer to.
struct IndexedDocument {
  std::int64_t doc = 0;
  std::string id;
  Fingerprint fingerprint;
};

// One row of band_keys. Written in this order, neighbouring keys land on the
// same pages.
struct BandKey {
  std::uint32_t band;
  std::int64_t key;  // the band key's 64 bits, as SQLite holds them
  std::int64_t doc;
  auto operator<=>(const BandKey&) const = default;
};

// The band keys of `signature` under `banding`, for document `doc`.
void append_band_keys(const Signature& signature, const Banding& banding, std::int64_t doc,
                      std::vector<BandKey>& out);

struct IndexStats {
  std::uint64_t documents = 0;
  std::uint64_t band_keys = 0;
  std::uint64_t page_size = 0;
  std::uint64_t pages = 0;
  std::uint64_t free_pages = 0;
  std::uint64_t file_bytes = 0;  // the database file
  std::uint64_t wal_bytes = 0;   // its write-ahead log, not yet copied back
};

// Prepared statements finalised on scope exit.
struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const;
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

class IndexStore {
 public:
  static constexpr std::int64_t FORMAT_VERSION = 1;

  // Creates a new index at `path`; an existing file is an error. The file
  // appears complete or not at all.
  static void create(const std::string& path, const IndexSettings& settings);

  // Opens an index made by create(). The header is checked before SQLite
  // touches the file, so a foreign file is never changed. Through a symbolic
  // link, the file it names is the index, and its -wal and -shm go beside
  // that file, as for any other SQLite program opening the link.
  IndexStore(const std::string& path, bool writable);
  ~IndexStore();
  IndexStore(const IndexStore&) = delete;
  IndexStore& operator=(const IndexStore&) = delete;

  const std::string& path() const { return path_; }
  const IndexSettings& settings() const { return settings_; }
  // The index file and its -wal and -shm where they exist, so that no output
  // of a command replaces them.
  const std::vector<FileIdentity>& files() const { return files_; }

  // An error unless the settings asked (those given) are the ones the index
  // was built with.
  void require_settings(std::optional<double> threshold, std::optional<Banding> banding) const;

  // Writes go inside a transaction; a killed process leaves none of it.
  void begin();
  void commit();
  void rollback();

  std::optional<std::int64_t> find(std::string_view id);
  // Adds a document unless its id is indexed already (then nullopt). Its
  // band keys are written by the next commit, remove or lookup, in the same
  // transaction.
  std::optional<std::int64_t> insert(std::string_view id, const Fingerprint& fingerprint);
  // The same without the band keys, which the caller then writes with
  // write_keys() in the same transaction.
  std::optional<std::int64_t> insert_row(std::string_view id, const Fingerprint& fingerprint);
  // Writes rows of band_keys in the order given: sorted is fastest.
  void write_keys(const std::vector<BandKey>& keys);
  // Removes the document and its band keys; false when it is not indexed.
  bool remove(std::string_view id);

  // Calls `visit` for every indexed document sharing at least one band key
  // with `signature`, by ascending row number, all read in one read
  // transaction.
  void candidates(const Signature& signature,
                  const std::function<void(const IndexedDocument&)>& visit);
  IndexedDocument document(std::int64_t doc);
  // Calls `visit` for every indexed document in row order.
  void scan(const std::function<void(const IndexedDocument&)>& visit);

  std::uint64_t count();
  // The highest row number in use (0 when empty); rows added later are higher.
  std::int64_t last_doc();
  IndexStats stats();
  // SQLite's own consistency check, then the index's: every document has
  // exactly one band key per band, the one its signature gives, and every
  // band key names a document. Empty when sound, else what is wrong.
  std::string check_consistency();

 private:
  // Check: read-only, to look at a file before anything may write to it.
  enum class Access { Check, Read, Write };
  void connect(Access access);
  void check_schema();
  void disconnect();
  sqlite3_stmt* prepare(Statement& slot, const char* sql);
  [[noreturn]] void fail(std::string_view what) const;
  void check(int rc, std::string_view what) const;
  void read_settings();
  void flush_keys();
  void read_row(std::int64_t doc, IndexedDocument& d);

  std::string path_;  // as given, for messages
  std::string file_;  // the file itself, symbolic links resolved
  std::vector<FileIdentity> files_;
  // Whether this process may write the file and create files beside it.
  bool may_write_ = false;
  sqlite3* db_ = nullptr;
  IndexSettings settings_;
  // Band keys of the documents inserted since the last flush, written sorted
  // at commit.
  std::vector<BandKey> pending_keys_;
  static constexpr std::size_t KEYS_PER_STATEMENT = 64;
  Statement find_, insert_doc_, insert_key_, insert_keys_, delete_doc_, delete_key_, lookup_,
      fetch_, scan_;
  Statement begin_, begin_read_, commit_, rollback_;
  // Reused by every lookup.
  std::vector<std::int64_t> found_;
  IndexedDocument candidate_;
};

}  // namespace vorn::cli
