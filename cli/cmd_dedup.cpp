// vorn-text dedup: near-duplicate pairs and clusters of a collection.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

#include "args.h"
#include "banding.h"
#include "commands.h"
#include "escape.h"
#include "json.h"
#include "output.h"
#include "pipeline.h"
#include "report.h"

namespace vorn::cli {

namespace {

constexpr const char* HELP = R"(Usage: vorn-text dedup [OPTIONS] PATH...

Fingerprints every document under the PATHs and prints the pairs whose
estimated similarity is at least the threshold, and the clusters they form
(connected components). Only signatures are kept in memory, about 1 KiB per
document. Candidate pairs come from locality-sensitive hashing: the 128 slots
are cut into bands of rows slots; documents that agree on every slot of some
band are candidates, and each candidate is confirmed with the estimate. The
bands and rows are chosen from the threshold (see docs/banding.md), or given.
Documents without words take no part.

PATH is a file, a folder (walked recursively, entries sorted by name,
symbolic links to folders not followed) or "-" for standard input (once).
From folders only regular files are read, and symbolic links to them; every
other entry is reported. Names are escaped as "vorn-text --help" describes;
a name given to more than one document is warned about.
Documents are named by their path, and ordered by the order of the PATHs
and the walk; the output follows that order whatever --jobs is.

Output (--format jsonl, the default), pairs first, then clusters:
  {"type":"pair","a":"x.txt","b":"y.txt","similarity":0.9375,"cluster":0}
  {"type":"cluster","cluster":0,"size":2,"documents":["x.txt","y.txt"]}
  {"type":"candidate","a":"x.txt","b":"z.txt","similarity":0.25}  (--show candidates)
With --format csv, the header "type,cluster,a,b,similarity", then rows
"pair,0,x.txt,y.txt,0.9375", one "cluster,0,x.txt,," row per member, or
"candidate,,x.txt,z.txt,0.25". A name starting with = + - @ or ' gets one '
in front, so that spreadsheets show it as text.

JSON lines: a byte-order mark at the start of a file is allowed; a record
that names a field twice is refused (readers disagree on which one counts).

Options:
  -t, --threshold T     similarity at or above which a pair is reported,
                        0 < T <= 1 (default 0.8)
      --bands B         use B bands ...
      --rows R          ... of R slots each (both or neither; B x R <= 128)
      --exhaustive      compare every pair instead of using bands (slow for
                        large collections; n x (n-1) / 2 comparisons)
      --show WHAT       all (pairs and clusters, default), pairs, clusters, or
                        candidates (every candidate pair with its estimate,
                        kept or not)
      --format FMT      jsonl (default) or csv
  -o, --output FILE     write to FILE instead of standard output; FILE is
                        replaced only when the run goes through to its end
                        and reads at least one document, never half written,
                        and may not be one of the inputs
      --jsonl           each line of each input is a JSON object holding a text
      --fingerprints    each line of each input was written by "vorn-text
                        fingerprint" (documents named by its "path" or "id")
      --text-field NAME with --jsonl: the field holding the text (default "text")
      --id-field NAME   with --jsonl: the field naming the document (default
                        "PATH:LINE")
      --max-size SIZE   largest document (with --jsonl: line) read, in bytes
                        or with a K, M or G suffix (default 64M); a larger
                        one is reported and left out
  -j, --jobs N          worker threads (default: one per core)
      --stats           one JSON line of counts and timings on standard error
  -q, --quiet           no progress line on standard error
  -h, --help            this text

Exit status: 0 every document was fingerprinted (whether or not duplicates
were found); 1 some input could not be read or is not well-formed UTF-8 (each
is reported, the others are still compared), the output or the statistics
could not be written, or the run failed (out of memory, cannot start thread);
2 bad command line.
)";

// Connected components over document indices.
class UnionFind {
 public:
  explicit UnionFind(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t find(std::size_t x) {
    while (parent_[x] != x) x = parent_[x] = parent_[parent_[x]];
    return x;
  }
  // The smaller root wins, so a component's root is its first document.
  void unite(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a < b) {
      parent_[b] = a;
    } else if (b < a) {
      parent_[a] = b;
    }
  }

 private:
  std::vector<std::size_t> parent_;
};

// Two documents under one name make pairs that look like a document paired
// with itself; say which names repeat, once each, in document order.
void warn_repeated_names(const std::vector<std::string>& names) {
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
  std::vector<std::pair<std::size_t, std::size_t>> repeated;  // first index, count
  for (std::size_t k = 0; k < order.size();) {
    std::size_t end = k + 1;
    while (end < order.size() && names[order[end]] == names[order[k]]) ++end;
    if (end - k > 1) repeated.emplace_back(order[k], end - k);
    k = end;
  }
  std::sort(repeated.begin(), repeated.end());
  for (const auto& [first, count] : repeated) {
    print_error("warning: " + std::to_string(count) + " documents are named " + names[first] +
                "; their pairs name one document twice");
  }
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int run_dedup(const std::vector<std::string_view>& argv) {
  const Args args(argv, {{"threshold", 't', true},
                         {"bands", 0, true},
                         {"rows", 0, true},
                         {"exhaustive", 0, false},
                         {"show", 0, true},
                         {"format", 0, true},
                         {"output", 'o', true},
                         {"jsonl", 0, false},
                         {"fingerprints", 0, false},
                         {"text-field", 0, true},
                         {"id-field", 0, true},
                         {"max-size", 0, true},
                         {"jobs", 'j', true},
                         {"stats", 0, false},
                         {"quiet", 'q', false},
                         {"help", 'h', false}});
  if (args.has("help")) return write_stdout(HELP);
  const double threshold = args.number("threshold").value_or(0.8);
  if (!(threshold > 0.0 && threshold <= 1.0)) {
    throw UsageError{"--threshold must be greater than 0 and at most 1"};
  }
  const bool exhaustive = args.has("exhaustive");
  Banding banding;
  if (args.has("bands") || args.has("rows")) {
    const auto b = args.count("bands", 1, VORN_TEXT_SIGNATURE_LEN);
    const auto r = args.count("rows", 1, VORN_TEXT_SIGNATURE_LEN);
    if (!b || !r) throw UsageError{"--bands and --rows go together"};
    if (*b * *r > VORN_TEXT_SIGNATURE_LEN) throw UsageError{"--bands x --rows exceeds 128 slots"};
    if (exhaustive) throw UsageError{"--exhaustive uses no bands"};
    banding = {static_cast<std::uint32_t>(*b), static_cast<std::uint32_t>(*r)};
  } else if (!exhaustive) {
    banding = choose_banding(threshold);
  }
  const std::string show = args.choice("show", {"all", "pairs", "clusters", "candidates"}, "all");
  if (show == "candidates" && exhaustive) {
    throw UsageError{"--show candidates needs bands, not --exhaustive"};
  }
  const bool csv = args.choice("format", {"jsonl", "csv"}, "jsonl") == "csv";
  if (args.operands().empty()) throw UsageError{"dedup needs at least one PATH"};

  PipelineOptions options;
  options.source.jsonl = args.has("jsonl");
  options.source.fingerprints = args.has("fingerprints");
  if (options.source.jsonl && options.source.fingerprints) {
    throw UsageError{"--jsonl and --fingerprints do not go together"};
  }
  if (!options.source.jsonl && (args.has("text-field") || args.has("id-field"))) {
    throw UsageError{"--text-field and --id-field go with --jsonl"};
  }
  if (auto f = args.value("text-field")) options.source.text_field = *f;
  options.source.id_field = args.value("id-field");
  options.source.max_size = max_size_option(args);
  options.jobs = jobs_option(args);
  options.progress = !args.has("quiet") && stderr_is_terminal();

  Output out(args.value("output"), false);
  if (!out.ok()) {
    print_error(out.error());
    return EXIT_INPUT_FAILED;
  }
  options.source.output = &out;

  // Fingerprint everything, keeping only names and signatures.
  const auto started = std::chrono::steady_clock::now();
  InputFailures failures;
  // Indexed by document order while results arrive in any order; documents
  // that failed or have no words are squeezed out afterwards.
  std::vector<Signature> signatures;
  std::vector<std::string> names;
  std::vector<bool> usable;
  std::size_t without_words = 0;
  const PipelineTotals totals =
      run_pipeline(args.operands(), options, failures, [&](DocumentResult&& r) {
        if (signatures.size() <= r.index) {
          signatures.resize(r.index + 1);
          names.resize(r.index + 1);
          usable.resize(r.index + 1);
        }
        if (!r.fingerprint) return;
        if (r.fingerprint->words == 0 && r.fingerprint->shingles == 0) {
          ++without_words;
          return;
        }
        signatures[r.index] = r.fingerprint->signature;
        names[r.index] = std::move(r.name);
        usable[r.index] = true;
      });
  std::size_t count = 0;
  for (std::size_t i = 0; i < usable.size(); ++i) {
    if (!usable[i]) continue;
    if (count != i) {  // a string moved onto itself would be left empty
      signatures[count] = signatures[i];
      names[count] = std::move(names[i]);
    }
    ++count;
  }
  signatures.resize(count);
  signatures.shrink_to_fit();
  names.resize(count);
  warn_repeated_names(names);
  const double fingerprint_seconds = seconds_since(started);

  // Pairs, then clusters.
  const auto matching = std::chrono::steady_clock::now();
  std::vector<DocPair> pairs;
  std::size_t candidates = 0;
  if (exhaustive) {
    pairs = exhaustive_pairs(signatures, threshold, options.jobs);
  } else {
    pairs = candidate_pairs(signatures, banding, options.jobs);
    candidates = pairs.size();
    pairs =
        confirm_pairs(std::move(pairs), signatures, threshold, show == "candidates", options.jobs);
  }
  UnionFind components(names.size());
  for (const auto& p : pairs) {
    if (p.similarity >= threshold) components.unite(p.first, p.second);
  }
  // Clusters are numbered in the order of their first document.
  std::vector<std::size_t> cluster_of(names.size(), SIZE_MAX);
  std::vector<std::vector<std::size_t>> clusters;
  std::vector<std::size_t> component_size(names.size(), 0);
  for (std::size_t i = 0; i < names.size(); ++i) ++component_size[components.find(i)];
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t root = components.find(i);
    if (component_size[root] < 2) continue;
    if (cluster_of[root] == SIZE_MAX) {
      cluster_of[root] = clusters.size();
      clusters.emplace_back();
    }
    cluster_of[i] = cluster_of[root];
    clusters[cluster_of[i]].push_back(i);
  }
  const double match_seconds = seconds_since(matching);

  std::string buf;
  auto flush_if_big = [&] {
    if (buf.size() > (1 << 16)) {
      out.write(buf);
      buf.clear();
    }
  };
  if (csv) buf += "type,cluster,a,b,similarity\n";
  std::size_t kept = 0;
  for (const auto& p : pairs) {
    const bool is_pair = p.similarity >= threshold;
    kept += is_pair ? 1 : 0;
    if (show == "clusters" || (show != "candidates" && !is_pair)) continue;
    const std::string type = show == "candidates" ? "candidate" : "pair";
    const std::string sim = format_double(p.similarity);
    if (csv) {
      buf += type + ",";
      if (type == "pair") buf += std::to_string(cluster_of[p.first]);
      buf += ',';
      append_csv_name(buf, names[p.first]);
      buf += ',';
      append_csv_name(buf, names[p.second]);
      buf += "," + sim + "\n";
    } else {
      buf += "{\"type\":\"" + type + "\",\"a\":";
      append_json_string(buf, names[p.first]);
      buf += ",\"b\":";
      append_json_string(buf, names[p.second]);
      buf += ",\"similarity\":" + sim;
      if (type == "pair") buf += ",\"cluster\":" + std::to_string(cluster_of[p.first]);
      buf += "}\n";
    }
    flush_if_big();
  }
  if (show == "all" || show == "clusters") {
    for (std::size_t c = 0; c < clusters.size(); ++c) {
      if (csv) {
        for (const std::size_t i : clusters[c]) {
          buf += "cluster," + std::to_string(c) + ",";
          append_csv_name(buf, names[i]);
          buf += ",,\n";
        }
      } else {
        buf += "{\"type\":\"cluster\",\"cluster\":" + std::to_string(c) +
               ",\"size\":" + std::to_string(clusters[c].size()) + ",\"documents\":[";
        for (std::size_t k = 0; k < clusters[c].size(); ++k) {
          if (k) buf += ',';
          append_json_string(buf, names[clusters[c][k]]);
        }
        buf += "]}\n";
      }
      flush_if_big();
    }
  }
  out.write(buf);
  const int status = finish_output(out, failures, names.size() + without_words);

  if (args.has("stats")) {
    char line[512];
    std::snprintf(
        line, sizeof line,
        "{\"documents\":%zu,\"failed\":%zu,\"skipped\":%zu,\"without_words\":%zu,\"compared\":%zu,"
        "\"method\":\"%s\",\"bands\":%u,\"rows\":%u,\"candidates\":%zu,\"pairs\":%zu,"
        "\"clusters\":%zu,\"bytes\":%llu,\"jobs\":%zu,\"fingerprint_seconds\":%.6f,"
        "\"match_seconds\":%.6f}\n",
        totals.documents, failures.count(), failures.skipped(), without_words, names.size(),
        exhaustive ? "exhaustive" : "bands", banding.bands, banding.rows, candidates, kept,
        clusters.size(), static_cast<unsigned long long>(totals.bytes), options.jobs,
        fingerprint_seconds, match_seconds);
    std::fputs(line, stderr);
    if (std::fflush(stderr) != 0 || std::ferror(stderr)) {
      print_error("standard error: cannot write the statistics");
      return EXIT_INPUT_FAILED;
    }
  }
  return status;
}

}  // namespace vorn::cli
