// The near-duplicate engine: fingerprints as C++ values, the banding that
// makes candidate pairs, the search of a collection (copies, candidates,
// confirmation, clusters and removals) and the index file. The tool and the
// Python extension are front ends over it; the library under it
// (include/vorn_text.h) knows nothing of it.
//
// Everything here is deterministic: the same signatures in the same order
// give the same pairs, clusters and removals whatever the number of threads.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorn_text.h"

// SQLite's handles, opaque here: the index file's users never see SQL.
struct sqlite3;
struct sqlite3_stmt;

namespace vorn::neardup {

// ---------------------------------------------------------------------------
// Fingerprints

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

// The sorted, distinct FNV-1a 64 hashes of every window of three consecutive
// words (all the words when there are fewer) of the words the library hashes
// for `text`: the exact set a signature samples; nullopt when the library
// refuses the text.
std::optional<std::vector<std::uint64_t>> shingle_set(std::string_view text);

// |A n B| / |A u B| of two sets from shingle_set; 0 when both are empty.
double exact_jaccard(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

// Offset of the first byte of the first ill-formed sequence, or nullopt when
// the bytes are well-formed UTF-8 (the library only says that a text is bad;
// messages point at the byte).
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

// ---------------------------------------------------------------------------
// Text from outside, shown as text
//
// Names and texts of a collection may hold any bytes. Wherever a front end
// writes one for a reader (a terminal, a CSV cell, a report page), what could
// act on the reader's display shows as a visible escape instead.

// Whether the code point at the start of `in` must not reach a terminal or a
// line-oriented reader as it is: a control, a line or paragraph separator
// or a bidirectional control. Returns the
// code point's length in bytes then, else 0. Bytes that are not well-formed
// UTF-8 count as 0 here (see utf8_sequence_length).
std::size_t unsafe_character_length(std::string_view in);

// The length of the well-formed UTF-8 sequence at the start of `in`, or 0
// when its first byte does not start one.
std::size_t utf8_sequence_length(std::string_view in);

// The code point of the well-formed sequence of `len` bytes at the start of
// `in` (a length utf8_sequence_length gave).
std::uint32_t decode_utf8(std::string_view in, std::size_t len);

// The text form, used on standard error and in CSV: a backslash becomes \\,
// tab, line feed and carriage return \t \n \r, every other unsafe character
// \u{XXXX} (its code point in hex), and each byte that is not part of
// well-formed UTF-8 \xHH. Everything else is copied.
void append_escaped(std::string& out, std::string_view name);

// Hands the text form of `text` to `sink` in pieces, without allocating (for
// messages written while memory is exhausted).
template <typename Sink>
void escape_to(std::string_view text, const Sink& sink);

template <typename Sink>
void escape_to(std::string_view text, const Sink& sink) {
  static constexpr char HEX[] = "0123456789abcdef";
  while (!text.empty()) {
    std::size_t plain = 0;
    for (;;) {
      if (plain == text.size()) break;
      const auto b = static_cast<unsigned char>(text[plain]);
      if (b == '\\' || b < 0x20 || b == 0x7F) break;
      if (b < 0x80) {
        ++plain;
        continue;
      }
      const std::string_view rest = text.substr(plain);
      const std::size_t len = utf8_sequence_length(rest);
      if (len == 0 || unsafe_character_length(rest) != 0) break;
      plain += len;
    }
    if (plain != 0) sink(text.data(), plain);
    text.remove_prefix(plain);
    if (text.empty()) break;
    char piece[12];
    std::size_t size = 0;
    const auto b = static_cast<unsigned char>(text[0]);
    const std::size_t unsafe = unsafe_character_length(text);
    if (b == '\\' || b == '\t' || b == '\n' || b == '\r') {
      piece[0] = '\\';
      piece[1] = b == '\\' ? '\\' : b == '\t' ? 't' : b == '\n' ? 'n' : 'r';
      size = 2;
      text.remove_prefix(1);
    } else if (unsafe > 1) {
      // At least four hex digits, as many as the code point needs.
      const std::uint32_t cp = decode_utf8(text, unsafe);
      piece[size++] = '\\';
      piece[size++] = 'u';
      piece[size++] = '{';
      int shift = 12;
      while (shift < 20 && (cp >> (shift + 4)) != 0) shift += 4;
      for (; shift >= 0; shift -= 4) piece[size++] = HEX[(cp >> shift) & 0xF];
      piece[size++] = '}';
      text.remove_prefix(unsafe);
    } else {
      // A control byte, or one byte that is not part of well-formed UTF-8.
      piece[0] = '\\';
      piece[1] = 'x';
      piece[2] = HEX[b >> 4];
      piece[3] = HEX[b & 0xF];
      size = 4;
      text.remove_prefix(1);
    }
    sink(piece, size);
  }
}

// ---------------------------------------------------------------------------
// Vector paths
//
// The loops that have versions for wider vector instructions (band keys,
// the UTF-8 check above, the JSON string scan below) take one path for the
// whole process: the fastest this processor runs, or the one the
// environment variable VORN_FORCE_TOOL_PATH names (plain, avx2 or avx512),
// so that tests can run each path and a user can rule one out. Every path
// gives the same answers.

// The name of the path this process takes. Throws std::invalid_argument,
// saying why, when VORN_FORCE_TOOL_PATH names no path or one this processor
// does not run; front ends ask first, so that the problem is reported before
// any work is done.
std::string_view vector_path();

// The first byte in [p, end) that is '"', '\\' or below 0x20: the end of a
// run of plain bytes in a JSON string; `end` when there is none.
const char* json_string_run_end(const char* p, const char* end);

// ---------------------------------------------------------------------------
// Banding (docs/banding.md defines every step; every implementation must
// reproduce it bit for bit)

struct Banding {
  std::uint32_t bands = 0;
  std::uint32_t rows = 0;  // slots per band; bands * rows <= 128
};

// Probability that two documents of similarity s share at least one band:
// 1 - (1 - s^rows)^bands, powers by repeated multiplication.
double band_collision_probability(double s, Banding banding);

// The (bands, rows) that minimise 0.1 x the false-positive area plus 0.9 x
// the false-negative area of the collision curve around `threshold`, the
// first in (bands, rows) order on a tie.
Banding choose_banding(double threshold);

// FNV-1a 64 over the band index (4 bytes, little-endian) and the band's
// `rows` slots (8 bytes each, little-endian) of a 128-slot signature, band i
// covering slots i*rows .. i*rows+rows-1.
std::uint64_t band_key(const std::uint64_t* signature, std::uint32_t band, std::uint32_t rows);

// The key of one band of a signature.
inline std::uint64_t band_key(const Signature& signature, std::uint32_t band, std::uint32_t rows) {
  return band_key(signature.data(), band, rows);
}

// ---------------------------------------------------------------------------
// Threads

// The system would not start another thread.
struct ThreadStartError {
  std::string message;
};

class ThreadGroup {
 public:
  // `stop` must make every thread of the group return soon and be safe to
  // call from any thread, more than once. The group calls it before joining
  // when the owner leaves early, and as soon as one of its threads fails.
  explicit ThreadGroup(std::function<void()> stop);
  ~ThreadGroup();
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs `body` on a new thread. Throws ThreadStartError when the system
  // refuses one; threads already started are joined as usual.
  void start(std::function<void()> body);

  // Waits for every thread to return by itself, then rethrows the first
  // exception any of them threw.
  void join();

  // Records a failure of the owning thread's own share of the work, as if a
  // thread of the group had failed: the others are stopped.
  void fail(std::exception_ptr failure) noexcept;

 private:
  void join_all() noexcept;

  std::function<void()> stop_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::exception_ptr failure_;
};

// Runs `body(k)` for k in [0, count) on up to `jobs` threads, the calling one
// included; returns once every call has, rethrowing the first failure.
template <typename Body>
void parallel_for(std::size_t count, std::size_t jobs, const Body& body) {
  jobs = std::max<std::size_t>(1, std::min(jobs, count));
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < count;) body(k);
  };
  // Stopping hands out no more items; each thread returns after its current one.
  ThreadGroup threads([&] { next.store(count); });
  for (std::size_t t = 1; t < jobs; ++t) threads.start(run);
  try {
    run();
  } catch (...) {
    threads.fail(std::current_exception());
  }
  threads.join();
}

// ---------------------------------------------------------------------------
// Searching a collection

// A candidate or confirmed pair of documents, first < second.
struct DocPair {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  double similarity = 0.0;
};

// The order in which documents claim to stay when a cluster is cleaned:
// `first` in document order, or by a value per document (`longest`: the
// text's length, the largest first; `largest` / `smallest`: a value of the
// caller's, such as a field of a record). A value that is not a number (NaN)
// comes after every number; ties go to document order.
struct SurvivorRule {
  enum Kind { first, longest, largest, smallest } kind = first;
};

// A permutation of 0 .. n-1: documents in the order they claim to stay.
std::vector<std::uint32_t> survivor_order(SurvivorRule rule, std::span<const double> values,
                                          std::size_t n);

// The fate of one document in a cleaned collection: `kept` is the document
// itself when it stays, else the kept document it goes for, `similarity`
// their similarity (at or above the threshold).
struct Removal {
  std::uint32_t kept = 0;
  double similarity = 1.0;
};

// How candidates are found.
enum class Reach {
  bands,       // documents sharing a band key
  linear,      // each bucket's members with its first member only
  exhaustive,  // every pair
};

// What a search is asked for.
struct SearchOptions {
  double threshold = 0.8;
  Banding banding{};  // unused with Reach::exhaustive
  Reach reach = Reach::bands;
  bool pairs = false;       // the confirmed pairs, sorted
  bool candidates = false;  // every candidate pair with its similarity, kept or not
  bool clusters = false;    // connected components of the confirmed pairs
  bool removals = false;    // the fate of every document (Removal)
  bool count = false;       // count candidates and confirmed pairs even when
                            // nothing else needs them
  SurvivorRule keep{};
  std::size_t jobs = 1;
  // For a report of the run, collected on the way: a histogram of every
  // candidate's similarity (SearchResult::similarities), and how many
  // documents each of these thresholds would remove by the same cleaning
  // rule over the candidates this run made (SearchResult::removed_at): as a
  // run at that threshold with the same bands would remove. The histogram
  // holds every candidate with `count` or a pair list; with neither, in a
  // band bucket of more than 65 documents only each one's pairs with the
  // next 64 (huge groups of near duplicates would cost millions of
  // estimates). Memory: nothing more with the
  // bands (the band index answers each threshold); the linear mode and exact
  // confirmation keep their candidates at or above the lowest threshold. The
  // bands were chosen for `threshold`: pairs they rarely make at another
  // (see band_collision_probability) are missing from its count.
  bool histogram = false;
  std::vector<double> what_if;
  // Told how a search that left memory (Collection::set_memory_budget)
  // gets on: the phase, the work done in it and its total (0 when unknown).
  // Called often; throttling is the caller's.
  std::function<void(std::string_view phase, std::size_t done, std::size_t total)> progress;
};

// Confirms candidate pairs by another measure than the estimate (the exact
// similarity of the texts): returns the pairs to keep, each with its new
// similarity, in their order. With `keep_all`, every pair that could still be
// measured is returned, whatever its similarity.
using ExactCheck = std::function<std::vector<DocPair>(std::vector<DocPair> pairs, bool keep_all)>;

// Exact confirmation in the front ends' hands: the documents some pair
// names, ascending; then the pairs scored by the exact similarity of their
// shingle sets (sets[i] for documents[i]; a pair with a document whose set is
// missing is dropped), those at or above the threshold kept (all of them
// with `keep_all`), in their order.
std::vector<std::uint32_t> documents_of(std::span<const DocPair> pairs);
std::vector<DocPair> score_exactly(std::vector<DocPair> pairs,
                                   std::span<const std::uint32_t> documents,
                                   std::span<const std::optional<std::vector<std::uint64_t>>> sets,
                                   double threshold, bool keep_all, std::size_t jobs);

// A size such as 512M, 4G or 1048576 (K, M, G and T are powers of 1024):
// nullopt when it is not one.
std::optional<std::size_t> parse_memory_size(std::string_view text);

// The memory budget a run takes when given none: half of this machine's
// memory.
std::size_t default_memory_budget();

// The temporary files of a search that outgrew its memory budget could not
// be made, written or read back (a full disk, a folder that is not there);
// the message names the folder and says which.
class SpillError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SpillStore;

// The signatures of a collection, with their band keys made as each one
// arrives, while it is in the cache. Documents may be put in any order, each
// number at most once; numbers never put (failed documents, documents
// without words) take no part, and finish() closes the gaps.
class Collection {
 public:
  explicit Collection(Banding banding);
  ~Collection();
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;

  // Puts document `index`. `value` ranks it for SurvivorRule (its length, or
  // a value of the caller's); unused for `first`.
  void put(std::size_t index, const Signature& signature, double value = 0.0);
  // Puts the document after the last one put.
  void add(const Signature& signature, double value = 0.0) { put(end_, signature, value); }

  // Numbers the documents put 0 .. size()-1 in the order of their indices.
  // Called by search(); putting more afterwards is an error.
  void finish();
  bool finished() const { return finished_; }
  // After finish(): the documents, and the index each was put under.
  std::size_t size() const { return size_; }
  const Signature& signature(std::size_t d) const { return signatures_[d]; }
  std::span<const std::size_t> indices() const { return indices_; }
  std::span<const double> values() const { return {values_, size_}; }
  // After finish(): the survivor values of every document, when they are
  // known only then.
  void set_values(std::span<const double> values);
  Banding banding() const { return banding_; }

  // Before the first put: once the signatures and band keys would take
  // more than about `bytes`, they go to files in `temp_dir` (the system's
  // temporary folder when empty) and the search reads them from there, with
  // the same answers. Only the band search by the estimate (Reach::bands,
  // no ExactCheck, no histogram or what_if) runs from files; a search
  // asking for more of a collection that left memory throws
  // std::invalid_argument. The files have no name from the moment they
  // are opened, so none outlives the process, however it ends.
  void set_memory_budget(std::size_t bytes, std::string temp_dir = {});
  // Whether the documents went to files.
  bool spilled() const { return spill_ != nullptr; }
  // The bytes of temporary files written so far.
  std::uint64_t temporary_bytes() const;

 private:
  friend struct SearchRun;
  friend struct SpillSearch;
  void make_keys();
  void start_spill();
  void put_spilled(std::size_t index, const Signature& signature, double value, std::size_t wanted);
  void finish_spilled();

  Banding banding_;
  bool finished_ = false;
  std::size_t end_ = 0;   // one past the largest index put
  std::size_t size_ = 0;  // after finish()
  // Grown by realloc, indexed by the index put until finish() closes the
  // gaps: a large block's pages move rather than its bytes.
  Signature* signatures_ = nullptr;
  std::uint64_t* keys_ = nullptr;  // bands per document, document after document
  std::uint64_t* digests_ = nullptr;
  double* values_ = nullptr;
  std::size_t room_ = 0;
  std::vector<bool> present_;
  std::size_t waiting_[4] = {};  // documents whose keys are still to be made
  std::size_t unkeyed_ = 0;
  std::vector<std::size_t> indices_;
  std::size_t budget_ = SIZE_MAX;
  std::string temp_dir_;
  std::unique_ptr<SpillStore> spill_;
  std::vector<Signature> spill_waiting_;  // whose keys are still to be made
};

// What a search found. Documents are numbered as put into the Collection.
struct SearchResult {
  std::size_t copies = 0;      // documents whose signature an earlier one has
  std::size_t candidates = 0;  // candidate pairs estimated (with `count` or pairs)
  std::size_t confirmed = 0;   // pairs at or above the threshold, copies included
  std::vector<DocPair> pairs;  // with `pairs` or `candidates`: sorted by (first, second)
  // With `clusters` or `removals`: the cluster of each document, SIZE_MAX
  // when it is in none, clusters numbered in the order of their first
  // document, and how many there are.
  std::vector<std::size_t> cluster_of;
  std::size_t cluster_count = 0;
  // With `clusters`: each cluster's members in document order. Removals
  // alone go without them: millions of small clusters cost tens of bytes a
  // document as lists, more than anything else a cleaning run holds.
  std::vector<std::vector<std::uint32_t>> clusters;
  std::vector<Removal> removals;  // with `removals`: one per document
  std::size_t removed = 0;
  // With `histogram`: bin k counts the candidate pairs (copies included, in
  // the last bin) of similarity s with k/128 <= s < (k+1)/128; bin 128 holds
  // s = 1. Estimates are k/128 exactly, one bin each.
  std::array<std::size_t, VORN_TEXT_SIGNATURE_LEN + 1> similarities{};
  // One per SearchOptions::what_if threshold; SIZE_MAX where the band index
  // would have needed more than 8 estimates per document on average (huge
  // groups of near duplicates kept apart by a high threshold).
  std::vector<std::size_t> removed_at;
};

// The histogram bin of a similarity, as SearchResult::similarities counts it.
std::size_t similarity_bin(double similarity);

// Searches `collection` for near-duplicate pairs. Copies collapse onto the
// first document with their signature (paired with it at similarity 1), the
// others become candidates as `options.reach` says and are confirmed by the
// estimate, or by `exact` when given. Removals take the documents in
// survivor order: each goes for the most similar kept document it is
// confirmed against (the earliest in survivor order on a tie), or stays.
SearchResult search(Collection& collection, const SearchOptions& options,
                    const ExactCheck* exact = nullptr);

// ---------------------------------------------------------------------------
// The report of a deduplication run
//
// One self-contained HTML page for a reader: the run's counts, how its
// candidates' similarities spread around the threshold, what other
// thresholds would remove, the bands' collision curve, the cluster sizes and
// a sample of clusters with their texts side by side, word differences
// marked. No script, no request to anywhere; every text and name from the
// collection is escaped. The front ends (the tool, Python) fill in what only
// they know (the inputs, the names, the texts) and share the rest.

// The thresholds of the page's table: 0.50 to 0.95 by 0.05, and the run's.
std::vector<double> report_thresholds(double threshold);

// Asks a search for what the page shows: the histogram, the table's
// removals, the clusters and every document's fate.
void prepare_report(SearchOptions& search);

// The clusters a page shows: the `largest` largest (the earliest first on a
// tie), then up to `total` in all, every k-th of the others in cluster
// order. The same clusters whatever the run's threads.
std::vector<std::size_t> sample_clusters(const std::vector<std::vector<std::uint32_t>>& clusters,
                                         std::size_t largest, std::size_t total);

// A removed document beside the kept one it goes for.
struct ReportRow {
  std::uint32_t removed = 0, kept = 0;  // document numbers
  double similarity = 0.0;
};

struct ReportCluster {
  std::size_t number = 0;
  std::vector<std::uint32_t> members;  // all of them, in document order
  std::vector<Removal> fates;          // of each member
  std::vector<ReportRow> rows;         // the first few removals
};

struct ReportPage {
  // Who wrote it ("vorn-text 1.2.0"), and how a run counts every candidate
  // when it did not (an option to name).
  std::string producer, how_to_count;
  // The run.
  std::vector<std::string> inputs;
  double threshold = 0.8;
  Banding banding{};  // bands = 0: every pair compared
  std::string method, verify, keep;
  // Its counts.
  std::size_t documents = 0, failed = 0, without_words = 0, compared = 0, copies = 0,
              candidates = 0, confirmed = 0, clusters = 0, removed = 0;
  // Whether candidates and pairs were counted (and every candidate binned):
  // a run that lists no pairs counts them only when asked.
  bool counted = true;
  std::array<std::size_t, VORN_TEXT_SIGNATURE_LEN + 1> similarities{};
  std::vector<std::pair<double, std::size_t>> what_if;  // threshold, removed
  std::vector<std::size_t> cluster_sizes;               // one per cluster
  // The sample, largest first, then the others in cluster order.
  std::vector<ReportCluster> sample;
  std::size_t largest_shown = 0;  // how many of the sample are the largest
  // The name of a compared document by number (asked only for the sample's).
  std::function<std::string(std::uint32_t)> name;
  // The texts of the rows, cut to `text_limit` bytes (nullopt: could not be
  // read again).
  struct Text {
    std::optional<std::string> text;
    bool cut = false;
  };
  std::map<std::uint32_t, Text> texts;
  std::size_t text_limit = 0;
  std::string texts_note;  // why no text is shown, when none is
  // Why these documents' texts are not shown, where they alone have none.
  std::map<std::uint32_t, std::string> text_notes;

  // The documents whose texts the rows show, ascending.
  std::vector<std::uint32_t> wanted_texts() const;
  // Gives document `d` its text, cut to text_limit.
  void show_text(std::uint32_t d, std::string_view text);
};

// The page of a search run with prepare_report's options: everything the
// run knows, the sample chosen and the texts it wants listed (unread).
// `exact`: the run confirmed by an ExactCheck.
ReportPage report_page(const SearchOptions& search, const SearchResult& found, bool exact);

// The whole page.
std::string render_report(const ReportPage& page);

// ---------------------------------------------------------------------------
// Files

// What makes two names one file whatever path reaches it: device and file
// number (volume serial and file index on Windows).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  bool known = false;  // false when the system could not tell
};

inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.file == b.file;
}

// The identity of an open descriptor.
FileIdentity identity_of(int fd);

// ---------------------------------------------------------------------------
// The index file: one SQLite database holding the signatures of indexed
// documents and their band keys (docs/index.md describes the layout). Built
// only where SQLite is (the VORN_CLI_INDEX option); the schema and every
// statement live behind this interface.

// What the index was built for: candidates come from `banding`, and a match
// is a pair at or above `threshold`.
struct IndexSettings {
  double threshold = 0.8;
  Banding banding;
};

// The file is missing, foreign, damaged, of other settings, cannot be
// written where it is, or SQLite failed; the message names the file and
// says which.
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
// The same for `count` signatures at once, for documents first_doc,
// first_doc + 1, ..., document after document: four at a time with vector
// multiplies where the processor has them.
void append_band_keys(const Signature* const* signatures, std::size_t count, const Banding& banding,
                      std::int64_t first_doc, std::vector<BandKey>& out);

struct IndexStats {
  std::uint64_t documents = 0;
  std::uint64_t band_keys = 0;
  std::uint64_t runs = 0;  // sorted runs the band keys are in (format 2; 0 for format 1)
  std::uint64_t page_size = 0;
  std::uint64_t pages = 0;
  std::uint64_t free_pages = 0;
  std::uint64_t file_bytes = 0;     // the database file
  std::uint64_t wal_bytes = 0;      // its write-ahead log, not yet copied back
  double bytes_per_document = 0.0;  // file and log together; 0 when empty
};

// An indexed document found for a query.
struct IndexMatch {
  std::int64_t doc = 0;
  std::string id;
  double similarity = 0.0;
};

// What a query asks for: the matches at or above `min_similarity` (by
// default the index's threshold, or 0 with `top`) among the documents
// sharing a band (every document with `exhaustive`: slow, but finds matches
// the banding is not tuned for). With `top`, the `top` best whatever the
// bands: the candidates first, and only when fewer than `top` of them are
// at or above the minimum, every other document too (a read of the whole
// index).
struct IndexQuery {
  std::optional<double> min_similarity;
  std::optional<std::size_t> top;
  bool exhaustive = false;
};

// How a store is opened.
enum class IndexAccess {
  read,
  write,             // an error where this process may not write the file
  write_if_allowed,  // write where allowed, else read
};

// One entry of a packed run of band keys (neardup/src/key_chunks.h).
struct KeyEntry;

// What add() did with one document.
enum class IndexAdded { added, replaced, present, without_words };

class IndexStore {
 public:
  // The format new indexes are made in. Format 1 (one row per band key)
  // is still read and written as it is, and upgraded on request.
  static constexpr std::int64_t FORMAT_VERSION = 2;

  // Creates a new index at `path`; an existing file is an error. The file
  // appears complete or not at all.
  static void create(const std::string& path, const IndexSettings& settings);

  // Opens an index made by create(). The header is checked before SQLite
  // touches the file, so a foreign file is never changed. Through a symbolic
  // link, the file it names is the index, and its -wal and -shm go beside
  // that file, as for any other SQLite program opening the link. One store
  // is used by one thread at a time.
  IndexStore(const std::string& path, IndexAccess access);
  IndexStore(const std::string& path, bool writable)
      : IndexStore(path, writable ? IndexAccess::write : IndexAccess::read) {}
  ~IndexStore();
  IndexStore(const IndexStore&) = delete;
  IndexStore& operator=(const IndexStore&) = delete;

  const std::string& path() const { return path_; }
  const IndexSettings& settings() const { return settings_; }
  std::int64_t format_version() const { return version_; }
  // Whether this store was opened for writing, and whether this process may
  // write the file and create files beside it.
  bool writable() const { return writable_; }
  bool may_write() const { return may_write_; }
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
  // Inside a transaction: adds a document with words, replacing the one
  // indexed under its id when `replace`, else leaving that one be.
  IndexAdded add(std::string_view id, const Fingerprint& fingerprint, bool replace);

  // Calls `visit` for every indexed document sharing at least one band key
  // with `signature`, by ascending row number, all read in one read
  // transaction.
  void candidates(const Signature& signature,
                  const std::function<void(const IndexedDocument&)>& visit);
  IndexedDocument document(std::int64_t doc);
  // Calls `visit` for every indexed document in row order.
  void scan(const std::function<void(const IndexedDocument&)>& visit);

  // The indexed documents matching `signature`, best first, equal estimates
  // in the order they were indexed; none for a text without words. Adds the
  // candidates looked at to `*candidates` when given.
  std::vector<IndexMatch> query(const Signature& signature, const IndexQuery& query,
                                std::size_t* candidates = nullptr);

  std::uint64_t count();
  // The highest row number in use (0 when empty); rows added later are higher.
  std::int64_t last_doc();
  IndexStats stats();
  // SQLite's own consistency check, then the index's: every document has
  // exactly one band key per band, the one its signature gives, and every
  // band key names a document. Empty when sound, else what is wrong.
  std::string check_consistency();
  // Format 2: merges every run of band keys into one, in a transaction of
  // its own, so that a lookup searches one place per band. Worth it after
  // adding a large part of the index at once; false when there was at most
  // one run (or the index is of format 1).
  bool merge_all_runs();
  // Copies what the log holds into the file as far as readers and the
  // writer let it, without waiting for them: for a second connection
  // beside the writer's, so that the writer goes on while this copies.
  void copy_log();
  // The writer copies its log into the file itself once the log holds this
  // many pages (SQLite's default is 1000).
  void copy_log_after(int pages);
  // Format 2: while adding what merge_all_runs() will merge at the end,
  // runs are merged more at a time and so less often.
  void merge_for_bulk(bool bulk) { bulk_ = bulk; }
  // Rewrites a format-1 index in the current format, in one transaction,
  // then gives the space back to the system; true when it did, false when
  // the index is in the current format already.
  bool upgrade();

 private:
  struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const;
  };
  using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
  // Check: read-only, to look at a file before anything may write to it.
  enum class Access { Check, Read, Write };
  void connect(Access access);
  void check_schema();
  void disconnect();
  sqlite3_stmt* prepare(Statement& slot, const char* sql);
  [[noreturn]] void fail(std::string_view what) const;
  void check(int rc, std::string_view what) const;
  void require_writable() const;
  void read_settings();
  void flush_keys();
  void read_row(std::int64_t doc, IndexedDocument& d);
  // Format 2: the band keys in runs (see key_chunks.h).
  struct Run {
    std::int64_t run;
    std::int64_t keys;
  };
  class RunWriter;
  const std::vector<Run>& read_runs();
  void lookup_runs(std::uint32_t band, std::int64_t key, std::vector<std::int64_t>& docs);
  void write_run(const std::vector<BandKey>& keys);
  void merge_runs(const std::vector<std::int64_t>& runs);
  void compact_runs();
  void give_back_free_pages();
  void remove_keys(const Signature& signature, std::int64_t doc);
  bool decode(const void* blob, int size, std::int64_t first, std::vector<KeyEntry>& out) const;
  std::string check_runs(std::uint64_t& keys);

  std::string path_;  // as given, for messages
  std::string file_;  // the file itself, symbolic links resolved
  std::vector<FileIdentity> files_;
  // Whether this process may write the file and create files beside it.
  bool may_write_ = false;
  bool writable_ = false;
  ::sqlite3* db_ = nullptr;
  IndexSettings settings_;
  std::int64_t version_ = FORMAT_VERSION;
  // Band keys of the documents inserted since the last flush, written sorted
  // at commit.
  std::vector<BandKey> pending_keys_;
  // Format 2: where each pending key is in pending_keys_, by key, so that
  // lookups see them before they are written as a run.
  std::unordered_multimap<std::int64_t, std::size_t> pending_at_;
  static constexpr std::size_t KEYS_PER_STATEMENT = 64;
  Statement find_, insert_doc_, insert_key_, insert_keys_, delete_doc_, delete_key_, lookup_,
      fetch_, scan_;
  Statement begin_, begin_read_, commit_, rollback_;
  Statement runs_, chunk_at_, chunk_put_, chunk_drop_, run_put_, run_keys_, run_drop_,
      run_chunks_drop_;
  std::vector<Run> run_list_;
  bool bulk_ = false;
  std::vector<KeyEntry> chunk_;
  // Reused by every lookup.
  std::vector<std::int64_t> found_;
  IndexedDocument candidate_;
};

// Which documents duplicate an index or an earlier document of the same
// run, as "vorn-text index dedup" answers: each is a duplicate of the most
// similar indexed document at or above the index's threshold (the earliest
// indexed on a tie), else of the most similar earlier new document of the
// run, else new, and then looked up by those after it.
struct IndexVerdict {
  bool duplicate = false;
  bool indexed = false;         // `of` is in the index, not an earlier document
  std::string of;               // the id of the document it duplicates
  std::size_t of_position = 0;  // with !indexed: that document's place in the run
  double similarity = 0.0;
  std::int64_t of_doc = 0;  // with indexed: its row (IndexStore::document)
};

class IndexDedup {
 public:
  // The run sees the index as it is now: rows the caller adds during the
  // run are looked up among the run's own documents instead.
  explicit IndexDedup(IndexStore& store);
  ~IndexDedup();
  IndexDedup(const IndexDedup&) = delete;
  IndexDedup& operator=(const IndexDedup&) = delete;

  // The verdict on the next document of the run. A text without words is
  // new and takes no further part.
  IndexVerdict check(std::string_view id, const Signature& signature);

 private:
  struct RunBands;
  IndexStore& store_;
  std::int64_t last_before_;
  std::size_t position_ = 0;
  std::unique_ptr<RunBands> run_;
};

// The report page of an IndexDedup run. The page's documents are the
// indexed documents the run found duplicated (numbered first, in the order
// they were first found) and then the run's own: the histogram, the table
// and the clusters come from a search of these with the index's threshold
// and bands, as a run of the same documents without an index would make
// them; the removals are the run's verdicts, indexed documents never
// removed. Holds every document's signature until the page is made.
class IndexDedupReport {
 public:
  explicit IndexDedupReport(IndexStore& store);
  ~IndexDedupReport();
  IndexDedupReport(const IndexDedupReport&) = delete;
  IndexDedupReport& operator=(const IndexDedupReport&) = delete;

  // The next document given to IndexDedup::check, and its verdict.
  void add(const Signature& signature, const IndexVerdict& verdict);
  // The page, its texts unread; reads the duplicated indexed documents.
  ReportPage page(std::size_t jobs);
  // After page(): a page document's indexed id, or the place in the run
  // (as counted by add) of one of the run's.
  bool is_indexed(std::uint32_t d) const { return d < indexed_ids_.size(); }
  const std::string& indexed_id(std::uint32_t d) const { return indexed_ids_[d]; }
  std::size_t run_position(std::uint32_t d) const {
    return run_positions_[d - indexed_ids_.size()];
  }

 private:
  IndexStore& store_;
  std::vector<Signature> signatures_;
  std::vector<IndexVerdict> verdicts_;
  std::vector<std::string> indexed_ids_;
  std::vector<std::size_t> run_positions_;
};

}  // namespace vorn::neardup
