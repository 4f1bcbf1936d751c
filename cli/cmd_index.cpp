// vorn-text index: a near-duplicate index kept on disk, added to over time
// and queried with new documents.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <unordered_map>

#include "args.h"
#include "commands.h"
#include "dedup_report.h"
#include "engine.h"
#include "help.h"
#include "index_writer.h"
#include "json.h"
#include "output.h"
#include "pipeline.h"
#include "report.h"
#include "source_args.h"

namespace vorn::cli {

namespace {

// Shown by --help with OPTIONS and EXIT_STATUS; the actions it lists are dispatched by run_index.
constexpr std::string_view ABOUT = R"(Usage: vorn-text index ACTION INDEX [OPTIONS] [ARGS]

Keeps the signatures of a collection in one file (an SQLite database, see
docs/index.md) and checks new documents against it. Fingerprints never change
between versions, so an index stays valid as long as it is kept.

Actions:
  create INDEX          make an empty index for a threshold (-t, default 0.8)
                        or an explicit --bands B --rows R
  add INDEX PATH...     index the documents; ids already indexed are skipped
                        (--replace replaces them). Commits every --batch
                        documents: stopped by Ctrl-C or killed, the index keeps
                        whole documents only, and running the same command
                        again finishes the work
  remove INDEX ID...    drop documents by id (--from FILE: one id per line)
  query INDEX PATH...   for each document, the indexed ones at or above the
                        threshold (--min S to ask for more similar ones), or
                        the --top K by estimate
  dedup INDEX PATH...   which documents duplicate the index or an earlier one
                        of the PATHs; --add indexes the others in the same run
  stats INDEX           counts, settings and sizes as one JSON line; --check
                        also checks the file (SQLite's integrity check, and
                        one band key per band for every document)
  upgrade INDEX         rewrite an index of format 1 in the current format
                        (format 2: band keys packed in sorted runs, so that
                        adding stays fast at millions of documents), in one
                        transaction; other commands read and write format 1
                        as it is

Documents are read as "vorn-text dedup" reads them: files, folders, "-", and
with --jsonl or --fingerprints JSON lines. A document's id is its path, its
--id-field, or the "path"/"id" of a saved fingerprint. Documents without words
are not indexed and match nothing.

Output, one JSON line per document (query and dedup):
  {"id":"new.txt","matches":[{"id":"old.txt","similarity":0.9375}]}
  {"id":"b.txt","status":"duplicate","of":"a.txt","similarity":0.9,"indexed":true}
  {"id":"c.txt","status":"new"}
"indexed" tells whether "of" is in the index (true) or an earlier PATH.
Matches are sorted by similarity, highest first, then by the order they
were indexed.
)";

constexpr std::string_view EXIT_STATUS =
    R"(Exit status: 0 success; 1 some input could not be read, an id to remove is not
indexed, the index cannot be used (missing, not an index, damaged, built with
other settings) or the output could not be written; 2 bad command line;
130 add or dedup --add stopped by Ctrl-C (whole batches are kept).
)";

// 128 plus the number of SIGINT, the usual shell status for a run stopped by Ctrl-C.
constexpr int EXIT_INTERRUPTED = 130;

// allow_only walks this table to find the options that were given, so an option any action accepts
// must appear here as well as in that action's allowed list.
constexpr OptionSpec OPTIONS[] = {
    {"threshold", 't', "T",
     "create: similarity of a match, 0\u00A0<\u00A0T\u00A0<=\u00A01 (default 0.8); other "
     "actions: the index must have been built with T"},
    {"bands", 0, "B", ""},
    {"rows", 0, "R", "the banding (create), or the one expected"},
    {"replace", 0, "", "add: re-index ids already present"},
    {"batch", 0, "N", "add, dedup --add: documents per commit (default 10000)"},
    {"min", 0, "S", "query: report matches at or above S (default: the index's threshold)"},
    {"top", 0, "K",
     "query: the K best indexed documents whatever their estimate (with --min: of those at or "
     "above it) and whatever the bands: the candidates sharing a band first; only when fewer "
     "than K of them qualify is every other document ranked too, which reads the whole index "
     "(as --exhaustive does) for that query"},
    {"exhaustive", 0, "",
     "query: compare with every indexed document instead of the candidates sharing a band "
     "(slow; finds matches below the threshold the banding is tuned for)"},
    {"add", 0, "", "dedup: index the documents found new"},
    {"report", 0, "FILE",
     "dedup: also write an HTML page for a reader, as \"vorn-text dedup --report\" does, of "
     "the run's documents and the indexed ones they duplicate (whose texts the index does not "
     "keep); holds the run's signatures in memory until the page is written"},
    {"from", 0, "FILE", "remove: ids one per line (\"-\": standard input)"},
    {"check", 0, "", "stats: check the whole file first; status 1 if damaged"},
    with_help(shared::OUTPUT,
              "query, dedup: write to FILE instead of standard output; FILE must not be the index"),
    with_help(shared::JSONL, ""),
    with_help(shared::FINGERPRINTS, ""),
    with_help(shared::TEXT_FIELD, ""),
    with_help(shared::ID_FIELD, ""),
    with_help(shared::MAX_SIZE, "how documents are read (see \"vorn-text dedup --help\")"),
    with_help(shared::HIDDEN, ""),
    with_help(shared::GLOB, ""),
    with_help(shared::EXCLUDE, ""),
    with_help(shared::FILES_FROM,
              "add, query, dedup: which files are read, as \"vorn-text dedup --help\" tells"),
    shared::DECODE,
    shared::JOBS,
    with_help(shared::STATS,
              "add, query, dedup, remove: one JSON line of counts and timings on standard error"),
    shared::ALL_ERRORS,
    shared::QUIET,
    shared::HELP,
};

// Options that belong to some actions only.
void allow_only(const Args& args, std::string_view action,
                const std::vector<std::string_view>& allowed) {
  // Every option given on the command line must be in `allowed`; --help is always let through,
  // since run_index handles it before any action runs.
  for (const auto& o : OPTIONS) {
    if (!args.has(o.name) || o.name == "help") continue;
    if (std::find(allowed.begin(), allowed.end(), o.name) == allowed.end()) {
      throw UsageError{"index " + std::string(action) + " takes no --" + std::string(o.name)};
    }
  }
}

// The options for reading documents; -t, --bands, --rows and --stats are in the list too, because
// each action that reads documents opens the index through open_index, which checks the settings.
const std::vector<std::string_view> SOURCE_OPTIONS = {
    "jsonl",      "fingerprints", "text-field", "id-field", "max-size",   "decode",
    "all-errors", "hidden",       "glob",       "exclude",  "files-from", "jobs",
    "quiet",      "threshold",    "bands",      "rows",     "stats"};

// Takes `more` by value and appends the shared list, so each action keeps only its own extra
// names.
std::vector<std::string_view> with_source(std::vector<std::string_view> more) {
  more.insert(more.end(), SOURCE_OPTIONS.begin(), SOURCE_OPTIONS.end());
  return more;
}

// -t, --bands and --rows as given; create fills in what is missing.
struct AskedSettings {
  // Left empty when -t is not given, so open_index checks only what was asked for.
  std::optional<double> threshold;
  std::optional<Banding> banding;
};

AskedSettings asked_settings(const Args& args) {
  AskedSettings asked;
  asked.threshold = args.number("threshold");
  // The negated form also refuses NaN, since every comparison with NaN is false.
  if (asked.threshold && !(*asked.threshold > 0.0 && *asked.threshold <= 1.0)) {
    throw UsageError{"--threshold must be greater than 0 and at most 1"};
  }
  // Either option alone starts the banding check; an absent one leaves its count empty, so giving
  // only one of the two is refused.
  if (args.has("bands") || args.has("rows")) {
    const auto b = args.count("bands", 1, VORN_TEXT_SIGNATURE_LEN);
    const auto r = args.count("rows", 1, VORN_TEXT_SIGNATURE_LEN);
    if (!b || !r) throw UsageError{"--bands and --rows go together"};
    // The bands times rows must fit in the signature's slots: 16 x 8 = 128 passes, 20 x 8 = 160 is
    // refused.
    if (*b * *r > VORN_TEXT_SIGNATURE_LEN) throw UsageError{"--bands x --rows exceeds 128 slots"};
    asked.banding = Banding{static_cast<std::uint32_t>(*b), static_cast<std::uint32_t>(*r)};
  }
  return asked;
}

// Opens the index and holds it to the settings asked on the command line.
// A query asking another threshold is told how to ask for it of this index.
std::unique_ptr<IndexStore> open_index(const Args& args, bool writable, bool query = false) {
  // Reads the settings before opening, so a bad -t is reported as a usage error instead of an
  // index error.
  const AskedSettings asked = asked_settings(args);
  auto store = std::make_unique<IndexStore>(args.operands()[0], writable);
  try {
    store->require_settings(asked.threshold, asked.banding);
  } catch (const IndexError& e) {
    const double built = store->settings().threshold;
    // Rethrows the original error unless this is a query that asked for a -t other than the
    // threshold the index was built with.
    if (!query || !asked.threshold || *asked.threshold == built) throw;
    const std::string t = format_double(*asked.threshold);
    std::string hint = std::string(e.what()) + "; to report matches at or above " + t +
                       " from this index, use --min " + t + " instead of -t";
    // E.g. an index built at 0.8 queried with -t 0.7 is told to use --min 0.7 and --exhaustive;
    // with -t 0.9 only --min 0.9 is suggested.
    if (*asked.threshold < built) {
      hint += " (with --exhaustive to find every one below " + format_double(built) +
              ", which its bands are not tuned for)";
    }
    throw IndexError(hint);
  }
  return store;
}

// The statistics line on standard error; false when it could not be written.
bool print_stats(const std::string& line) {
  // A failed write is detected by the flush result and the error flag of stderr, not by fputs.
  std::fputs(line.c_str(), stderr);
  if (std::fflush(stderr) == 0 && !std::ferror(stderr)) return true;
  print_error("standard error: cannot write the statistics");
  return false;
}

// A document that can take part: fingerprinted, with words, with an id that
// SQLite and every reader of the file can hold as text.
struct Usable {
  // The document's name from the pipeline, which is its path or its --id-field value.
  std::string id;
  Fingerprint fingerprint;
  // The pipeline's index of the document; write_index_report uses it to find the text again.
  std::size_t position = 0;  // in the walk of the inputs
};

struct ReadCounts {
  // Counted before any check, so documents that failed to read are included.
  std::size_t documents = 0;  // found, failed ones included
  std::size_t read = 0;       // read and fingerprinted
  std::size_t without_words = 0;
};

// Runs the documents under `operands` through the library and hands the
// usable ones to `use` in document order, whatever order the workers finish
// in, so that row numbers and reports do not depend on --jobs.
void read_in_order(const std::vector<std::string>& inputs, const PipelineOptions& options,
                   InputFailures& failures, ReadCounts& counts,
                   const std::function<void(Usable&&)>& use) {
  // Holds whole results that arrived before their turn, keyed by their index in the walk.
  std::map<std::size_t, DocumentResult> waiting;
  std::size_t next = 0;
  auto deliver = [&](DocumentResult&& r) {
    ++counts.documents;
    // Failed documents are counted above and then dropped here; the pipeline has already recorded
    // them in failures.
    if (!r.fingerprint) return;
    ++counts.read;
    // A document with no words and no shingles is counted and skipped instead of indexed, as the
    // help says.
    if (r.fingerprint->words == 0 && r.fingerprint->shingles == 0) {
      ++counts.without_words;
      return;
    }
    // Reported as a failure, so the run still goes on but ends with status 1.
    if (first_invalid_utf8(r.name)) {
      failures.add(r.name, "its id is not well-formed UTF-8, so it cannot be indexed");
      return;
    }
    use(Usable{std::move(r.name), *r.fingerprint, r.index});
  };
  // Delivers r right away when it is the next one due, and then releases any waiting results that
  // follow it in sequence.
  run_pipeline(inputs, options, failures, [&](DocumentResult&& r) {
    if (r.index != next) {
      waiting.emplace(r.index, std::move(r));
      return;
    }
    deliver(std::move(r));
    ++next;
    for (auto it = waiting.begin(); it != waiting.end() && it->first == next;
         it = waiting.erase(it), ++next) {
      deliver(std::move(it->second));
    }
  });
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Builds a flat JSON object whose keys are written as given, without escaping.
std::string stats_line(const std::vector<std::pair<const char*, double>>& fields) {
  std::string line = "{";
  for (const auto& [name, value] : fields) {
    if (line.size() > 1) line += ',';
    line += '"';
    line += name;
    line += "\":";
    // Counts print as whole numbers, not in the shortest double form (2e+05).
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
      char digits[32];
      std::snprintf(digits, sizeof digits, "%.0f", value);
      line += digits;
    } else {
      line += format_double(value);
    }
  }
  return line + "}\n";
}

using Fields = std::vector<std::pair<const char*, double>>;

// Reads the documents in order and hands each to `answer`, which may append
// an output line; writes the lines to --output (standard output), commits
// the last batch of `writer`, prints the --stats line with `more_stats`
// and the line `summary` makes from the counts and failures (when given),
// and returns the exit status.
int answer_each(
    const Args& args, const IndexStore& store, PipelineOptions options, IndexWriter* writer,
    const std::function<void(const Usable&, std::string&)>& answer,
    const std::function<Fields()>& more_stats,
    const std::function<std::string(const ReadCounts&, std::size_t failed)>& summary = nullptr,
    const std::function<bool(const std::vector<std::string>& inputs, const ReadCounts&,
                             std::size_t failed)>& report = nullptr) {
  // Operand 0 is INDEX; the documents are the operands after it.
  const std::vector<std::string> inputs = collection_operands(args, 1);
  Output out(args.value("output"), false);
  if (!out.ok()) {
    print_error(out.error());
    return EXIT_INPUT_FAILED;
  }
  // The index is an input like the documents: an output replacing it, or
  // its log, would lose it (and strand what a writer adds in the log).
  for (const FileIdentity& file : store.files()) {
    if (out.is(file)) {
      throw UsageError{out.name() + ": the output is also the index (" + store.path() + ")"};
    }
  }
  options.source.output = &out;
  InputFailures failures;
  ReadCounts counts;
  std::string buf;
  // An error thrown here stops the reading and comes out of read_in_order.
  read_in_order(inputs, options, failures, counts, [&](Usable&& d) {
    // Lets the writer stop the run between documents, never in the middle of one.
    if (writer) writer->check_interrupt();
    answer(d, buf);
    // The buffer is written out once it passes 64 KiB (65536 bytes), so memory stays bounded on
    // large runs.
    if (buf.size() > (1 << 16)) {
      out.write(buf);
      buf.clear();
    }
  });
  // The writer's last batch is committed before the final lines are written and before the report
  // page and statistics.
  if (writer) writer->finish();
  out.write(buf);
  // A page that could not be written ends the run with status 1 at once, with no summary or
  // statistics line.
  if (report && !report(inputs, counts, failures.count())) return EXIT_INPUT_FAILED;
  const int status = finish_output(out, failures, counts.read);
  // Printed after finish_output, so it comes after any reported failures.
  if (summary) print_error(summary(counts, failures.count()));
  if (args.has("stats")) {
    // The three common counts come first; each action's own fields follow them in the order
    // more_stats gives.
    Fields fields = {{"documents", counts.documents},
                     {"failed", failures.count()},
                     {"without_words", counts.without_words}};
    for (const auto& f : more_stats()) fields.push_back(f);
    if (!print_stats(stats_line(fields))) return EXIT_INPUT_FAILED;
  }
  return status;
}

void require_paths(const Args& args, std::string_view action) {
  // Operand 0 is the index, so one operand alone is enough only with --files-from; no operand at
  // all is always refused.
  if (args.operands().empty() || (args.operands().size() < 2 && !args.has("files-from"))) {
    throw UsageError{"index " + std::string(action) +
                     " needs INDEX and at least one PATH (or --files-from)"};
  }
}

// "idx.db: added 3, skipped 1 (already indexed), failed 0; 12 indexed".
std::string add_summary(const std::string& index, const BackgroundAdder::Counts& c,
                        const ReadCounts& counts, std::size_t failed, std::uint64_t indexed) {
  // c.added includes replacements, so these are shown apart: 5 added with 2 of them replaced gives
  // "added 3, replaced 2".
  std::string line = index + ": added " + std::to_string(c.added - c.replaced);
  if (c.replaced) line += ", replaced " + std::to_string(c.replaced);
  // Skipped counts ids already present and documents without words together; the parentheses break
  // the total down.
  line += ", skipped " + std::to_string(c.present + counts.without_words);
  if (c.present || counts.without_words) {
    line += " (";
    if (c.present) line += std::to_string(c.present) + " already indexed";
    if (c.present && counts.without_words) line += ", ";
    if (counts.without_words) line += std::to_string(counts.without_words) + " without words";
    line += ")";
  }
  line += ", failed " + std::to_string(failed) + "; " + std::to_string(indexed) +
          " documents in the index";
  return line;
}

// Takes only the settings options and exactly one INDEX operand.
int run_create(const Args& args) {
  allow_only(args, "create", {"threshold", "bands", "rows"});
  if (args.operands().size() != 1) throw UsageError{"index create needs exactly one INDEX"};
  const AskedSettings asked = asked_settings(args);
  IndexSettings settings;
  settings.threshold = asked.threshold.value_or(0.8);
  // choose_banding gives the banding only when --bands and --rows were not given; explicit ones
  // are used as given.
  settings.banding = asked.banding.value_or(choose_banding(settings.threshold));
  IndexStore::create(args.operands()[0], settings);
  return EXIT_OK;
}

int run_add(const Args& args) {
  allow_only(args, "add", with_source({"replace", "batch"}));
  require_paths(args, "add");
  const PipelineOptions options = collection_options(args);
  // Accepts 1 to 10,000,000 documents per commit.
  const std::size_t batch = args.count("batch", 1, 10'000'000).value_or(10'000);
  const bool replace = args.has("replace");
  const auto started = std::chrono::steady_clock::now();
  auto store = open_index(args, true);
  // The size before this run, used both by the adder and by the merge rule below.
  const std::uint64_t before = store->count();
  BackgroundAdder adder(*store, batch, replace, before);
  // One line at the end for a person watching; none in a script's log.
  const bool summarize = !args.has("quiet") && stderr_is_terminal();
  // A run that added at least a quarter of what the index then holds ends
  // with its band keys merged into one run: queries then search one place
  // per band, for the price of writing the keys once more. Smaller runs
  // leave their keys to the merges that come by size.
  struct MergeAfter : IndexWriter {
    BackgroundAdder& adder;
    IndexStore& store;
    std::uint64_t before;
    MergeAfter(BackgroundAdder& a, IndexStore& s, std::uint64_t b)
        : adder(a), store(s), before(b) {}
    void check_interrupt() override { adder.check_interrupt(); }
    void finish() override {
      adder.finish();
      const std::uint64_t added = adder.counts().added;
      // Merges when the added documents make up at least a quarter of the index after the run: 100
      // added to 300 gives 400 >= 400 and merges, while 100 added to 301 gives 400 < 401 and does
      // not.
      if (added > 0 && added * 4 >= before + added) store.merge_all_runs();
    }
  } writer(adder, *store, before);
  // The answer callback leaves the buffer empty, so add writes no document lines; it hands each
  // usable document to the background adder.
  return answer_each(
      args, *store, options, &writer,
      [&](const Usable& d, std::string&) { adder.add(d.id, d.fingerprint); },
      [&]() -> Fields {
        const auto& c = adder.counts();
        return {{"added", c.added},
                {"replaced", c.replaced},
                {"already_indexed", c.present},
                {"indexed", store->count()},
                {"seconds", seconds_since(started)}};
      },
      summarize ? [&](const ReadCounts& counts, std::size_t failed) {
        return add_summary(store->path(), adder.counts(), counts, failed, store->count());
      } : std::function<std::string(const ReadCounts&, std::size_t)>());
}

int run_remove(const Args& args) {
  allow_only(args, "remove", {"from", "threshold", "bands", "rows", "stats"});
  if (args.operands().empty()) throw UsageError{"index remove needs INDEX"};
  // The ids given after INDEX come first, then the lines of --from.
  std::vector<std::string> ids(args.operands().begin() + 1, args.operands().end());
  InputFailures failures;
  if (const auto from = args.value("from")) {
    std::string text, error;
    if (!read_file(*from, DEFAULT_MAX_SIZE, text, error)) {
      print_error(*from + ": " + error);
      return EXIT_INPUT_FAILED;
    }
    // Splits on line feeds; a last line without one is still taken.
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string id = text.substr(start, end - start);
      // A trailing carriage return is dropped so files with CRLF line endings match, and empty
      // lines are skipped.
      if (!id.empty() && id.back() == '\r') id.pop_back();
      if (!id.empty()) ids.push_back(std::move(id));
      start = end + 1;
    }
  } else if (ids.empty()) {
    throw UsageError{"index remove needs at least one ID, or --from FILE"};
  }
  auto store = open_index(args, true);
  std::size_t removed = 0;
  // All removals go in one transaction, committed after the loop.
  store->begin();
  for (const auto& id : ids) {
    if (store->remove(id)) {
      ++removed;
    } else {
      // An unknown id is reported, but the other removals still go ahead and are committed; the
      // exit status then becomes 1.
      failures.add(id, "not in the index");
    }
  }
  store->commit();
  if (args.has("stats") && !print_stats(stats_line({{"removed", removed},
                                                    {"not_indexed", failures.count()},
                                                    {"indexed", store->count()}}))) {
    return EXIT_INPUT_FAILED;
  }
  return failures.exit_status();
}

// Percentile of latencies in microseconds (nearest rank).
double percentile(std::vector<double> v, double p) {
  // An empty list gives 0, so a run with no queries still prints a number.
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  // Nearest rank over the sorted list: with 10 values, p = 0.99 gives rank 0.99 x 9 + 0.5 = 9.41,
  // truncated to 9, the largest; p = 0.5 gives rank 5, the sixth value.
  const auto rank = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  // Latencies are kept in seconds; multiplying by 1e6 gives microseconds.
  return v[std::min(rank, v.size() - 1)] * 1e6;
}

int run_query(const Args& args) {
  allow_only(args, "query", with_source({"min", "top", "exhaustive", "output"}));
  require_paths(args, "query");
  const PipelineOptions options = collection_options(args);
  const auto top = args.count("top", 1, 1'000'000);
  const auto min = args.number("min");
  // Unlike -t, --min may be 0, which asks for every candidate.
  if (min && !(*min >= 0.0 && *min <= 1.0)) throw UsageError{"--min must be from 0 to 1"};
  const bool exhaustive = args.has("exhaustive");
  // Opened read-only, with the query flag so that a different -t gets the --min hint.
  auto store = open_index(args, false, true);
  std::vector<double> latencies;
  std::size_t candidates = 0, reported = 0;
  return answer_each(
      args, *store, options, nullptr,
      [&](const Usable& d, std::string& buf) {
        // Only the store lookup is timed; formatting the line is not part of the latency.
        const auto asked = std::chrono::steady_clock::now();
        std::optional<std::size_t> asked_top;
        if (top) asked_top = static_cast<std::size_t>(*top);
        const std::vector<IndexMatch> matches = store->query(
            d.fingerprint.signature, IndexQuery{min, asked_top, exhaustive}, &candidates);
        latencies.push_back(seconds_since(asked));
        reported += matches.size();
        buf += "{\"id\":";
        append_json_string(buf, d.id);
        buf += ",\"matches\":[";
        for (std::size_t i = 0; i < matches.size(); ++i) {
          if (i) buf += ',';
          buf += "{\"id\":";
          append_json_string(buf, matches[i].id);
          buf += ",\"similarity\":" + format_double(matches[i].similarity) + "}";
        }
        buf += "]}\n";
      },
      [&]() -> Fields {
        return {{"queries", latencies.size()},
                {"candidates", candidates},
                {"matches", reported},
                {"query_p50_us", percentile(latencies, 0.50)},
                {"query_p99_us", percentile(latencies, 0.99)}};
      });
}

// The page of an index dedup run, its texts read back from the inputs; the
// index keeps none of its own.
bool write_index_report(Output& page_file, IndexDedupReport& report, IndexStore& store,
                        const std::vector<std::string>& inputs, const PipelineOptions& options,
                        const ReadCounts& counts, std::size_t failed,
                        const std::vector<std::string>& names,
                        const std::vector<std::size_t>& positions) {
  // Gives the rows of the run that take part in the page, keyed by report-wide numbers d that mark
  // a document as indexed or from the run.
  ReportPage page = report.page(options.jobs);
  page.producer = "vorn-text " VORN_TEXT_VERSION;
  page.how_to_count = "--stats";
  page.inputs = inputs;
  // The index is listed as the first input, before the run's PATHs.
  page.inputs.insert(page.inputs.begin(), "index " + store.path());
  page.verify = "estimate";
  page.documents = counts.documents;
  page.failed = failed;
  page.without_words = counts.without_words;
  // Indexed documents are named by their id and marked "(indexed)"; the run's documents take the
  // name recorded when they were checked.
  page.name = [&](std::uint32_t d) {
    return report.is_indexed(d) ? report.indexed_id(d) + " (indexed)"
                                : names[report.run_position(d)];
  };
  // Each indexed document the page wants a text for gets a note, since the index stores no texts.
  for (const std::uint32_t d : page.wanted_texts()) {
    if (report.is_indexed(d)) page.text_notes[d] = "the index keeps no texts";
  }
  return write_report_page(page_file, page, inputs, options,
                           [&](std::uint32_t d) -> std::optional<TextPlace> {
                             // No place to read text from for an indexed document; a run document
                             // is read again from its position in the walk.
                             if (report.is_indexed(d)) return std::nullopt;
                             const std::size_t k = report.run_position(d);
                             return TextPlace{positions[k], names[k]};
                           });
}

int run_dedup_against(const Args& args) {
  allow_only(args, "dedup", with_source({"add", "batch", "output", "report"}));
  require_paths(args, "dedup");
  const PipelineOptions options = collection_options(args);
  const bool add = args.has("add");
  const std::size_t batch = args.count("batch", 1, 10'000'000).value_or(10'000);
  // --batch is refused without --add, since only adding commits in batches.
  if (!add && args.has("batch")) throw UsageError{"--batch goes with --add"};
  // Opened writable only when --add is given.
  auto store = open_index(args, add);
  // The run sees the index as it was: documents it adds are looked up
  // among its own.
  IndexDedup run(*store);
  const std::optional<std::string> report_path = args.value("report");
  std::optional<IndexDedupReport> report;
  // Refused before anything is read or added: a page replacing the index
  // would lose it.
  std::optional<Output> page_file;
  if (report_path) {
    report.emplace(*store);
    page_file.emplace(*report_path, true);
    if (!page_file->ok()) {
      print_error(page_file->error());
      return EXIT_INPUT_FAILED;
    }
    for (const FileIdentity& file : store->files()) {
      if (page_file->is(file)) {
        throw UsageError{*report_path + ": the report is also the index (" + store->path() + ")"};
      }
    }
  }
  std::vector<std::string> names;  // of the run's documents, for the page
  std::vector<std::size_t> positions;
  std::size_t duplicates = 0, fresh = 0, added = 0, present = 0;
  std::optional<BatchWriter> writer;
  if (add) writer.emplace(*store, batch);
  return answer_each(
      args, *store, options, add ? &*writer : nullptr,
      [&](const Usable& d, std::string& buf) {
        // Checked against the index and the earlier documents of this run before any insert, so a
        // document never matches itself.
        const IndexVerdict v = run.check(d.id, d.fingerprint.signature);
        // names and positions are filled only for the page, in the same order as report->add, so
        // that run_position indexes both.
        if (report) {
          report->add(d.fingerprint.signature, v);
          names.push_back(d.id);
          positions.push_back(d.position);
        }
        buf += "{\"id\":";
        append_json_string(buf, d.id);
        // Duplicates are never inserted, even with --add.
        if (v.duplicate) {
          ++duplicates;
          buf += ",\"status\":\"duplicate\",\"of\":";
          append_json_string(buf, v.of);
          buf += ",\"similarity\":" + format_double(v.similarity) +
                 ",\"indexed\":" + (v.indexed ? "true" : "false") + "}\n";
          return;
        }
        ++fresh;
        buf += ",\"status\":\"new\"}\n";
        // Only documents found new reach the insert, and only with --add.
        if (!add) return;
        // A false return means the id is already indexed; it is counted as already_indexed and
        // nothing is written.
        if (!store->insert(d.id, d.fingerprint)) {
          ++present;
          return;
        }
        ++added;
        // Tells the batch writer that one more row was written.
        writer->written();
      },
      [&]() -> Fields {
        return {{"duplicates", duplicates},
                {"new", fresh},
                {"added", added},
                {"already_indexed", present}};
      },
      nullptr,
      report ? [&](const std::vector<std::string>& inputs, const ReadCounts& counts,
                   std::size_t failed) {
        return write_index_report(*page_file, *report, *store, inputs, options, counts, failed,
                                  names, positions);
      } : std::function<bool(const std::vector<std::string>&, const ReadCounts&, std::size_t)>());
}

int run_stats(const Args& args) {
  allow_only(args, "stats", {"threshold", "bands", "rows", "check"});
  if (args.operands().size() != 1) throw UsageError{"index stats needs exactly one INDEX"};
  auto store = open_index(args, false);
  if (args.has("check")) {
    // An empty string means the check found nothing wrong.
    const std::string problem = store->check_consistency();
    if (!problem.empty()) {
      print_error(store->path() + ": damaged index: " + problem);
      return EXIT_INPUT_FAILED;
    }
  }
  const IndexStats st = store->stats();
  const IndexSettings& s = store->settings();
  // Counts the write-ahead log as well as the main file; an empty index gives 0 instead of
  // dividing by zero, and e.g. 40960 bytes over 10 documents gives 4096.
  const double per_doc =
      st.documents ? static_cast<double>(st.file_bytes + st.wal_bytes) / st.documents : 0.0;
  std::string line = stats_line({{"documents", st.documents},
                                 {"band_keys", st.band_keys},
                                 {"threshold", s.threshold},
                                 {"bands", s.banding.bands},
                                 {"rows", s.banding.rows},
                                 {"format_version", store->format_version()},
                                 {"runs", st.runs},
                                 {"page_size", st.page_size},
                                 {"pages", st.pages},
                                 {"free_pages", st.free_pages},
                                 {"file_bytes", st.file_bytes},
                                 {"wal_bytes", st.wal_bytes},
                                 {"bytes_per_document", per_doc}});
  return write_stdout(line);
}

int run_upgrade(const Args& args) {
  allow_only(args, "upgrade", {"threshold", "bands", "rows", "quiet"});
  if (args.operands().size() != 1) throw UsageError{"index upgrade needs exactly one INDEX"};
  auto store = open_index(args, true);
  // Read before upgrade() so the message can name the old format next to the new one.
  const std::int64_t was = store->format_version();
  // A false result means the index was already in the current format; both cases exit with 0.
  const bool done = store->upgrade();
  if (!args.has("quiet")) {
    print_error(
        store->path() +
        (done ? ": upgraded from format " + std::to_string(was) + " to " : ": already in format ") +
        std::to_string(store->format_version()));
  }
  return EXIT_OK;
}

}  // namespace

// argv[0] is the action; the options after it are parsed once against the full table, and each
// action then refuses the ones it does not take.
int run_index(const std::vector<std::string_view>& argv) {
  if (argv.empty())
    throw UsageError{"index needs an action: create, add, remove, query, dedup, stats, upgrade"};
  const std::string_view action = argv[0];
  const Args args({argv.begin() + 1, argv.end()}, OPTIONS);
  // Help is checked before dispatch, so it works with any action word, even an unknown one.
  if (action == "-h" || action == "--help" || args.has("help")) {
    return write_stdout(command_help(ABOUT, OPTIONS, EXIT_STATUS));
  }
  try {
    if (action == "create") return run_create(args);
    if (action == "add") return run_add(args);
    if (action == "remove") return run_remove(args);
    if (action == "query") return run_query(args);
    if (action == "dedup") return run_dedup_against(args);
    if (action == "stats") return run_stats(args);
    if (action == "upgrade") return run_upgrade(args);
  } catch (const IndexError& e) {
    print_error(e.what());
    return EXIT_INPUT_FAILED;
  } catch (const Interrupted&) {
    print_error(
        "interrupted; the index holds every document added so far, and running the same "
        "command again finishes the work");
    return EXIT_INTERRUPTED;
  }
  // Reached only when no action matched; every known action returns above.
  throw UsageError{"unknown index action '" + std::string(action) + "'"};
}

}  // namespace vorn::cli
