// vorn-text dedup: near-duplicate pairs and clusters of a collection.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <type_traits>

#include "args.h"
#include "commands.h"
#include "dedup_report.h"
#include "engine.h"
#include "escape.h"
#include "help.h"
#include "json.h"
#include "kept.h"
#include "name_table.h"
#include "output.h"
#include "pipeline.h"
#include "progress.h"
#include "report.h"
#include "source_args.h"
#include "verify.h"

namespace vorn::cli {

namespace {

// How far below the threshold the bands reach with --verify exact.
constexpr double EXACT_REACH = 0.1;

// Printed for --help, ahead of the options and EXIT_STATUS. The output shapes it describes are the
// ones write_results produces.
constexpr std::string_view ABOUT = R"(Usage: vorn-text dedup [OPTIONS] PATH...

Fingerprints every document under the PATHs and prints the pairs whose
estimated similarity is at least the threshold, the clusters they form
(connected components), and which documents to remove. Only signatures are
kept in memory, about 1.3 KiB per document with the bands; past --memory
they go to temporary files instead (docs/scale.md).
Documents with the same signature (copies) collapse onto the first of them:
each copy pairs with it alone at similarity 1. The others become candidate
pairs by locality-sensitive hashing: the 128 slots are cut into bands of rows
slots; documents that agree on every slot of some band are candidates, each
made once (in the first band they agree in) and confirmed with the estimate.
The bands and rows are chosen from the threshold (see docs/banding.md), or
given. Documents without words take no part.

The estimate counts equal slots out of 128, so it spreads by about
sqrt(J(1-J)/128) around the true shingle similarity J: +-0.035 at 0.8. At
-t 0.8 a pair of true similarity 0.80 passes half the time, one of 0.78 a
third of the time; --verify exact confirms by the true similarity instead.

PATH is a file, a folder (walked recursively) or "-" for standard input
(once). A file reached by several paths (a folder given twice, a link) is
read once, under the first of its names.
Walk order: the PATHs as given, then those of --files-from; in a folder,
its entries sorted by name, byte by byte, each subfolder walked where its
name falls (depth first), so "a/z.txt" comes before "b.txt". Hidden entries
(names starting with ".", such as .git) are left out unless --hidden, and
--glob and --exclude choose among the others; neither is reported.
From folders only regular files are read, and symbolic links to them (links
to folders are not followed); every other entry is reported. Names are
escaped as "vorn-text --help" describes; a name given to more than one
document is warned about.
Documents are named by their path, and ordered as walked; the output
follows that order whatever --jobs is.

Removals: documents are taken in survivor order (--keep); each is removed
for the most similar document already kept that it is confirmed against
(the earliest in survivor order on a tie), or else kept. So every removed
document is at or above the threshold to the kept document it names, even
where a cluster chains documents that do not resemble one another; a
cluster may keep more than one document.

Output (--format jsonl, the default), pairs first, then clusters, then one
line per removed document (in document order) naming the kept document it
goes for and their similarity:
  {"type":"pair","a":"x.txt","b":"y.txt","similarity":0.9375,"cluster":0}
  {"type":"cluster","cluster":0,"size":2,"documents":["x.txt","y.txt"]}
  {"type":"removed","document":"y.txt","kept":"x.txt","similarity":0.9375,"cluster":0}
  {"type":"candidate","a":"x.txt","b":"z.txt","similarity":0.25}  (--show candidates)
A pair or removal at similarity 1 whose texts differ nonetheless (other
word counts, or other canonical texts when read from texts) has
"copy":false after the similarity: the estimate rounds a few differing
shingles among thousands to 1 (--verify exact measures them).
With --format csv, the header "type,cluster,a,b,similarity", then rows
"pair,0,x.txt,y.txt,0.9375", one "cluster,0,x.txt,," row per member,
"removed,0,y.txt,x.txt,0.9375" or "candidate,,x.txt,z.txt,0.25". A name
starting with = + - @ or ' gets one ' in front, so that spreadsheets show it
as text.

Memory: under --memory the run is in memory; past it, signatures and band
keys go to temporary files in --temp-dir (about 1.2 KB per document at
-t 0.8), each band's keys written as sorted runs and merged, and the answers
are the same byte for byte. The files are owner-only and have no name from
the moment they are made, so none outlives the run, however it ends; a full
disk ends the run with status 1 and the output left as it was. A stopped
run starts again from the beginning (there is no resuming): files without a
name cannot be found again, which is what keeps a crash from leaving them
behind; docs/scale.md gives what a restart costs. What memory keeps past
the budget is about 110 bytes per document plus the bytes of its name. The
options --linear, --exhaustive, --verify exact and --report run in memory
whatever --memory says.

JSON lines: a byte-order mark at the start of a file is allowed; a record
that names a field twice is refused (readers disagree on which one counts).
)";

// Each entry is the long name that Args looks up, a short letter (0 for none), the placeholder of
// its value (empty for a flag) and its help line. The shared:: entries follow dedup's own options.
constexpr OptionSpec OPTIONS[] = {
    {"threshold", 't', "T",
     "similarity at or above which a pair is reported, 0\u00A0<\u00A0T\u00A0<=\u00A01 (default "
     "0.8)"},
    {"bands", 0, "B", "use B bands ..."},
    {"rows", 0, "R", "... of R slots each (both or neither; B x R <= 128)"},
    {"exhaustive", 0, "",
     "compare every pair instead of using bands (slow for large collections; n x (n-1) / 2 "
     "comparisons)"},
    {"show", 0, "WHAT",
     "all (pairs, clusters and removals, default), pairs, clusters, removed, or candidates "
     "(every candidate pair with its similarity, kept or not); clusters and removed alone keep "
     "no pairs, so a group of n near duplicates costs no n x (n-1) / 2 lines or memory"},
    {"keep", 0, "WHICH",
     "survivor order: first (document order, default), longest (longest text first), or with "
     "--jsonl max:FIELD / min:FIELD (the largest / smallest number in FIELD first; records "
     "without one last); ties in document order"},
    {"write-kept", 0, "FILE",
     "write what is not removed to FILE, in document order: with --jsonl every such input "
     "record, as read; otherwise the path of every such file read, one per line (a list "
     "--files-from reads back)"},
    {"copy-kept", 0, "DIR",
     "copy every file read and not removed into the new folder DIR, under its path below the "
     "folder given (a file named as a PATH: under that path, made relative); DIR must not "
     "exist, is filled under a hidden name beside it and appears only when every file is in "
     "it; nothing is ever overwritten"},
    {"link-kept", 0, "DIR", "as --copy-kept, with hard links instead of copies (one file system)"},
    {"linear", 0, "",
     "pair each bucket's members with its first member only, then join clusters: linear in the "
     "bucket sizes, for collections with huge near-duplicate groups; clusters may split where "
     "the default would join them (docs/banding.md)"},
    {"report", 0, "FILE",
     "also write an HTML page for a reader: the counts, the candidates' similarities around the "
     "threshold, what thresholds 0.5 to 0.95 would remove, cluster sizes, and a sample of "
     "clusters with the kept and removed texts side by side, differences marked (texts read "
     "again); one file, no script, bounded in size"},
    {"verify", 0, "HOW",
     "confirm candidates by: estimate (default) or exact (the Jaccard similarity of the two "
     "shingle sets; reads the candidates' texts again; the bands are then chosen for the "
     "threshold minus 0.1)"},
    {"memory", 0, "SIZE",
     "memory for signatures and band keys before they go to temporary files: a size such as "
     "512M or 4G (K, M, G, T: powers of 1024; default: half of this machine's memory)"},
    {"temp-dir", 0, "DIR",
     "folder for the temporary files past --memory (default: the system's temporary folder, "
     "TMPDIR)"},
    {"format", 0, "FMT", "jsonl (default) or csv"},
    shared::OUTPUT,
    shared::JSONL,
    shared::FINGERPRINTS,
    shared::TEXT_FIELD,
    shared::ID_FIELD,
    shared::MAX_SIZE,
    shared::HIDDEN,
    shared::GLOB,
    shared::EXCLUDE,
    shared::FILES_FROM,
    shared::DECODE,
    shared::JOBS,
    shared::STATS,
    shared::ALL_ERRORS,
    shared::QUIET,
    shared::HELP,
};

// Appended to the --help text after the options.
constexpr std::string_view EXIT_STATUS =
    R"(Exit status: 0 every document was fingerprinted (whether or not duplicates
were found); 1 some input could not be read or is not well-formed UTF-8 (each
is reported, the others are still compared), the output or the statistics
could not be written, or the run failed (out of memory, cannot start thread);
2 bad command line.
)";
// Two documents under one name make pairs that look like a document paired
// with itself; say which names repeat, once each, in document order.
void warn_repeated_names(const NameTable& names) {
  // By name, then by document: the first of each name comes first.
  std::vector<std::uint32_t> order(names.size());
  // Sorting indices rather than names keeps each document's place. Ties go by index, so the first
  // document of each name leads its run. For example, names x, y, x give the order 0, 2, 1.
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const std::string_view x = names[a], y = names[b];
    return x != y ? x < y : a < b;
  });
  std::vector<std::pair<std::uint32_t, std::size_t>> repeated;  // first index, count
  // Each run of equal names in the sorted order is one name. Only a run of two or more is
  // recorded, as its first index and its length; in the example, (0, 2) for x.
  for (std::size_t k = 0; k < order.size();) {
    std::size_t end = k + 1;
    while (end < order.size() && names[order[end]] == names[order[k]]) ++end;
    if (end - k > 1) repeated.emplace_back(order[k], end - k);
    k = end;
  }
  // Sorting by first index turns the by-name order back into document order for the warnings.
  std::sort(repeated.begin(), repeated.end());
  for (const auto& [first, count] : repeated) {
    print_error("warning: " + std::to_string(count) + " documents are named " +
                std::string(names[first]) + "; their pairs name one document twice");
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The progress line of the search's phases, redrawn a few times a second.
auto phase_progress() {
  // The state sits behind a shared_ptr, so every copy of the returned callable shares one phase,
  // one start time and one last-drawn time.
  struct State {
    std::string phase;
    std::chrono::steady_clock::time_point started, drawn;
  };
  auto state = std::make_shared<State>();
  return [state](std::string_view phase, std::size_t done, std::size_t total) {
    const auto now = std::chrono::steady_clock::now();
    // A new phase restarts its clock and is always drawn at once.
    if (phase != state->phase) {
      state->phase = phase;
      state->started = now;
    } else if (now - state->drawn < std::chrono::milliseconds(200) && done < total) {
      return;
    }
    state->drawn = now;
    show_progress(phase_line(phase, done, total, seconds_since(state->started)));
  };
}

// What the command line asks of a run.
struct DedupSettings {
  // Handed to search(): threshold, banding, reach, survivor rule and which results to keep.
  SearchOptions search;
  bool verify_exact = false;
  // One of all, pairs, clusters, removed or candidates; write_results branches on it.
  std::string show;
  bool csv = false;
  std::optional<std::string> write_kept;
  std::optional<std::string> copy_kept;  // --copy-kept or --link-kept
  bool link_kept = false;
  std::optional<std::string> keep_field;  // --keep max:FIELD / min:FIELD
  bool stats = false;
  // Always overwritten by read_settings, with either --memory or the default budget.
  std::size_t memory = SIZE_MAX;
  // Empty when --temp-dir is not given.
  std::string temp_dir;
};

// Reads and cross-checks every dedup option, throwing UsageError on the first conflict. Options
// read elsewhere (inputs, jobs, output) are left to run_dedup.
DedupSettings read_settings(const Args& args) {
  DedupSettings s;
  SearchOptions& o = s.search;
  o.threshold = args.number("threshold").value_or(0.8);
  // Written as a negation so that a NaN threshold fails the test as well.
  if (!(o.threshold > 0.0 && o.threshold <= 1.0)) {
    throw UsageError{"--threshold must be greater than 0 and at most 1"};
  }
  const bool exhaustive = args.has("exhaustive");
  s.verify_exact = args.choice("verify", {"estimate", "exact"}, "estimate") == "exact";
  // With neither --bands/--rows nor --exhaustive, the layout is chosen. With --verify exact at -t
  // 0.8 it is chosen for 0.7, and max with 0 keeps -t 0.05 at 0.0. With --exhaustive the banding
  // stays {0, 0}.
  if (args.has("bands") || args.has("rows")) {
    // Each value is bounded to 1..128 on its own; the product is checked next, so 20 x 7 = 140 is
    // refused.
    const auto b = args.count("bands", 1, VORN_TEXT_SIGNATURE_LEN);
    const auto r = args.count("rows", 1, VORN_TEXT_SIGNATURE_LEN);
    if (!b || !r) throw UsageError{"--bands and --rows go together"};
    if (*b * *r > VORN_TEXT_SIGNATURE_LEN) throw UsageError{"--bands x --rows exceeds 128 slots"};
    if (exhaustive) throw UsageError{"--exhaustive uses no bands"};
    o.banding = {static_cast<std::uint32_t>(*b), static_cast<std::uint32_t>(*r)};
  } else if (!exhaustive) {
    // Exact confirmation turns down every false candidate, so the bands can
    // reach 0.1 lower and miss fewer pairs just above the threshold.
    o.banding =
        choose_banding(s.verify_exact ? std::max(0.0, o.threshold - EXACT_REACH) : o.threshold);
  }
  s.show = args.choice("show", {"all", "pairs", "clusters", "removed", "candidates"}, "all");
  if (s.show == "candidates" && exhaustive) {
    throw UsageError{"--show candidates needs bands, not --exhaustive"};
  }
  const bool linear = args.has("linear");
  if (linear && exhaustive) throw UsageError{"--linear uses bands, not --exhaustive"};
  // The conflicting combinations were refused above, so at most one of exhaustive and linear is
  // set here.
  o.reach = exhaustive ? Reach::exhaustive : linear ? Reach::linear : Reach::bands;
  // Without --keep, the survivor rule stays at its default, which the help calls first.
  if (const auto keep = args.value("keep")) {
    const std::string_view k = *keep;
    if (k == "longest") {
      o.keep.kind = SurvivorRule::longest;
    } else if (k.starts_with("max:") || k.starts_with("min:")) {
      o.keep.kind = k.starts_with("max:") ? SurvivorRule::largest : SurvivorRule::smallest;
      // substr(4) drops the "max:" or "min:" prefix, so "max:score" names the field "score" and
      // "max:" alone names nothing.
      s.keep_field = std::string(k.substr(4));
      if (s.keep_field->empty()) throw UsageError{"--keep " + *keep + " names no field"};
    } else if (k != "first") {
      throw UsageError{"--keep takes first, longest, max:FIELD or min:FIELD, not '" + *keep + "'"};
    }
  }
  s.write_kept = args.value("write-kept");
  if (args.has("copy-kept") && args.has("link-kept")) {
    throw UsageError{"--copy-kept and --link-kept do not go together"};
  }
  s.link_kept = args.has("link-kept");
  // copy_kept holds the folder of whichever of the two options was given; link_kept says which one
  // it was.
  s.copy_kept = args.value(s.link_kept ? "link-kept" : "copy-kept");
  s.csv = args.choice("format", {"jsonl", "csv"}, "jsonl") == "csv";
  s.stats = args.has("stats");
  o.pairs = s.show == "all" || s.show == "pairs";
  o.candidates = s.show == "candidates";
  // Pair and removal lines name their cluster by number, which the removals
  // bring: --show removed goes without the lists of members.
  o.clusters = s.show == "all" || s.show == "clusters" || s.show == "pairs";
  // Writing or copying the kept documents needs to know which ones are removed, so those options
  // turn on removals even when no removal lines are shown.
  o.removals =
      s.show == "all" || s.show == "removed" || s.write_kept.has_value() || s.copy_kept.has_value();
  // Counts are gathered only for --stats.
  o.count = s.stats;
  if (const auto memory = args.value("memory")) {
    const std::optional<std::size_t> bytes = parse_memory_size(*memory);
    // A size of zero is refused along with an unreadable one.
    if (!bytes || *bytes == 0) {
      throw UsageError{"--memory takes a size such as 512M or 4G, not '" + *memory + "'"};
    }
    s.memory = *bytes;
  } else {
    s.memory = default_memory_budget();
  }
  s.temp_dir = args.value("temp-dir").value_or("");
  if (args.has("temp-dir") && s.temp_dir.empty()) throw UsageError{"--temp-dir names no folder"};
  // --files-from can supply every path, so it stands in for the PATH operands.
  if (args.operands().empty() && !args.has("files-from")) {
    throw UsageError{"dedup needs at least one PATH (or --files-from)"};
  }
  return s;
}

// What tells two texts of equal signatures apart, in one word a document
// (there may be tens of millions): the word count, folded into a hash of the
// canonical text when there is one. Equal texts give equal marks; different
// ones the same mark about once in 2^64, as with the hash alone.
std::uint64_t text_mark(std::uint32_t words, bool with_text, const std::string& canonical) {
  // Without the canonical text (read from fingerprints), the word count alone is the mark.
  if (!with_text) return words;
  // Multiplying the word count before the XOR means two texts with equal hashes but different word
  // counts still get different marks.
  return std::hash<std::string>{}(canonical) ^ (std::uint64_t{words} * 0x9E3779B97F4A7C15u);
}

// The documents read, in document order.
struct ReadCollection {
  NameTable names;  // of the compared documents
  // Of the compared documents too: what tells copies from texts the
  // estimate cannot tell apart, one word each (see text_mark).
  std::vector<std::uint64_t> marks;
  // The number of documents whose result says it was decoded.
  std::size_t decoded = 0;
  std::size_t without_words = 0;
  // One more than the largest walk position seen, which sizes the gone array in run_dedup.
  std::size_t walked = 0;    // documents found, failed and wordless ones included
  std::vector<bool> failed;  // by place in the walk: not read
  PipelineTotals totals;
  double seconds = 0.0;
};

// Fingerprints everything, keeping only names and signatures (about 1 KiB a
// document); documents that failed or have no words take no part.
ReadCollection read_collection(const std::vector<std::string>& operands,
                               const PipelineOptions& options, const DedupSettings& settings,
                               InputFailures& failures, Collection& collection) {
  // Measures reading and fingerprinting only; match time is measured separately in run_dedup.
  const auto started = std::chrono::steady_clock::now();
  ReadCollection read;
  // By walk position until the gaps close.
  std::vector<std::uint64_t>& marks = read.marks;
  // Counts records whose --keep field gave NaN, that is, no number.
  std::size_t without_value = 0;
  read.totals = run_pipeline(operands, options, failures, [&](DocumentResult&& r) {
    // Results carry their walk position, so marks and failed grow to the largest position seen,
    // and a result at a position beyond the current size still has a slot.
    if (read.walked <= r.index) {
      read.walked = r.index + 1;
      marks.resize(r.index + 1);
    }
    if (read.failed.size() <= r.index) read.failed.resize(r.index + 1);
    // A result without a fingerprint was not read. It is marked so that the kept-file lists leave
    // it out; it was reported through the failures.
    if (!r.fingerprint) {
      read.failed[r.index] = true;
      return;
    }
    if (r.decoded) ++read.decoded;
    // A document with neither words nor shingles is counted but never enters the collection, the
    // names or the marks.
    if (r.fingerprint->words == 0 && r.fingerprint->shingles == 0) {
      ++read.without_words;
      return;
    }
    // By default the survivor value is the text length in bytes, which --keep longest orders by.
    double value = static_cast<double>(r.text_bytes);
    if (settings.keep_field) {
      value = r.value;
      if (std::isnan(value)) ++without_value;
    }
    // Collection, names and marks are all keyed by walk position here; they are compacted together
    // below.
    collection.put(r.index, r.fingerprint->signature, value);
    read.names.put(r.index, r.name);
    marks[r.index] = text_mark(r.fingerprint->words, options.keep_canonical, r.canonical);
  });
  if (without_value > 0) {
    print_error("warning: " + std::to_string(without_value) +
                " of the compared records hold no number in field \"" + *settings.keep_field +
                "\"; they come after every record that does");
  }
  // After finish, indices() lists the walk positions of the compared documents, and the search
  // numbers documents by their place in that list.
  collection.finish();
  // In place: the positions ascend.
  const std::span<const std::size_t> positions = collection.indices();
  read.names.keep_only(positions);
  // Since positions ascend, positions[d] >= d, so each mark is read before it is overwritten. For
  // example, positions 0, 2, 5 move marks[2] to 1 and marks[5] to 2.
  for (std::size_t d = 0; d < positions.size(); ++d) marks[d] = marks[positions[d]];
  marks.resize(positions.size());
  marks.shrink_to_fit();
  // Runs on the compacted names, so the warnings follow the order of the compared documents.
  warn_repeated_names(read.names);
  read.seconds = seconds_since(started);
  return read;
}

// The pair, cluster and removal lines, in that order.
void write_results(Output& out, const DedupSettings& s, const SearchResult& found,
                   const ReadCollection& read) {
  // Every document index in found is a place in the compacted list, the same numbering that names
  // and marks use.
  const NameTable& names = read.names;
  // At 1 the estimate cannot tell a copy from a text a word or two apart;
  // what is known of the texts can.
  const auto not_copies = [&](double similarity, std::uint32_t a, std::uint32_t b) {
    // Marks are consulted only at an estimate of exactly 1. Below that, the similarity itself
    // already says the texts differ.
    return similarity == 1.0 && read.marks[a] != read.marks[b];
  };
  const double threshold = s.search.threshold;
  const bool csv = s.csv;
  std::string buf;
  auto flush_if_big = [&] {
    // The output is written in chunks of just over 64 KiB (1 << 16 bytes) rather than line by line
    // or all at the end.
    if (buf.size() > (1 << 16)) {
      out.write(buf);
      buf.clear();
    }
  };
  if (csv) buf += "type,cluster,a,b,similarity\n";
  // Millions of pair lines are possible: numbers go straight into the buffer.
  auto append_number = [&buf](auto value) {
    char digits[32];
    // std::to_chars without a precision writes the shortest text that reads back to the same
    // double, such as 0.9375, or the plain digits of an integer.
    buf.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  const auto& cluster_of = found.cluster_of;
  // With --show candidates this list holds every candidate, whatever its similarity. Otherwise
  // only those at or above the threshold are printed.
  for (const auto& p : found.pairs) {
    const bool is_pair = p.similarity >= threshold;
    // No pair lines are printed for --show clusters or removed. Outside candidates mode, a pair
    // below the threshold is skipped.
    if (s.show == "clusters" || s.show == "removed" || (s.show != "candidates" && !is_pair)) {
      continue;
    }
    const bool candidate = s.show == "candidates";
    if (csv) {
      buf += candidate ? "candidate," : "pair,";
      // A candidate row leaves the cluster field empty, giving "candidate,,x.txt,z.txt,0.25".
      if (!candidate) append_number(cluster_of[p.first]);
      buf += ',';
      append_csv_name(buf, names[p.first]);
      buf += ',';
      append_csv_name(buf, names[p.second]);
      buf += ',';
      append_number(p.similarity);
      buf += '\n';
    } else {
      buf += candidate ? "{\"type\":\"candidate\",\"a\":" : "{\"type\":\"pair\",\"a\":";
      append_json_string(buf, names[p.first]);
      buf += ",\"b\":";
      append_json_string(buf, names[p.second]);
      buf += ",\"similarity\":";
      append_number(p.similarity);
      // In CSV the copy flag is not written; only the JSON lines carry it.
      if (not_copies(p.similarity, p.first, p.second)) buf += ",\"copy\":false";
      if (!candidate) {
        buf += ",\"cluster\":";
        // The cluster number is taken from the first document of the pair.
        append_number(cluster_of[p.first]);
      }
      buf += "}\n";
    }
    flush_if_big();
  }
  if (s.show == "all" || s.show == "clusters") {
    // A cluster's number is its place in found.clusters, the same number that cluster_of gives its
    // members.
    for (std::size_t c = 0; c < found.clusters.size(); ++c) {
      const auto& members = found.clusters[c];
      if (csv) {
        for (const std::uint32_t i : members) {
          buf += "cluster,";
          append_number(c);
          buf += ',';
          append_csv_name(buf, names[i]);
          // Cluster rows leave b and similarity empty, one row per member.
          buf += ",,\n";
        }
      } else {
        buf += "{\"type\":\"cluster\",\"cluster\":";
        append_number(c);
        buf += ",\"size\":";
        append_number(members.size());
        buf += ",\"documents\":[";
        for (std::size_t k = 0; k < members.size(); ++k) {
          if (k) buf += ',';
          append_json_string(buf, names[members[k]]);
        }
        buf += "]}\n";
      }
      flush_if_big();
    }
  }
  if (s.show == "all" || s.show == "removed") {
    // Removals has one entry per compared document; an entry whose kept is the document itself
    // means it stays, and is skipped.
    for (std::uint32_t i = 0; i < found.removals.size(); ++i) {
      const Removal& r = found.removals[i];
      if (r.kept == i) continue;
      if (csv) {
        buf += "removed,";
        append_number(cluster_of[i]);
        buf += ',';
        append_csv_name(buf, names[i]);
        buf += ',';
        append_csv_name(buf, names[r.kept]);
        buf += ',';
        append_number(r.similarity);
        buf += '\n';
      } else {
        buf += "{\"type\":\"removed\",\"document\":";
        append_json_string(buf, names[i]);
        buf += ",\"kept\":";
        append_json_string(buf, names[r.kept]);
        buf += ",\"similarity\":";
        append_number(r.similarity);
        if (not_copies(r.similarity, i, r.kept)) buf += ",\"copy\":false";
        buf += ",\"cluster\":";
        append_number(cluster_of[i]);
        buf += "}\n";
      }
      flush_if_big();
    }
  }
  // Writes whatever is left, including a CSV header with no rows when nothing was found.
  out.write(buf);
}

// Writes one JSON object of counts and timings to standard error. It returns false, after saying
// so, when standard error cannot be written.
bool write_stats(const DedupSettings& s, const ReadCollection& read, const SearchResult& found,
                 const InputFailures& failures, std::size_t jobs, double match_seconds,
                 std::uint64_t temporary_bytes) {
  const char* method = s.search.reach == Reach::exhaustive ? "exhaustive"
                       : s.search.reach == Reach::linear   ? "linear"
                                                           : "bands";
  // The fixed part has only numbers and fixed words, so 512 bytes bound it.
  char line[512];
  std::snprintf(
      line, sizeof line,
      "{\"documents\":%zu,\"failed\":%zu,\"skipped\":%zu,\"without_words\":%zu,\"compared\":%zu,"
      "\"copies\":%zu,\"method\":\"%s\",\"verify\":\"%s\",\"bands\":%u,\"rows\":%u,"
      "\"candidates\":%zu,\"pairs\":%zu,\"clusters\":%zu,\"removed\":%zu,\"bytes\":%llu,"
      "\"decoded\":%zu,\"jobs\":%zu,\"fingerprint_seconds\":%.6f,\"match_seconds\":%.6f",
      read.totals.documents, failures.count(), failures.skipped(), read.without_words,
      read.names.size(), found.copies, method, s.verify_exact ? "exact" : "estimate",
      s.search.banding.bands, s.search.banding.rows, found.candidates, found.confirmed,
      found.cluster_count, found.removed, static_cast<unsigned long long>(read.totals.bytes),
      read.decoded, jobs, read.seconds, match_seconds);
  std::fputs(line, stderr);
  // Only a run that went past --memory has temporary files to count.
  if (temporary_bytes > 0) {
    std::fprintf(stderr, ",\"temporary_bytes\":%llu",
                 static_cast<unsigned long long>(temporary_bytes));
  }
  std::fputs("}\n", stderr);
  // Flushing first makes a failed write show up in ferror before the statistics are called
  // written.
  if (std::fflush(stderr) != 0 || std::ferror(stderr)) {
    print_error("standard error: cannot write the statistics");
    return false;
  }
  return true;
}

}  // namespace

// The order is: settings and every usage check, then the output is opened, the collection is read,
// the search runs, and the result lines are written. The kept files, the report, the final status
// and the statistics follow, in that order.
int run_dedup(const std::vector<std::string_view>& argv) {
  const Args args(argv, OPTIONS);
  if (args.has("help")) return write_stdout(command_help(ABOUT, OPTIONS, EXIT_STATUS));
  DedupSettings settings = read_settings(args);
  PipelineOptions options = collection_options(args);
  options.source.once = true;
  // The search runs with as many jobs as the reading does.
  settings.search.jobs = options.jobs;
  // A hash of each canonical text tells copies from near copies at 1.
  options.keep_canonical = !options.source.fingerprints;
  const std::optional<std::string> report = args.value("report");
  if (report) prepare_report(settings.search);
  if (settings.keep_field) {
    // A field value can only come from records, so max:/min: need --jsonl.
    if (!options.source.jsonl) throw UsageError{"--keep max:FIELD and min:FIELD go with --jsonl"};
    options.source.value_field = settings.keep_field;
  }
  const std::vector<std::string> operands = collection_operands(args);
  if (settings.write_kept && options.source.fingerprints) {
    throw UsageError{
        "--write-kept writes records of --jsonl or paths of files, not --fingerprints"};
  }
  const std::string copy_option = settings.link_kept ? "link-kept" : "copy-kept";
  if (settings.copy_kept && (options.source.jsonl || options.source.fingerprints)) {
    throw UsageError{"--" + copy_option +
                     " places files, not the lines of --jsonl or --fingerprints"};
  }
  const bool reads_twice = settings.write_kept || settings.copy_kept || settings.verify_exact;
  // Standard input cannot be read a second time, so options that read the inputs twice refuse "-"
  // among the operands.
  if (reads_twice && std::find(operands.begin(), operands.end(), "-") != operands.end()) {
    throw UsageError{
        "--write-kept, --copy-kept, --link-kept and --verify exact read the inputs twice, not "
        "standard input"};
  }
  // Checked before anything is read, so an existing DIR ends the run before any fingerprinting.
  if (settings.copy_kept) require_new_folder(copy_option, *settings.copy_kept);
  if (settings.verify_exact && options.source.fingerprints) {
    throw UsageError{"--verify exact needs the texts, not --fingerprints"};
  }

  // Opened only after every usage check has passed, so a bad command line leaves the output
  // untouched. A failure to open it returns status 1.
  Output out(args.value("output"), false);
  if (!out.ok()) {
    print_error(out.error());
    return EXIT_INPUT_FAILED;
  }
  options.source.output = &out;

  InputFailures failures;
  // Exhaustive search uses no band keys, so its collection gets the empty layout {0, 0}.
  Collection collection(settings.search.reach == Reach::exhaustive ? Banding{}
                                                                   : settings.search.banding);
  // Only the band search by the estimate runs from temporary files.
  if (settings.search.reach == Reach::bands && !settings.verify_exact && !report) {
    collection.set_memory_budget(settings.memory, settings.temp_dir);
  }
  // Progress lines are drawn only when the pipeline options ask for them; the same callable is
  // shared by every phase of the search.
  if (options.progress) settings.search.progress = phase_progress();
  const ReadCollection read = read_collection(operands, options, settings, failures, collection);
#ifdef __GLIBC__
  // What reading freed stays with the allocator, much of it in the reading
  // threads' own arenas, where the search's arrays cannot use it: given back
  // to the system, it leaves room for them under the same peak.
  malloc_trim(0);
#endif

  const auto matching = std::chrono::steady_clock::now();
  // positions[i] is the walk position of compared document i. exact checking and the kept-file
  // lists translate through it.
  const std::span<const std::size_t> positions = collection.indices();
  // Exact confirmation reads the candidates' texts again.
  const ExactCheck exact = [&](std::vector<DocPair> pairs, bool keep_all) {
    return confirm_exactly(std::move(pairs), positions, read.names, operands, options,
                           settings.search.threshold, keep_all, failures);
  };
  const SearchResult found =
      search(collection, settings.search, settings.verify_exact ? &exact : nullptr);
  const double match_seconds = seconds_since(matching);
  // An empty progress line clears the last one before the results are written.
  if (options.progress) show_progress("");

  write_results(out, settings, found, read);
  int kept_status = EXIT_OK;
  if (settings.write_kept || settings.copy_kept) {
    // gone is indexed by walk position, hence the translation through positions.
    std::vector<bool> gone(read.walked, false);
    for (std::uint32_t i = 0; i < found.removals.size(); ++i) {
      if (found.removals[i].kept != i) gone[positions[i]] = true;
    }
    if (options.source.jsonl) {
      // Only --write-kept can reach here, because --copy-kept and --link-kept are refused with
      // --jsonl. A failure returns status 1 at once.
      if (!write_kept_records(*settings.write_kept, operands, options, gone)) {
        return EXIT_INPUT_FAILED;
      }
    } else {
      // A file that could not be read is no document to keep: it was reported.
      for (std::size_t p = 0; p < read.failed.size() && p < gone.size(); ++p) {
        if (read.failed[p]) gone[p] = true;
      }
      const std::vector<KeptFile> kept = kept_files(operands, options, gone, settings.write_kept);
      if (settings.write_kept) kept_status = write_kept_paths(*settings.write_kept, kept);
      if (settings.copy_kept) {
        // The larger status wins, so a failure while writing the list is not hidden by a
        // successful copy.
        kept_status =
            std::max(kept_status, copy_kept_files(*settings.copy_kept, kept, settings.link_kept));
      }
    }
  }
  // The report reads the texts again and gets the same compacted names and positions as the
  // results.
  if (report && !write_dedup_report(
                    *report, {operands, options, settings.search,
                              settings.verify_exact ? "exact similarity" : "estimate",
                              args.value("keep").value_or("first"), found, read.names, positions,
                              read.totals.documents, failures.count(), read.without_words})) {
    return EXIT_INPUT_FAILED;
  }
  // finish_output is passed every document that was fingerprinted, the wordless ones included. The
  // worse of its status and the kept-file status is returned.
  const int status =
      std::max(kept_status, finish_output(out, failures, read.names.size() + read.without_words));
  // Statistics come last. A failure to write them makes the status 1 whatever the run found.
  if (settings.stats && !write_stats(settings, read, found, failures, options.jobs, match_seconds,
                                     collection.temporary_bytes())) {
    return EXIT_INPUT_FAILED;
  }
  return status;
}

}  // namespace vorn::cli
