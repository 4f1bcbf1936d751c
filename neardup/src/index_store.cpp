// The index file: its schema, and every statement that reads or writes it.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorn/neardup.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <unordered_map>

#include "banding.h"
#include "key_chunks.h"

namespace vorn::neardup {

namespace fs = std::filesystem;

namespace {

// "vorn" in the database header's application id field, which SQLite leaves
// alone: a file without it is not ours and is never opened by SQLite here.
constexpr std::uint32_t APPLICATION_ID = 0x766F726E;
constexpr const char* FORMAT_NAME = "vorn-text index";
constexpr std::size_t SIGNATURE_BYTES = 8 * VORN_TEXT_SIGNATURE_LEN;
constexpr const char* SQLITE_MAGIC = "SQLite format 3";  // and its NUL: 16 bytes

// The tables, as sqlite_schema holds them.
constexpr const char* META_TABLE =
    "CREATE TABLE meta(name TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID";
constexpr const char* DOCUMENTS_TABLE = R"(CREATE TABLE documents(
  doc INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  words INTEGER NOT NULL,
  shingles INTEGER NOT NULL,
  signature BLOB NOT NULL))";
constexpr const char* BAND_KEYS_TABLE = R"(CREATE TABLE band_keys(
  band INTEGER NOT NULL,
  key INTEGER NOT NULL,
  doc INTEGER NOT NULL,
  PRIMARY KEY(band, key, doc)) WITHOUT ROWID)";
// Format 2: the band keys as sorted runs, written once and merged now and
// then (key_chunks.h), so that a commit writes new pages only instead of
// rewriting pages all over one large tree of random keys.
constexpr const char* RUNS_TABLE =
    "CREATE TABLE runs(run INTEGER PRIMARY KEY, keys INTEGER NOT NULL)";
// Chunks are kilobytes: in a rowid table, found through a separate index of
// their small keys. (A WITHOUT ROWID table keeps whole rows in its interior
// pages too, which makes every search wade through chunks.)
constexpr const char* KEY_CHUNKS_TABLE = R"(CREATE TABLE key_chunks(
  chunk INTEGER PRIMARY KEY,
  run INTEGER NOT NULL,
  band INTEGER NOT NULL,
  first INTEGER NOT NULL,
  entries BLOB NOT NULL))";
constexpr const char* KEY_CHUNKS_INDEX =
    "CREATE INDEX key_chunks_start ON key_chunks(run, band, first)";
// The index SQLite makes for documents.id UNIQUE; it has no SQL text.
constexpr const char* ID_INDEX = "sqlite_autoindex_documents_1";

// Runs whose key counts are within a factor of the merge width are merged
// once there are that many of them: a key is rewritten about
// log4(commits) times, and a lookup visits at most three runs per such size
// class. An add that will merge everything at its end anyway merges sixteen
// at a time meanwhile: each key is rewritten half as often, for lookups of
// up to fifteen runs a class while it lasts.
constexpr std::size_t MERGE_WIDTH = 4;
constexpr std::size_t BULK_MERGE_WIDTH = 16;

// Documents rows are ~1.1 KB; 8 KiB pages hold seven of them with less slack
// than 4 KiB pages hold three (docs/index.md has the measurements).
std::string schema_script() {
  return std::string(R"(
PRAGMA page_size = 8192;
PRAGMA auto_vacuum = INCREMENTAL;
PRAGMA application_id = 1987015278;
PRAGMA user_version = 2;
PRAGMA journal_mode = WAL;
BEGIN;
)") + META_TABLE +
         ";\n" + DOCUMENTS_TABLE + ";\n" + RUNS_TABLE + ";\n" + KEY_CHUNKS_TABLE + ";\n" +
         KEY_CHUNKS_INDEX + ";\n";
}

// The size class of a run of `keys` keys.
int run_level(std::int64_t keys, std::size_t width) {
  int level = 0;
  for (; keys >= static_cast<std::int64_t>(width); keys /= static_cast<std::int64_t>(width)) {
    ++level;
  }
  return level;
}

// SQL text with every run of white space one space, so that a file made by
// another program that lays the statements out otherwise is still ours.
std::string squeeze(std::string_view sql) {
  std::string out;
  bool space = false;
  for (const char c : sql) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

// Slots are stored little-endian: on such a machine, the bytes as they are.
void encode_signature(const Signature& sig, unsigned char* out) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, sig.data(), SIGNATURE_BYTES);
    return;
  }
  for (std::size_t i = 0; i < sig.size(); ++i) {
    for (int b = 0; b < 8; ++b) out[8 * i + b] = static_cast<unsigned char>(sig[i] >> (8 * b));
  }
}

Signature decode_signature(const unsigned char* in) {
  Signature sig{};
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(sig.data(), in, SIGNATURE_BYTES);
    return sig;
  }
  for (std::size_t i = 0; i < sig.size(); ++i) {
    std::uint64_t v = 0;
    for (int b = 7; b >= 0; --b) v = (v << 8) | in[8 * i + b];
    sig[i] = v;
  }
  return sig;
}

// The shortest text that reads back as `value`, as the tool prints numbers.
std::string format_double(double value) {
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, result.ptr);
}

std::string describe(const IndexSettings& s) {
  return "threshold " + format_double(s.threshold) + ", " + std::to_string(s.banding.bands) +
         " bands of " + std::to_string(s.banding.rows) + " rows";
}

// Refuses anything but an SQLite database carrying our application id,
// reading only the 100-byte header of `file` (`shown` in messages). Nothing
// but a regular file is opened, and that without waiting: a FIFO or a device
// put in the file's place between the two looks is refused by fstat(), and
// a file that reports fewer bytes than a header (as /proc's do) is never
// read at all.
FileIdentity check_header(const std::string& shown, const std::string& file) {
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      throw IndexError(shown + ": no such index (make one with 'vorn-text index create')");
    }
    throw IndexError(shown + ": cannot open: " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw IndexError(shown + ": not a file");
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw IndexError(shown + ": cannot read: " + std::strerror(errno));
  unsigned char header[100];
  ssize_t got = -1;
  int err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(sizeof header)) {
    got = 0;
    while (got < static_cast<ssize_t>(sizeof header)) {
      const ssize_t n =
          ::pread(fd, header + got, sizeof header - static_cast<std::size_t>(got), got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) err = errno;
      if (n <= 0) break;
      got += n;
    }
  }
  ::close(fd);
  if (err != 0) throw IndexError(shown + ": cannot read: " + std::strerror(err));
  if (!S_ISREG(st.st_mode)) throw IndexError(shown + ": not a file");
  if (got < static_cast<ssize_t>(sizeof header)) {
    throw IndexError(shown + ": not a vorn-text index (too short to be an SQLite database)");
  }
  if (std::memcmp(header, SQLITE_MAGIC, 16) != 0) {
    throw IndexError(shown + ": not a vorn-text index (not an SQLite database)");
  }
  const std::uint32_t app = (std::uint32_t{header[68]} << 24) | (std::uint32_t{header[69]} << 16) |
                            (std::uint32_t{header[70]} << 8) | std::uint32_t{header[71]};
  if (app != APPLICATION_ID) {
    throw IndexError(shown + ": an SQLite database, but not a vorn-text index");
  }
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
}

// The identity of `file` when it exists, not following a symbolic link.
std::optional<FileIdentity> identity_at(const std::string& file) {
  struct stat st;
  if (::lstat(file.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                      true};
}

// `file` as an SQLite URI naming exactly that file. SQLite takes a name
// starting with "file:" as a URI when the library was built so (Debian's
// is), whatever the caller asks; so every name goes as a URI, every byte
// but the unreserved ones percent-encoded, and nothing in a name can pick a
// VFS, a mode or another file.
std::string file_uri(const std::string& file, bool immutable) {
  const std::string absolute = fs::absolute(file).string();
  std::string uri = "file://";
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (const char ch : absolute) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += ch;
    } else {
      uri += '%';
      uri += HEX[c >> 4];
      uri += HEX[c & 15];
    }
  }
  // immutable: SQLite reads the file as it is, takes no locks and creates
  // no -wal or -shm beside it.
  if (immutable) uri += "?immutable=1";
  return uri;
}

// Whether this process may change `file` and create files in its folder,
// which a WAL database needs of every connection that may write.
bool may_write_file(const std::string& file) {
  const fs::path folder = fs::path(file).parent_path();
  return ::access(file.c_str(), W_OK) == 0 &&
         ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0;
}

// A name beside `path` for building a file that then appears in one step.
std::string temporary_beside(const std::string& path) {
  std::random_device rd;
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%08x", static_cast<long>(getpid()), rd());
  return path + suffix;
}

// Temporaries of `path` left by a create that was killed: named as
// temporary_beside() names them, by a process that is gone.
void remove_stale_temporaries(const std::string& path) {
  const fs::path target(path);
  const std::string prefix = target.filename().string() + ".tmp-";
  std::error_code ec;
  fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(),
                            ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // PID-XXXXXXXX, then nothing or one of SQLite's own suffixes.
    const char* p = name.c_str() + prefix.size();
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(p, &end, 10);
    if (end == p || *end != '-' || errno != 0 || pid <= 0) continue;
    const std::string rest = end + 1;
    if (rest.size() < 8 || rest.find_first_not_of("0123456789abcdef") < 8) continue;
    const std::string suffix = rest.substr(8);
    if (suffix != "" && suffix != "-wal" && suffix != "-shm" && suffix != "-journal") continue;
    if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

void remove_database_files(const std::string& path) {
  std::error_code ec;
  for (const char* ext : {"", "-wal", "-shm", "-journal"}) fs::remove(path + ext, ec);
}

}  // namespace

void IndexStore::StatementDeleter::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

void IndexStore::create(const std::string& path, const IndexSettings& settings) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(path, ec))) throw IndexError(path + ": already exists");
  remove_stale_temporaries(path);
  const std::string temp = temporary_beside(path);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(
      file_uri(temp, false).c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXCLUSIVE | SQLITE_OPEN_URI,
      nullptr);
  std::string error;
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, schema_script().c_str(), nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "INSERT INTO meta VALUES(?1, ?2)", -1, &stmt, nullptr);
    auto put = [&](const char* name, auto value) {
      if (rc != SQLITE_OK) return;
      sqlite3_bind_text(stmt, 1, name, -1, SQLITE_STATIC);
      if constexpr (std::is_same_v<decltype(value), double>) {
        sqlite3_bind_double(stmt, 2, value);
      } else if constexpr (std::is_same_v<decltype(value), const char*>) {
        sqlite3_bind_text(stmt, 2, value, -1, SQLITE_STATIC);
      } else {
        sqlite3_bind_int64(stmt, 2, value);
      }
      rc = sqlite3_step(stmt) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
      sqlite3_reset(stmt);
    };
    put("format", FORMAT_NAME);
    put("format_version", FORMAT_VERSION);
    put("bands", std::int64_t{settings.banding.bands});
    put("rows", std::int64_t{settings.banding.rows});
    put("threshold", settings.threshold);
    sqlite3_finalize(stmt);
  }
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) error = db ? sqlite3_errmsg(db) : "out of memory";
  if (sqlite3_close(db) != SQLITE_OK && error.empty()) error = "cannot close the new file";
  if (error.empty() && link(temp.c_str(), path.c_str()) != 0) {
    error = errno == EEXIST ? "already exists" : std::strerror(errno);
  }
  remove_database_files(temp);
  if (!error.empty()) throw IndexError(path + ": cannot create: " + error);
}

IndexStore::IndexStore(const std::string& path, IndexAccess access) : path_(path) {
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
    throw IndexError(path + ": no such index (make one with 'vorn-text index create')");
  }
  if (ec) throw IndexError(path + ": cannot open: " + ec.message());
  file_ = real.string();
  files_.push_back(check_header(path_, file_));
  may_write_ = may_write_file(file_);
  writable_ =
      access == IndexAccess::write || (access == IndexAccess::write_if_allowed && may_write_);
  if (writable_ && !may_write_) {
    throw IndexError(path_ + ": cannot write: the index or its folder is read-only");
  }
  // A writer first looks with a reader's eyes: closing a writable connection
  // may copy a log back into the file, which must not happen to a file that
  // then turns out not to be a usable index.
  connect(Access::Check);
  disconnect();
  // Readers too open the file for writing where the system lets them, and
  // then write nothing (query_only): only then does the last connection to
  // close remove the -wal and -shm files SQLite makes beside the index, so
  // that a query leaves no file behind.
  connect(writable_ ? Access::Write : Access::Read);
  for (const char* ext : {"-wal", "-shm"}) {
    if (const auto id = identity_at(file_ + ext)) files_.push_back(*id);
  }
}

IndexStore::~IndexStore() { disconnect(); }

void IndexStore::disconnect() {
  for (Statement* s :
       {&find_,     &insert_doc_, &insert_key_,     &insert_keys_, &delete_doc_, &delete_key_,
        &lookup_,   &fetch_,      &scan_,           &begin_,       &begin_read_, &commit_,
        &rollback_, &runs_,       &chunk_at_,       &chunk_put_,   &chunk_drop_, &run_put_,
        &run_keys_, &run_drop_,   &run_chunks_drop_}) {
    s->reset();
  }
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
  db_ = nullptr;
}

void IndexStore::connect(Access access) {
  const bool writable = access == Access::Write;
  // Without a log beside it, the file alone is the whole index, and a
  // connection that cannot write reads it as immutable: no locks, no -wal or
  // -shm created (which such a connection could not remove again). With a
  // log, a writer is at work or was killed, and SQLite must read the log too.
  const bool logged = identity_at(file_ + "-wal").has_value();
  const bool read_only = access == Access::Check || (access == Access::Read && !may_write_);
  const bool immutable = read_only && !logged;
  const int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_URI;
  if (sqlite3_open_v2(file_uri(file_, immutable).c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
    disconnect();
    throw IndexError(path_ + ": cannot open: " + why);
  }
  try {
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 10000);
    // The file is outside input: none of its schema may run code of its own.
    int defensive = 0;
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, &defensive);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &defensive);
    // No memory mapping: a file cut short while it is read must give an
    // error, not SIGBUS.
    check(sqlite3_exec(db_,
                       "PRAGMA synchronous = NORMAL; PRAGMA cache_size = -65536;"
                       "PRAGMA mmap_size = 0;"
                       "PRAGMA foreign_keys = OFF;",
                       nullptr, nullptr, nullptr),
          "cannot set up");
    if (!writable) check(sqlite3_exec(db_, "PRAGMA query_only = 1", nullptr, nullptr, nullptr), "");
    check_schema();
    read_settings();
    prepare(find_, "SELECT doc FROM documents WHERE id = ?1");
    prepare(fetch_, "SELECT id, words, shingles, signature FROM documents WHERE doc = ?1");
    prepare(scan_, "SELECT doc, id, words, shingles, signature FROM documents ORDER BY doc");
    if (version_ == 1) {
      // The bands are written into the statement and the keys bound: one
      // search of the primary key per band, and no temporary table (the
      // candidates are few; they are sorted and fetched here).
      std::string lookup;
      for (std::uint32_t band = 0; band < settings_.banding.bands; ++band) {
        if (band) lookup += " UNION ALL ";
        lookup += "SELECT doc FROM band_keys WHERE band = " + std::to_string(band) +
                  " AND key = ?" + std::to_string(band + 1);
      }
      prepare(lookup_, lookup.c_str());
    } else {
      prepare(runs_, "SELECT run, keys FROM runs ORDER BY run");
      // The one chunk a key can be in: the last starting at or before it.
      prepare(chunk_at_,
              "SELECT first, entries FROM key_chunks WHERE run = ?1 AND band = ?2 AND first <= ?3 "
              "ORDER BY first DESC LIMIT 1");
    }
    prepare(begin_, "BEGIN IMMEDIATE");
    prepare(begin_read_, "BEGIN");
    prepare(commit_, "COMMIT");
    prepare(rollback_, "ROLLBACK");
    if (writable) {
      prepare(insert_doc_,
              "INSERT INTO documents(id, words, shingles, signature) VALUES(?1, ?2, ?3, ?4) "
              "ON CONFLICT(id) DO NOTHING");
      prepare(delete_doc_, "DELETE FROM documents WHERE doc = ?1");
      if (version_ == 1) {
        prepare(insert_key_, "INSERT INTO band_keys(band, key, doc) VALUES(?1, ?2, ?3)");
        std::string many = "INSERT INTO band_keys(band, key, doc) VALUES(?, ?, ?)";
        for (std::size_t i = 1; i < KEYS_PER_STATEMENT; ++i) many += ",(?, ?, ?)";
        prepare(insert_keys_, many.c_str());
        prepare(delete_key_, "DELETE FROM band_keys WHERE band = ?1 AND key = ?2 AND doc = ?3");
      } else {
        prepare(chunk_put_,
                "INSERT INTO key_chunks(run, band, first, entries) VALUES(?1, ?2, ?3, ?4)");
        prepare(chunk_drop_, "DELETE FROM key_chunks WHERE run = ?1 AND band = ?2 AND first = ?3");
        prepare(run_put_, "INSERT INTO runs(run, keys) VALUES(?1, ?2)");
        prepare(run_keys_, "UPDATE runs SET keys = keys + ?2 WHERE run = ?1");
        prepare(run_drop_, "DELETE FROM runs WHERE run = ?1");
        prepare(run_chunks_drop_, "DELETE FROM key_chunks WHERE run = ?1");
      }
    }
  } catch (...) {
    disconnect();
    throw;
  }
}

void IndexStore::fail(std::string_view what) const {
  std::string message = path_ + ": ";
  const int code = sqlite3_errcode(db_) & 0xFF;
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) {
    message += "damaged index: ";
  }
  if (!what.empty()) {
    message += what;
    message += ": ";
  }
  message += sqlite3_errmsg(db_);
  throw IndexError(message);
}

void IndexStore::require_writable() const {
  if (writable_) return;
  throw IndexError(path_ + (may_write_ ? ": cannot write: opened for reading only"
                                       : ": cannot write: the index or its folder is read-only"));
}

void IndexStore::check(int rc, std::string_view what) const {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) fail(what);
}

sqlite3_stmt* IndexStore::prepare(Statement& slot, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    fail("not a vorn-text index");
  }
  slot.reset(stmt);
  return stmt;
}

// Reads nothing but sqlite_schema, before any statement touches a table: a
// view or trigger in a table's place could run for ever or write, and only
// the three tables and the index of documents.id as docs/index.md defines
// them are let through.
void IndexStore::check_schema() {
  Statement schema;
  sqlite3_stmt* s = prepare(schema, "SELECT type, name, tbl_name, sql FROM sqlite_schema");
  struct Expected {
    const char* type;
    const char* name;
    const char* table;
    std::string sql;  // squeezed; empty: none
    bool seen;
  };
  // Either format's tables; which ones there are decides the format.
  Expected expected[] = {
      {"table", "meta", "meta", squeeze(META_TABLE), false},
      {"table", "documents", "documents", squeeze(DOCUMENTS_TABLE), false},
      {"index", ID_INDEX, "documents", "", false},
      {"table", "band_keys", "band_keys", squeeze(BAND_KEYS_TABLE), false},
      {"table", "runs", "runs", squeeze(RUNS_TABLE), false},
      {"table", "key_chunks", "key_chunks", squeeze(KEY_CHUNKS_TABLE), false},
      {"index", "key_chunks_start", "key_chunks", squeeze(KEY_CHUNKS_INDEX), false}};
  auto text = [&](int column) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return t ? std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(s, column)))
             : std::string();
  };
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const std::string type = text(0), name = text(1), table = text(2), sql = squeeze(text(3));
    if (type == "trigger" || type == "view") {
      throw IndexError(path_ + ": not a vorn-text index (it holds triggers or views)");
    }
    Expected* match = nullptr;
    for (Expected& e : expected) {
      if (name == e.name) match = &e;
    }
    if (!match || match->seen || type != match->type || table != match->table ||
        sql != match->sql) {
      throw IndexError(path_ + ": not a vorn-text index (its " + type + " " + name +
                       " is not one docs/index.md defines)");
    }
    match->seen = true;
  }
  check(rc, "cannot read its schema");
  const bool format_1 = expected[3].seen;
  const bool format_2 = expected[4].seen || expected[5].seen || expected[6].seen;
  if (format_1 && format_2) {
    throw IndexError(path_ + ": not a vorn-text index (it holds the band keys of two formats)");
  }
  version_ = format_1 ? 1 : 2;
  for (const Expected& e : expected) {
    const bool needed = (&e - expected < 3) || (format_1 ? &e == &expected[3] : &e > &expected[3]);
    if (needed && !e.seen) {
      throw IndexError(path_ + ": not a vorn-text index (it has no " + e.type + " " + e.name + ")");
    }
  }
}

void IndexStore::read_settings() {
  Statement meta;
  sqlite3_stmt* s = prepare(meta, "SELECT name, value FROM meta");
  std::optional<std::string> format;
  std::optional<std::int64_t> version, bands, rows;
  std::optional<double> threshold;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    // A damaged file may hold NULL where the schema forbids it.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    const std::string name = text ? text : "";
    const int type = sqlite3_column_type(s, 1);
    if (name == "format" && type == SQLITE_TEXT) {
      if (const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(s, 1))) {
        format = value;
      }
    } else if (type == SQLITE_INTEGER) {
      const std::int64_t v = sqlite3_column_int64(s, 1);
      if (name == "format_version") version = v;
      if (name == "bands") bands = v;
      if (name == "rows") rows = v;
    } else if (name == "threshold" && type == SQLITE_FLOAT) {
      threshold = sqlite3_column_double(s, 1);
    }
  }
  check(rc, "cannot read its settings");
  if (format != FORMAT_NAME || !version) {
    throw IndexError(path_ + ": not a vorn-text index (its meta table names no index format)");
  }
  if (*version > FORMAT_VERSION) {
    throw IndexError(path_ + ": index format version " + std::to_string(*version) +
                     " is newer than this vorn-text reads (" + std::to_string(FORMAT_VERSION) +
                     "); use a newer vorn-text");
  }
  if (*version != version_) {
    throw IndexError(path_ + ": not a vorn-text index (its meta table names format version " +
                     std::to_string(*version) + ", its tables are those of version " +
                     std::to_string(version_) + ")");
  }
  if (!bands || !rows || !threshold || *bands < 1 || *rows < 1 ||
      *bands * *rows > VORN_TEXT_SIGNATURE_LEN || !(*threshold > 0.0 && *threshold <= 1.0)) {
    throw IndexError(path_ +
                     ": damaged index: its meta table holds no valid bands, rows and threshold");
  }
  settings_.threshold = *threshold;
  settings_.banding = {static_cast<std::uint32_t>(*bands), static_cast<std::uint32_t>(*rows)};
}

void IndexStore::require_settings(std::optional<double> threshold,
                                  std::optional<Banding> banding) const {
  const bool same_threshold = !threshold || *threshold == settings_.threshold;
  const bool same_banding = !banding || (banding->bands == settings_.banding.bands &&
                                         banding->rows == settings_.banding.rows);
  if (same_threshold && same_banding) return;
  // What was asked, as asked: a threshold alone with the banding it gives.
  auto bands_of = [](const Banding& b) {
    return std::to_string(b.bands) + " bands of " + std::to_string(b.rows) + " rows";
  };
  std::string asked;
  if (threshold) asked = "threshold " + format_double(*threshold);
  if (threshold && banding) asked += ", ";
  if (banding) asked += bands_of(*banding);
  if (threshold && !banding) asked += " (" + bands_of(choose_banding(*threshold)) + ")";
  throw IndexError(path_ + ": the index was built with " + describe(settings_) +
                   ", not the asked " + asked + "; leave the options out or make a new index");
}

void IndexStore::begin() {
  require_writable();
  check(sqlite3_step(begin_.get()), "cannot start writing");
  sqlite3_reset(begin_.get());
}

void IndexStore::commit() {
  flush_keys();
  const int rc = sqlite3_step(commit_.get());
  sqlite3_reset(commit_.get());
  check(rc, "cannot commit");
}

void IndexStore::rollback() {
  pending_keys_.clear();
  pending_at_.clear();
  if (sqlite3_get_autocommit(db_)) return;
  sqlite3_step(rollback_.get());
  sqlite3_reset(rollback_.get());
}

std::optional<std::int64_t> IndexStore::find(std::string_view id) {
  sqlite3_stmt* s = find_.get();
  sqlite3_bind_text(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
  const int rc = sqlite3_step(s);
  std::optional<std::int64_t> doc;
  if (rc == SQLITE_ROW) doc = sqlite3_column_int64(s, 0);
  sqlite3_reset(s);
  check(rc, "cannot look up a document");
  return doc;
}

std::optional<std::int64_t> IndexStore::insert_row(std::string_view id,
                                                   const Fingerprint& fingerprint) {
  require_writable();
  unsigned char bytes[SIGNATURE_BYTES];
  encode_signature(fingerprint.signature, bytes);
  sqlite3_stmt* s = insert_doc_.get();
  sqlite3_bind_text(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
  sqlite3_bind_int64(s, 2, fingerprint.words);
  sqlite3_bind_int64(s, 3, fingerprint.shingles);
  sqlite3_bind_blob(s, 4, bytes, sizeof bytes, SQLITE_STATIC);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  check(rc, "cannot add a document");
  if (sqlite3_changes(db_) == 0) return std::nullopt;
  return sqlite3_last_insert_rowid(db_);
}

std::optional<std::int64_t> IndexStore::insert(std::string_view id,
                                               const Fingerprint& fingerprint) {
  const auto doc = insert_row(id, fingerprint);
  if (!doc) return doc;
  const std::size_t from = pending_keys_.size();
  append_band_keys(fingerprint.signature, settings_.banding, *doc, pending_keys_);
  if (version_ != 1) {
    for (std::size_t i = from; i < pending_keys_.size(); ++i) {
      pending_at_.emplace(pending_keys_[i].key, i);
    }
  }
  return doc;
}

void IndexStore::flush_keys() {
  std::sort(pending_keys_.begin(), pending_keys_.end());
  pending_at_.clear();
  write_keys(pending_keys_);
  pending_keys_.clear();
}

void IndexStore::write_keys(const std::vector<BandKey>& keys) {
  if (keys.empty()) return;
  require_writable();
  if (version_ != 1) {
    write_run(keys);
    return;
  }
  // Many rows a statement: one step writes KEYS_PER_STATEMENT of them.
  std::size_t at = 0;
  sqlite3_stmt* many = insert_keys_.get();
  for (; at + KEYS_PER_STATEMENT <= keys.size(); at += KEYS_PER_STATEMENT) {
    int param = 1;
    for (std::size_t i = at; i < at + KEYS_PER_STATEMENT; ++i) {
      sqlite3_bind_int(many, param++, static_cast<int>(keys[i].band));
      sqlite3_bind_int64(many, param++, keys[i].key);
      sqlite3_bind_int64(many, param++, keys[i].doc);
    }
    const int rc = sqlite3_step(many);
    sqlite3_reset(many);
    check(rc, "cannot add a band key");
  }
  sqlite3_stmt* one = insert_key_.get();
  for (; at < keys.size(); ++at) {
    sqlite3_bind_int(one, 1, static_cast<int>(keys[at].band));
    sqlite3_bind_int64(one, 2, keys[at].key);
    sqlite3_bind_int64(one, 3, keys[at].doc);
    const int rc = sqlite3_step(one);
    sqlite3_reset(one);
    check(rc, "cannot add a band key");
  }
}

bool IndexStore::remove(std::string_view id) {
  require_writable();
  const auto doc = find(id);
  if (!doc) return false;
  flush_keys();
  const IndexedDocument d = document(*doc);
  const Banding banding = settings_.banding;
  if (version_ != 1) {
    remove_keys(d.fingerprint.signature, *doc);
    sqlite3_stmt* s = delete_doc_.get();
    sqlite3_bind_int64(s, 1, *doc);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    check(rc, "cannot remove a document");
    return true;
  }
  sqlite3_stmt* s = delete_key_.get();
  for (std::uint32_t band = 0; band < banding.bands; ++band) {
    sqlite3_bind_int(s, 1, static_cast<int>(band));
    sqlite3_bind_int64(
        s, 2, static_cast<sqlite3_int64>(band_key(d.fingerprint.signature, band, banding.rows)));
    sqlite3_bind_int64(s, 3, *doc);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    check(rc, "cannot remove a band key");
  }
  s = delete_doc_.get();
  sqlite3_bind_int64(s, 1, *doc);
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  check(rc, "cannot remove a document");
  return true;
}

namespace {

// Reads the id, counts and signature columns starting at `first`.
bool read_document(sqlite3_stmt* s, int first, IndexedDocument& out) {
  const auto* id = sqlite3_column_text(s, first);
  const int id_len = sqlite3_column_bytes(s, first);
  const auto* sig = static_cast<const unsigned char*>(sqlite3_column_blob(s, first + 3));
  if (!id || sqlite3_column_bytes(s, first + 3) != static_cast<int>(SIGNATURE_BYTES) || !sig) {
    return false;
  }
  out.id.assign(reinterpret_cast<const char*>(id), static_cast<std::size_t>(id_len));
  out.fingerprint.words = static_cast<std::uint32_t>(sqlite3_column_int64(s, first + 1));
  out.fingerprint.shingles = static_cast<std::uint32_t>(sqlite3_column_int64(s, first + 2));
  out.fingerprint.signature = decode_signature(sig);
  return true;
}

}  // namespace

IndexedDocument IndexStore::document(std::int64_t doc) {
  IndexedDocument d;
  read_row(doc, d);
  return d;
}

void IndexStore::read_row(std::int64_t doc, IndexedDocument& d) {
  sqlite3_stmt* s = fetch_.get();
  sqlite3_bind_int64(s, 1, doc);
  d.doc = doc;
  const int rc = sqlite3_step(s);
  const bool good = rc == SQLITE_ROW && read_document(s, 0, d);
  sqlite3_reset(s);
  check(rc, "cannot read a document");
  if (!good) {
    throw IndexError(path_ + ": damaged index: document row " + std::to_string(doc) +
                     (rc == SQLITE_ROW ? " has no valid id or 1024-byte signature"
                                       : " is named by a band key but missing"));
  }
}

void IndexStore::candidates(const Signature& signature,
                            const std::function<void(const IndexedDocument&)>& visit) {
  // Format 1 writes the keys of this transaction first; format 2 finds them
  // in memory, as a run written for each lookup would be one per document.
  if (version_ == 1 && !pending_keys_.empty()) flush_keys();
  const Banding banding = settings_.banding;
  sqlite3_stmt* s = lookup_.get();
  if (version_ == 1) {
    for (std::uint32_t band = 0; band < banding.bands; ++band) {
      sqlite3_bind_int64(s, static_cast<int>(band + 1),
                         static_cast<sqlite3_int64>(band_key(signature, band, banding.rows)));
    }
  }
  // Outside a writer's transaction, one read transaction for the keys and
  // the documents they name, so that a writer committing meanwhile cannot
  // come between them.
  const bool own = sqlite3_get_autocommit(db_) != 0;
  if (own) {
    const int rc = sqlite3_step(begin_read_.get());
    sqlite3_reset(begin_read_.get());
    check(rc, "cannot start reading");
  }
  try {
    found_.clear();
    if (version_ == 1) {
      int rc;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) found_.push_back(sqlite3_column_int64(s, 0));
      sqlite3_reset(s);
      check(rc, "cannot look up band keys");
    } else {
      read_runs();
      std::uint64_t keys[VORN_TEXT_SIGNATURE_LEN];
      band_keys_of(signature, banding, keys);
      for (std::uint32_t band = 0; band < banding.bands; ++band) {
        const auto key = static_cast<std::int64_t>(keys[band]);
        lookup_runs(band, key, found_);
        const auto [from, to] = pending_at_.equal_range(key);
        for (auto it = from; it != to; ++it) {
          if (pending_keys_[it->second].band == band)
            found_.push_back(pending_keys_[it->second].doc);
        }
      }
    }
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
    for (const std::int64_t doc : found_) {
      read_row(doc, candidate_);
      visit(candidate_);
    }
  } catch (...) {
    if (own) rollback();
    throw;
  }
  if (own) {
    const int rc = sqlite3_step(commit_.get());
    sqlite3_reset(commit_.get());
    check(rc, "cannot end reading");
  }
}

void IndexStore::scan(const std::function<void(const IndexedDocument&)>& visit) {
  sqlite3_stmt* s = scan_.get();
  IndexedDocument d;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    d.doc = sqlite3_column_int64(s, 0);
    if (!read_document(s, 1, d)) {
      sqlite3_reset(s);
      throw IndexError(path_ + ": damaged index: document row " + std::to_string(d.doc) +
                       " has no valid id or 1024-byte signature");
    }
    visit(d);
  }
  sqlite3_reset(s);
  check(rc, "cannot read the documents");
}
std::uint64_t IndexStore::count() {
  Statement stmt;
  sqlite3_stmt* s = prepare(stmt, "SELECT count(*) FROM documents");
  const int rc = sqlite3_step(s);
  check(rc, "cannot count documents");
  return static_cast<std::uint64_t>(sqlite3_column_int64(s, 0));
}

std::int64_t IndexStore::last_doc() {
  Statement stmt;
  sqlite3_stmt* s = prepare(stmt, "SELECT coalesce(max(doc), 0) FROM documents");
  check(sqlite3_step(s), "cannot read the last row");
  return sqlite3_column_int64(s, 0);
}

IndexStats IndexStore::stats() {
  IndexStats st;
  st.documents = count();
  auto single = [&](const char* sql) {
    Statement stmt;
    sqlite3_stmt* s = prepare(stmt, sql);
    check(sqlite3_step(s), sql);
    return static_cast<std::uint64_t>(sqlite3_column_int64(s, 0));
  };
  if (version_ == 1) {
    st.band_keys = single("SELECT count(*) FROM band_keys");
  } else {
    st.band_keys = single("SELECT coalesce(sum(keys), 0) FROM runs");
    st.runs = single("SELECT count(*) FROM runs");
  }
  st.page_size = single("PRAGMA page_size");
  st.pages = single("PRAGMA page_count");
  st.free_pages = single("PRAGMA freelist_count");
  std::error_code ec;
  st.file_bytes = fs::file_size(file_, ec);
  if (ec) st.file_bytes = 0;
  st.wal_bytes = fs::file_size(file_ + "-wal", ec);
  if (ec) st.wal_bytes = 0;
  if (st.documents) {
    st.bytes_per_document =
        static_cast<double>(st.file_bytes + st.wal_bytes) / static_cast<double>(st.documents);
  }
  return st;
}

std::string IndexStore::check_consistency() {
  {
    Statement stmt;
    sqlite3_stmt* s = prepare(stmt, "PRAGMA integrity_check");
    std::string result;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      if (!result.empty()) result += "; ";
      const auto* line = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      result += line ? line : "";
    }
    check(rc, "integrity check");
    if (result != "ok") return "SQLite's integrity check: " + result;
  }
  // Every key a document's signature gives is there; with as many rows as
  // that makes in all, and (band, key, doc) unique, there is no other.
  const Banding banding = settings_.banding;
  std::uint64_t documents = 0;
  std::string problem;
  if (version_ != 1) {
    // Each run sorted and unique within itself, and its count right; so,
    // with every document's keys found and as many keys as those in all,
    // no key is there twice or names what it should not.
    std::uint64_t keys = 0;
    problem = check_runs(keys);
    if (!problem.empty()) return problem;
    std::vector<std::int64_t> docs;
    scan([&](const IndexedDocument& d) {
      ++documents;
      for (std::uint32_t band = 0; band < banding.bands && problem.empty(); ++band) {
        docs.clear();
        lookup_runs(
            band, static_cast<std::int64_t>(band_key(d.fingerprint.signature, band, banding.rows)),
            docs);
        if (std::find(docs.begin(), docs.end(), d.doc) == docs.end()) {
          problem = "document row " + std::to_string(d.doc) + " lacks its band key for band " +
                    std::to_string(band);
        }
      }
    });
    if (!problem.empty()) return problem;
    if (keys != documents * banding.bands) {
      return std::to_string(keys) + " band keys for " + std::to_string(documents) +
             " documents of " + std::to_string(banding.bands) +
             " bands: some name no document, or the wrong band or key";
    }
    return "";
  }
  Statement stmt;
  sqlite3_stmt* has =
      prepare(stmt, "SELECT 1 FROM band_keys WHERE band = ?1 AND key = ?2 AND doc = ?3");
  scan([&](const IndexedDocument& d) {
    ++documents;
    for (std::uint32_t band = 0; band < banding.bands && problem.empty(); ++band) {
      sqlite3_bind_int(has, 1, static_cast<int>(band));
      sqlite3_bind_int64(
          has, 2,
          static_cast<sqlite3_int64>(band_key(d.fingerprint.signature, band, banding.rows)));
      sqlite3_bind_int64(has, 3, d.doc);
      const int rc = sqlite3_step(has);
      sqlite3_reset(has);
      check(rc, "cannot look up a band key");
      if (rc != SQLITE_ROW) {
        problem = "document row " + std::to_string(d.doc) + " lacks its band key for band " +
                  std::to_string(band);
      }
    }
  });
  if (!problem.empty()) return problem;
  const std::uint64_t keys = stats().band_keys;
  if (keys != documents * banding.bands) {
    return std::to_string(keys) + " band keys for " + std::to_string(documents) + " documents of " +
           std::to_string(banding.bands) +
           " bands: some name no document, or the wrong band or key";
  }
  return "";
}

IndexAdded IndexStore::add(std::string_view id, const Fingerprint& fingerprint, bool replace) {
  if (is_empty_signature(fingerprint.signature)) return IndexAdded::without_words;
  if (insert(id, fingerprint)) return IndexAdded::added;
  if (!replace) return IndexAdded::present;
  remove(id);
  insert(id, fingerprint);
  return IndexAdded::replaced;
}

std::vector<IndexMatch> IndexStore::query(const Signature& signature, const IndexQuery& query,
                                          std::size_t* candidates_seen) {
  std::vector<IndexMatch> matches;
  if (is_empty_signature(signature)) return matches;
  const double cut = query.min_similarity.value_or(query.top ? 0.0 : settings_.threshold);
  const auto better = [](const IndexMatch& a, const IndexMatch& b) {
    return a.similarity != b.similarity ? a.similarity > b.similarity : a.doc < b.doc;
  };
  // With `top`, at most twice as many are held as are asked for: the rest
  // could never be among the best.
  const auto trim = [&] {
    if (!query.top || matches.size() < 2 * *query.top) return;
    std::nth_element(matches.begin(), matches.begin() + static_cast<std::ptrdiff_t>(*query.top),
                     matches.end(), better);
    matches.resize(*query.top);
  };
  auto consider = [&](const IndexedDocument& x) {
    const double s = estimate_similarity(signature, x.fingerprint.signature);
    if (s >= cut) {
      matches.push_back(IndexMatch{x.doc, x.id, s});
      trim();
    }
  };
  if (query.exhaustive) {
    scan(consider);
  } else {
    std::vector<std::int64_t> seen;  // ascending, as candidates come
    candidates(signature, [&](const IndexedDocument& x) {
      if (candidates_seen) ++*candidates_seen;
      seen.push_back(x.doc);
      consider(x);
    });
    // The K best are asked for whatever the bands: when fewer than K
    // candidates qualify, every other document is ranked too, which reads
    // the whole index. A query the bands answer costs no more than before.
    if (query.top && matches.size() < *query.top) {
      scan([&](const IndexedDocument& x) {
        if (!std::binary_search(seen.begin(), seen.end(), x.doc)) consider(x);
      });
    }
  }
  std::sort(matches.begin(), matches.end(), better);
  if (query.top && matches.size() > *query.top) matches.resize(*query.top);
  return matches;
}

// ---------------------------------------------------------------------------
// Format 2: band keys in sorted runs of chunks.

// Writes one run from keys given in (band, key, doc) order, a chunk at a
// time; refuses keys out of order, which only a damaged run being merged
// can give.
class IndexStore::RunWriter {
 public:
  RunWriter(IndexStore& store, sqlite3_stmt* put, std::int64_t run)
      : store_(store), put_(put), run_(run) {
    bytes_.reserve(CHUNK_BYTES + 64 * ENTRY_BYTES);
  }

  void add(std::uint32_t band, const KeyEntry& entry) {
    if (count_ && (band < band_ || (band == band_ && !(previous_ < entry)))) {
      throw IndexError(store_.path_ + ": damaged index: a run of band keys is out of order");
    }
    if (entry.doc < 1 || entry.doc > LAST_ENTRY_DOC) {
      throw IndexError(store_.path_ + ": row number " + std::to_string(entry.doc) +
                       " is beyond what the index format holds");
    }
    if (count_ && (band != band_ || (bytes_.size() >= CHUNK_BYTES && entry.key != previous_.key))) {
      emit();
    }
    if (bytes_.empty()) {
      band_ = band;
      first_ = entry.key;
    }
    encode_entry(entry, bytes_);
    previous_ = entry;
    ++count_;
  }

  // Writes the last chunk; the number of keys written.
  std::int64_t finish() {
    if (!bytes_.empty()) emit();
    return count_;
  }

 private:
  void emit() {
    sqlite3_bind_int64(put_, 1, run_);
    sqlite3_bind_int(put_, 2, static_cast<int>(band_));
    sqlite3_bind_int64(put_, 3, first_);
    sqlite3_bind_blob(put_, 4, bytes_.data(), static_cast<int>(bytes_.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(put_);
    sqlite3_reset(put_);
    store_.check(rc, "cannot write band keys");
    bytes_.clear();
  }

  IndexStore& store_;
  sqlite3_stmt* put_;
  std::int64_t run_;
  std::uint32_t band_ = 0;
  std::int64_t first_ = 0;
  KeyEntry previous_{0, 0};
  std::string bytes_;
  std::int64_t count_ = 0;
};

bool IndexStore::decode(const void* blob, int size, std::int64_t first,
                        std::vector<KeyEntry>& out) const {
  out.clear();
  return blob && size > 0 &&
         decode_chunk(static_cast<const unsigned char*>(blob), static_cast<std::size_t>(size),
                      first, out);
}

const std::vector<IndexStore::Run>& IndexStore::read_runs() {
  run_list_.clear();
  sqlite3_stmt* s = runs_.get();
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    run_list_.push_back({sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1)});
  }
  sqlite3_reset(s);
  check(rc, "cannot read the runs of band keys");
  return run_list_;
}

void IndexStore::lookup_runs(std::uint32_t band, std::int64_t key,
                             std::vector<std::int64_t>& docs) {
  sqlite3_stmt* s = chunk_at_.get();
  for (const Run& run : run_list_) {
    sqlite3_bind_int64(s, 1, run.run);
    sqlite3_bind_int(s, 2, static_cast<int>(band));
    sqlite3_bind_int64(s, 3, key);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      const auto* blob = static_cast<const unsigned char*>(sqlite3_column_blob(s, 1));
      const int size = sqlite3_column_bytes(s, 1);
      if (blob && size > 0) find_in_chunk(blob, static_cast<std::size_t>(size), key, docs);
    }
    sqlite3_reset(s);
    check(rc, "cannot look up band keys");
  }
}

void IndexStore::write_run(const std::vector<BandKey>& keys) {
  read_runs();
  const std::int64_t run = run_list_.empty() ? 1 : run_list_.back().run + 1;
  RunWriter out(*this, chunk_put_.get(), run);
  if (std::is_sorted(keys.begin(), keys.end())) {
    for (const BandKey& k : keys) out.add(k.band, {k.key, k.doc});
  } else {
    std::vector<BandKey> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    for (const BandKey& k : sorted) out.add(k.band, {k.key, k.doc});
  }
  sqlite3_stmt* s = run_put_.get();
  sqlite3_bind_int64(s, 1, run);
  sqlite3_bind_int64(s, 2, out.finish());
  const int rc = sqlite3_step(s);
  sqlite3_reset(s);
  check(rc, "cannot write a run of band keys");
  compact_runs();
}

void IndexStore::compact_runs() {
  const std::size_t width = bulk_ ? BULK_MERGE_WIDTH : MERGE_WIDTH;
  for (;;) {
    read_runs();
    std::vector<std::int64_t> empty;
    std::vector<std::vector<std::int64_t>> by_level;
    for (const Run& r : run_list_) {
      if (r.keys <= 0) {
        empty.push_back(r.run);
        continue;
      }
      const auto level = static_cast<std::size_t>(run_level(r.keys, width));
      if (by_level.size() <= level) by_level.resize(level + 1);
      by_level[level].push_back(r.run);
    }
    for (const std::int64_t run : empty) merge_runs({run});
    const auto full = std::find_if(by_level.begin(), by_level.end(),
                                   [&](const auto& runs) { return runs.size() >= width; });
    if (full == by_level.end()) return;
    merge_runs(*full);
  }
}

// Merges `runs` into one new run and drops them; a single run with no keys
// is just dropped.
void IndexStore::merge_runs(const std::vector<std::int64_t>& runs) {
  struct Source {
    Statement rows;
    std::vector<KeyEntry> entries;
    std::size_t at = 0;
    std::uint32_t band = 0;
  };
  std::vector<Source> sources(runs.size());
  const std::uint32_t bands = settings_.banding.bands;
  // Moves a source to its next key; false when it has none left.
  auto next = [&](Source& src) {
    if (++src.at < src.entries.size()) return true;
    sqlite3_stmt* s = src.rows.get();
    const int rc = sqlite3_step(s);
    check(rc, "cannot read band keys");
    if (rc != SQLITE_ROW) return false;
    const std::int64_t band = sqlite3_column_int64(s, 0);
    if (band < 0 || band >= static_cast<std::int64_t>(bands) ||
        !decode(sqlite3_column_blob(s, 2), sqlite3_column_bytes(s, 2), sqlite3_column_int64(s, 1),
                src.entries)) {
      throw IndexError(path_ + ": damaged index: a chunk of band keys does not decode");
    }
    src.band = static_cast<std::uint32_t>(band);
    src.at = 0;
    return true;
  };
  // The sources by their current entry, least on top: a merge of every run
  // at the end of a large add reads dozens side by side.
  const auto after = [](const Source* a, const Source* b) {
    return a->band != b->band ? a->band > b->band : b->entries[b->at] < a->entries[a->at];
  };
  std::vector<Source*> live;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    prepare(sources[i].rows,
            "SELECT band, first, entries FROM key_chunks WHERE run = ?1 ORDER BY band, first");
    sqlite3_bind_int64(sources[i].rows.get(), 1, runs[i]);
    sources[i].at = 0;
    sources[i].entries.clear();
    if (next(sources[i])) live.push_back(&sources[i]);
  }
  std::make_heap(live.begin(), live.end(), after);
  std::int64_t written = 0;
  std::int64_t run = 0;
  if (!live.empty()) {
    run = run_list_.empty() ? 1 : run_list_.back().run + 1;
    // The new run is numbered past every other, so its rows go after all
    // the ones being read.
    RunWriter out(*this, chunk_put_.get(), run);
    while (!live.empty()) {
      std::pop_heap(live.begin(), live.end(), after);
      Source& src = *live.back();
      out.add(src.band, src.entries[src.at]);
      if (next(src)) {
        std::push_heap(live.begin(), live.end(), after);
      } else {
        live.pop_back();
      }
    }
    written = out.finish();
  }
  for (Source& src : sources) src.rows.reset();
  for (const std::int64_t old : runs) {
    for (sqlite3_stmt* s : {run_chunks_drop_.get(), run_drop_.get()}) {
      sqlite3_bind_int64(s, 1, old);
      const int rc = sqlite3_step(s);
      sqlite3_reset(s);
      check(rc, "cannot drop a merged run");
    }
  }
  if (written) {
    sqlite3_stmt* s = run_put_.get();
    sqlite3_bind_int64(s, 1, run);
    sqlite3_bind_int64(s, 2, written);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    check(rc, "cannot write a run of band keys");
  }
}

void IndexStore::remove_keys(const Signature& signature, std::int64_t doc) {
  read_runs();
  const Banding banding = settings_.banding;
  for (std::uint32_t band = 0; band < banding.bands; ++band) {
    const auto key = static_cast<std::int64_t>(band_key(signature, band, banding.rows));
    const KeyEntry entry{key, doc};
    for (const Run& run : run_list_) {
      sqlite3_stmt* s = chunk_at_.get();
      sqlite3_bind_int64(s, 1, run.run);
      sqlite3_bind_int(s, 2, static_cast<int>(band));
      sqlite3_bind_int64(s, 3, key);
      int rc = sqlite3_step(s);
      std::int64_t first = 0;
      bool good = true;
      if (rc == SQLITE_ROW) {
        first = sqlite3_column_int64(s, 0);
        good = decode(sqlite3_column_blob(s, 1), sqlite3_column_bytes(s, 1), first, chunk_);
      }
      sqlite3_reset(s);
      check(rc, "cannot look up band keys");
      if (!good) throw IndexError(path_ + ": damaged index: a chunk of band keys does not decode");
      if (rc != SQLITE_ROW) continue;
      const auto at = std::lower_bound(chunk_.begin(), chunk_.end(), entry);
      if (at == chunk_.end() || *at != entry) continue;
      chunk_.erase(at);
      // The chunk goes, and comes back without the key (under its new first
      // key when that was the first).
      s = chunk_drop_.get();
      sqlite3_bind_int64(s, 1, run.run);
      sqlite3_bind_int(s, 2, static_cast<int>(band));
      sqlite3_bind_int64(s, 3, first);
      rc = sqlite3_step(s);
      sqlite3_reset(s);
      check(rc, "cannot remove a band key");
      if (!chunk_.empty()) {
        std::string bytes;
        for (const KeyEntry& e : chunk_) encode_entry(e, bytes);
        s = chunk_put_.get();
        sqlite3_bind_int64(s, 1, run.run);
        sqlite3_bind_int(s, 2, static_cast<int>(band));
        sqlite3_bind_int64(s, 3, chunk_.front().key);
        sqlite3_bind_blob(s, 4, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        rc = sqlite3_step(s);
        sqlite3_reset(s);
        check(rc, "cannot remove a band key");
      }
      s = run_keys_.get();
      sqlite3_bind_int64(s, 1, run.run);
      sqlite3_bind_int64(s, 2, -1);
      rc = sqlite3_step(s);
      sqlite3_reset(s);
      check(rc, "cannot remove a band key");
      break;
    }
  }
}

// Every run read whole: each chunk decodes, holds keys of one valid band in
// order after the chunk before it, and the run holds as many keys as it
// says. Adds them to `keys`; empty when sound.
std::string IndexStore::check_runs(std::uint64_t& keys) {
  read_runs();
  const std::vector<Run> runs = run_list_;
  for (const Run& run : runs) {
    Statement stmt;
    sqlite3_stmt* s = prepare(
        stmt, "SELECT band, first, entries FROM key_chunks WHERE run = ?1 ORDER BY band, first");
    sqlite3_bind_int64(s, 1, run.run);
    std::int64_t count = 0, band = -1;
    KeyEntry last{0, 0};
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const std::int64_t b = sqlite3_column_int64(s, 0);
      if (b < 0 || b >= static_cast<std::int64_t>(settings_.banding.bands) ||
          !decode(sqlite3_column_blob(s, 2), sqlite3_column_bytes(s, 2), sqlite3_column_int64(s, 1),
                  chunk_)) {
        return "a chunk of band keys of run " + std::to_string(run.run) + " does not decode";
      }
      if (b == band && !(last < chunk_.front())) {
        return "the band keys of run " + std::to_string(run.run) + " are out of order";
      }
      band = b;
      last = chunk_.back();
      count += static_cast<std::int64_t>(chunk_.size());
    }
    check(rc, "cannot read band keys");
    if (count != run.keys) {
      return "run " + std::to_string(run.run) + " holds " + std::to_string(count) +
             " band keys, not the " + std::to_string(run.keys) + " it says";
    }
    keys += static_cast<std::uint64_t>(count);
  }
  {
    Statement stmt;
    sqlite3_stmt* s =
        prepare(stmt, "SELECT count(*) FROM key_chunks WHERE run NOT IN (SELECT run FROM runs)");
    check(sqlite3_step(s), "cannot read band keys");
    if (sqlite3_column_int64(s, 0) != 0) return "band keys of a run that is not listed";
  }
  run_list_ = runs;
  return "";
}

// A merge leaves the pages of the runs it read free inside the file; a file
// made with auto_vacuum moves its last pages into them and ends shorter.
void IndexStore::give_back_free_pages() {
  check(sqlite3_exec(db_, "PRAGMA incremental_vacuum", nullptr, nullptr, nullptr),
        "cannot give back free pages");
}

void IndexStore::copy_log() {
  // Busy only when another connection is copying at the same time.
  const int rc =
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  if ((rc & 0xFF) != SQLITE_BUSY) check(rc, "cannot copy the log into the index");
}

void IndexStore::copy_log_after(int pages) { sqlite3_wal_autocheckpoint(db_, pages); }

bool IndexStore::merge_all_runs() {
  require_writable();
  if (version_ == 1) return false;
  begin();
  try {
    read_runs();
    if (run_list_.size() < 2) {
      rollback();
      return false;
    }
    std::vector<std::int64_t> all;
    for (const Run& r : run_list_) all.push_back(r.run);
    merge_runs(all);
    commit();
  } catch (...) {
    rollback();
    throw;
  }
  give_back_free_pages();
  return true;
}

bool IndexStore::upgrade() {
  require_writable();
  if (version_ == FORMAT_VERSION) return false;
  begin();
  try {
    check(sqlite3_exec(
              db_,
              (std::string(RUNS_TABLE) + ";" + KEY_CHUNKS_TABLE + ";" + KEY_CHUNKS_INDEX).c_str(),
              nullptr, nullptr, nullptr),
          "cannot upgrade");
    Statement put, rows, run;
    prepare(put, "INSERT INTO key_chunks(run, band, first, entries) VALUES(?1, ?2, ?3, ?4)");
    // The primary key's order is the runs' order: one run, read in order.
    sqlite3_stmt* s = prepare(rows, "SELECT band, key, doc FROM band_keys ORDER BY band, key, doc");
    RunWriter out(*this, put.get(), 1);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const std::int64_t band = sqlite3_column_int64(s, 0);
      const std::int64_t doc = sqlite3_column_int64(s, 2);
      if (band < 0 || band >= static_cast<std::int64_t>(settings_.banding.bands) || doc <= 0) {
        throw IndexError(path_ + ": damaged index: a band key of no valid band or row");
      }
      out.add(static_cast<std::uint32_t>(band), {sqlite3_column_int64(s, 1), doc});
    }
    check(rc, "cannot read band keys");
    const std::int64_t written = out.finish();
    rows.reset();
    if (written) {
      sqlite3_stmt* r = prepare(run, "INSERT INTO runs(run, keys) VALUES(1, ?1)");
      sqlite3_bind_int64(r, 1, written);
      check(sqlite3_step(r), "cannot upgrade");
    }
    run.reset();
    put.reset();
    check(sqlite3_exec(db_,
                       "DROP TABLE band_keys;"
                       "UPDATE meta SET value = 2 WHERE name = 'format_version';"
                       "PRAGMA user_version = 2;",
                       nullptr, nullptr, nullptr),
          "cannot upgrade");
    check(sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr), "cannot upgrade");
  } catch (...) {
    if (db_ && !sqlite3_get_autocommit(db_))
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    disconnect();
    connect(Access::Write);
    throw;
  }
  // The pages of the old keys go back to the system, and later merges can
  // give theirs back too.
  check(sqlite3_exec(db_, "PRAGMA auto_vacuum = INCREMENTAL; VACUUM", nullptr, nullptr, nullptr),
        "cannot give back free pages");
  disconnect();
  connect(Access::Write);
  return true;
}

// The run's new documents, banded in memory as the index bands its own.
struct IndexDedup::RunBands {
  Banding banding;
  std::vector<std::unordered_map<std::uint64_t, std::vector<std::size_t>>> keys;
  std::vector<Signature> signatures;
  std::vector<std::string> ids;
  std::vector<std::size_t> positions;
};

IndexDedup::IndexDedup(IndexStore& store)
    : store_(store), last_before_(store.last_doc()), run_(std::make_unique<RunBands>()) {
  run_->banding = store.settings().banding;
  run_->keys.resize(run_->banding.bands);
}

IndexDedup::~IndexDedup() = default;

IndexVerdict IndexDedup::check(std::string_view id, const Signature& signature) {
  const std::size_t position = position_++;
  IndexVerdict verdict;
  if (is_empty_signature(signature)) return verdict;
  const double threshold = store_.settings().threshold;
  store_.candidates(signature, [&](const IndexedDocument& x) {
    if (x.doc > last_before_) return;  // this run's, looked up in memory
    const double s = estimate_similarity(signature, x.fingerprint.signature);
    // Candidates come by row: on a tie the earliest indexed stays.
    if (s >= threshold && (!verdict.duplicate || s > verdict.similarity)) {
      verdict = {true, true, x.id, 0, s, x.doc};
    }
  });
  if (verdict.duplicate) return verdict;
  RunBands& run = *run_;
  std::size_t best = 0;
  for (std::uint32_t band = 0; band < run.banding.bands; ++band) {
    const auto it = run.keys[band].find(band_key(signature, band, run.banding.rows));
    if (it == run.keys[band].end()) continue;
    for (const std::size_t k : it->second) {
      const double s = estimate_similarity(signature, run.signatures[k]);
      if (s >= threshold &&
          (!verdict.duplicate || s > verdict.similarity || (s == verdict.similarity && k < best))) {
        verdict = {true, false, {}, 0, s};
        best = k;
      }
    }
  }
  if (verdict.duplicate) {
    verdict.of = run.ids[best];
    verdict.of_position = run.positions[best];
    return verdict;
  }
  for (std::uint32_t band = 0; band < run.banding.bands; ++band) {
    run.keys[band][band_key(signature, band, run.banding.rows)].push_back(run.signatures.size());
  }
  run.signatures.push_back(signature);
  run.ids.emplace_back(id);
  run.positions.push_back(position);
  return verdict;
}

}  // namespace vorn::neardup
