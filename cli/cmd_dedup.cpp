// vorn-text dedup: near-duplicate pairs and clusters of a collection.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <numeric>
#include <span>
#include <type_traits>

#include "args.h"
#include "banding.h"
#include "commands.h"
#include "components.h"
#include "escape.h"
#include "json.h"
#include "kept.h"
#include "output.h"
#include "pipeline.h"
#include "report.h"
#include "source_args.h"
#include "verify.h"

namespace vorn::cli {

namespace {

// How far below the threshold the bands reach with --verify exact.
constexpr double EXACT_REACH = 0.1;

constexpr const char* HELP = R"(Usage: vorn-text dedup [OPTIONS] PATH...

Fingerprints every document under the PATHs and prints the pairs whose
estimated similarity is at least the threshold, the clusters they form
(connected components), and which documents to remove so that one of each
cluster stays. Only signatures are kept in memory, about 1 KiB per document.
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

PATH is a file, a folder (walked recursively, entries sorted by name,
symbolic links to folders not followed) or "-" for standard input (once).
A file reached by several paths (a folder given twice, a link) is read once,
under the first of its names.
From folders only regular files are read, and symbolic links to them; every
other entry is reported. Names are escaped as "vorn-text --help" describes;
a name given to more than one document is warned about.
Documents are named by their path, and ordered by the order of the PATHs
and the walk; the output follows that order whatever --jobs is.

Output (--format jsonl, the default), pairs first, then clusters, then one
line per removed document (in document order) naming the one kept in its
cluster:
  {"type":"pair","a":"x.txt","b":"y.txt","similarity":0.9375,"cluster":0}
  {"type":"cluster","cluster":0,"size":2,"documents":["x.txt","y.txt"]}
  {"type":"removed","document":"y.txt","kept":"x.txt","cluster":0}
  {"type":"candidate","a":"x.txt","b":"z.txt","similarity":0.25}  (--show candidates)
With --format csv, the header "type,cluster,a,b,similarity", then rows
"pair,0,x.txt,y.txt,0.9375", one "cluster,0,x.txt,," row per member,
"removed,0,y.txt,x.txt," or "candidate,,x.txt,z.txt,0.25". A name starting with = + - @ or ' gets one '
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
      --show WHAT       all (pairs, clusters and removals, default), pairs,
                        clusters, removed, or candidates (every candidate
                        pair with its similarity, kept or not); clusters and
                        removed alone keep no pairs, so a group of n near
                        duplicates costs no n x (n-1) / 2 lines or memory
      --keep WHICH      the member of a cluster that stays: first (in
                        document order, default) or longest (longest text;
                        the first of equally long ones)
      --write-kept FILE with --jsonl: write every input record that is not
                        removed to FILE, as read, in document order
      --linear          pair each bucket's members with its first member
                        only, then join clusters: linear in the bucket
                        sizes, for collections with huge near-duplicate
                        groups; clusters may split where the default would
                        join them (docs/banding.md)
      --verify HOW      confirm candidates by: estimate (default) or exact
                        (the Jaccard similarity of the two shingle sets;
                        reads the candidates' texts again; the bands are
                        then chosen for the threshold minus 0.1)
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

// An array of plain values that grows by realloc, which moves a large block
// by remapping its pages rather than copying them: each page is handed out
// (and cleared by the system) once, where a growing std::vector would copy
// and touch several times the final size.
template <typename T>
class GrowingArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowingArray() = default;
  GrowingArray(const GrowingArray&) = delete;
  GrowingArray& operator=(const GrowingArray&) = delete;
  ~GrowingArray() { std::free(data_); }

  // Room for at least `n` values; those already there stay.
  void make_room(std::size_t n) {
    if (n <= capacity_) return;
    const std::size_t wanted = std::max({std::size_t{1024}, 2 * capacity_, n});
    void* grown = std::realloc(data_, wanted * sizeof(T));
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(grown);
    capacity_ = wanted;
  }
  T* data() { return data_; }
  T& operator[](std::size_t i) { return data_[i]; }

 private:
  T* data_ = nullptr;
  std::size_t capacity_ = 0;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int run_dedup(const std::vector<std::string_view>& argv) {
  const Args args(argv, {{"threshold", 't', true},   {"bands", 0, true},      {"rows", 0, true},
                         {"exhaustive", 0, false},   {"linear", 0, false},    {"keep", 0, true},
                         {"verify", 0, true},        {"write-kept", 0, true}, {"show", 0, true},
                         {"format", 0, true},        {"output", 'o', true},   {"jsonl", 0, false},
                         {"fingerprints", 0, false}, {"text-field", 0, true}, {"id-field", 0, true},
                         {"max-size", 0, true},      {"jobs", 'j', true},     {"stats", 0, false},
                         {"quiet", 'q', false},      {"help", 'h', false}});
  if (args.has("help")) return write_stdout(HELP);
  const double threshold = args.number("threshold").value_or(0.8);
  if (!(threshold > 0.0 && threshold <= 1.0)) {
    throw UsageError{"--threshold must be greater than 0 and at most 1"};
  }
  const bool exhaustive = args.has("exhaustive");
  const bool verify_exact = args.choice("verify", {"estimate", "exact"}, "estimate") == "exact";
  Banding banding;
  if (args.has("bands") || args.has("rows")) {
    const auto b = args.count("bands", 1, VORN_TEXT_SIGNATURE_LEN);
    const auto r = args.count("rows", 1, VORN_TEXT_SIGNATURE_LEN);
    if (!b || !r) throw UsageError{"--bands and --rows go together"};
    if (*b * *r > VORN_TEXT_SIGNATURE_LEN) throw UsageError{"--bands x --rows exceeds 128 slots"};
    if (exhaustive) throw UsageError{"--exhaustive uses no bands"};
    banding = {static_cast<std::uint32_t>(*b), static_cast<std::uint32_t>(*r)};
  } else if (!exhaustive) {
    // Exact confirmation turns down every false candidate, so the bands can
    // reach 0.1 lower and miss fewer pairs just above the threshold.
    banding = choose_banding(verify_exact ? std::max(0.0, threshold - EXACT_REACH) : threshold);
  }
  const std::string show =
      args.choice("show", {"all", "pairs", "clusters", "removed", "candidates"}, "all");
  if (show == "candidates" && exhaustive) {
    throw UsageError{"--show candidates needs bands, not --exhaustive"};
  }
  const bool linear = args.has("linear");
  if (linear && exhaustive) throw UsageError{"--linear uses bands, not --exhaustive"};
  const bool keep_longest = args.choice("keep", {"first", "longest"}, "first") == "longest";
  const auto write_kept = args.value("write-kept");
  const bool csv = args.choice("format", {"jsonl", "csv"}, "jsonl") == "csv";
  if (args.operands().empty()) throw UsageError{"dedup needs at least one PATH"};

  PipelineOptions options = collection_options(args);
  options.source.once = true;
  if (write_kept && !options.source.jsonl) throw UsageError{"--write-kept goes with --jsonl"};
  if ((write_kept || verify_exact) &&
      std::find(args.operands().begin(), args.operands().end(), "-") != args.operands().end()) {
    throw UsageError{"--write-kept and --verify exact read the inputs twice, not standard input"};
  }
  if (verify_exact && options.source.fingerprints) {
    throw UsageError{"--verify exact needs the texts, not --fingerprints"};
  }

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
  // that failed or have no words are squeezed out afterwards. The band keys
  // and digests are made as each signature arrives, while it is still in
  // the cache, rather than in passes over all of them later.
  const std::size_t bands = banding.bands;
  GrowingArray<Signature> store;
  GrowingArray<std::uint64_t> keys, digests;
  std::vector<std::string> names;
  std::vector<std::uint64_t> lengths;  // of the texts, for --keep longest
  std::vector<bool> usable;
  std::size_t without_words = 0;
  // Stored documents whose keys are still to be made, four at a time.
  std::array<std::size_t, 4> unkeyed{};
  std::size_t waiting = 0;
  auto make_keys = [&] {
    const Signature* of[4];
    std::uint64_t* into[4];
    for (std::size_t k = 0; k < waiting; ++k) {
      of[k] = &store[unkeyed[k]];
      into[k] = &keys[unkeyed[k] * bands];
    }
    if (waiting == 4) {
      band_keys_of_4(of, banding, into);
    } else {
      for (std::size_t k = 0; k < waiting; ++k) band_keys_of(*of[k], banding, into[k]);
    }
    for (std::size_t k = 0; k < waiting; ++k) {
      digests[unkeyed[k]] = keyed_digest(*of[k], banding, into[k]);
    }
    waiting = 0;
  };
  const PipelineTotals totals =
      run_pipeline(args.operands(), options, failures, [&](DocumentResult&& r) {
        if (names.size() <= r.index) {
          names.resize(r.index + 1);
          lengths.resize(r.index + 1);
          usable.resize(r.index + 1);
        }
        if (!r.fingerprint) return;
        if (r.fingerprint->words == 0 && r.fingerprint->shingles == 0) {
          ++without_words;
          return;
        }
        const Signature& signature = r.fingerprint->signature;
        store.make_room(r.index + 1);
        store[r.index] = signature;
        digests.make_room(r.index + 1);
        if (bands > 0) {
          keys.make_room((r.index + 1) * bands);
          unkeyed[waiting++] = r.index;
          if (waiting == unkeyed.size()) make_keys();
        } else {
          digests[r.index] = signature_digest(signature);
        }
        names[r.index] = std::move(r.name);
        lengths[r.index] = r.text_bytes;
        usable[r.index] = true;
      });
  make_keys();
  // Where each compared document is in the walk: to read it again.
  std::vector<std::size_t> positions;
  std::size_t count = 0;
  for (std::size_t i = 0; i < usable.size(); ++i) {
    if (!usable[i]) continue;
    if (count != i) {  // a string moved onto itself would be left empty
      store[count] = store[i];
      digests[count] = digests[i];
      if (bands > 0) std::copy_n(&keys[i * bands], bands, &keys[count * bands]);
      names[count] = std::move(names[i]);
      lengths[count] = lengths[i];
    }
    positions.push_back(i);
    ++count;
  }
  const std::span<const Signature> signatures(store.data(), count);
  names.resize(count);
  lengths.resize(count);
  warn_repeated_names(names);
  const double fingerprint_seconds = seconds_since(started);

  if (names.size() > UINT32_MAX) throw UsageError{"more than 4,294,967,295 documents to compare"};
  // Copies collapse onto their first document; only the others are banded.
  const auto matching = std::chrono::steady_clock::now();
  const std::vector<std::uint32_t> representative =
      representatives(signatures, options.jobs, std::span(digests.data(), count));
  std::vector<std::uint32_t> members;
  std::vector<DocPair> pairs;
  for (std::uint32_t i = 0; i < representative.size(); ++i) {
    if (representative[i] == i) {
      members.push_back(i);
    } else {
      pairs.push_back(DocPair{representative[i], i, 1.0});
    }
  }
  const std::size_t copies = pairs.size();
  // The members' keys, band after band, from those made document after
  // document as the signatures came.
  std::vector<std::uint64_t> banded_keys(members.size() * bands);
  for (std::size_t m = 0; bands > 0 && m < members.size(); ++m) {
    const std::uint64_t* mine = &keys[members[m] * bands];
    for (std::size_t band = 0; band < bands; ++band)
      banded_keys[band * members.size() + m] = mine[band];
  }
  const bool keep_all = show == "candidates";
  PairCheck by_estimate = [&](DocPair& p) {
    p.similarity = estimate_similarity(signatures[p.first], signatures[p.second]);
    return keep_all || p.similarity >= threshold;
  };
  // Exact confirmation needs the texts, read again once all candidates are known.
  PairCheck every = [](DocPair&) { return true; };
  const PairCheck& check = verify_exact ? every : by_estimate;
  std::size_t candidates = 0;
  std::size_t kept = 0;  // pairs at or above the threshold, copies included
  UnionFind components(names.size());
  // Clusters and removals alone need no pairs: the bands join the components
  // directly, and only --stats makes them count every pair.
  const bool components_only =
      (show == "clusters" || show == "removed") && !verify_exact && !exhaustive && !linear;
  if (components_only) {
    for (const auto& p : pairs) components.unite(p.first, p.second);
    kept = pairs.size();
    pairs.clear();
    const ComponentCounts counted =
        banded_components(signatures, members, banding, threshold, args.has("stats"), options.jobs,
                          components, banded_keys);
    candidates = counted.candidates;
    kept += counted.pairs;
  } else {
    std::vector<DocPair> found;
    if (exhaustive) {
      found = all_pairs(members, check, options.jobs, candidates);
    } else if (linear) {
      found =
          pivot_pairs(signatures, members, banding, check, options.jobs, candidates, banded_keys);
    } else {
      found =
          banded_pairs(signatures, members, banding, check, options.jobs, candidates, banded_keys);
    }
    if (verify_exact) {
      found.insert(found.end(), pairs.begin(), pairs.end());
      pairs.clear();
      found = confirm_exactly(std::move(found), positions, names, args.operands(), options,
                              threshold, keep_all, failures);
    }
    pairs.insert(pairs.end(), found.begin(), found.end());
    std::vector<DocPair>().swap(found);
    sort_pairs(pairs);
    for (const auto& p : pairs) {
      if (p.similarity >= threshold) {
        components.unite(p.first, p.second);
        ++kept;
      }
    }
  }
  // Clusters are numbered in the order of their first document.
  std::vector<std::size_t> cluster_of(names.size(), SIZE_MAX);
  std::vector<std::vector<std::size_t>> clusters;
  std::vector<std::size_t> component_size(names.size(), 0);
  for (std::uint32_t i = 0; i < names.size(); ++i) ++component_size[components.find(i)];
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    const std::size_t root = components.find(i);
    if (component_size[root] < 2) continue;
    if (cluster_of[root] == SIZE_MAX) {
      cluster_of[root] = clusters.size();
      clusters.emplace_back();
    }
    cluster_of[i] = cluster_of[root];
    clusters[cluster_of[i]].push_back(i);
  }
  // The member of each cluster that stays.
  std::vector<std::size_t> survivor(clusters.size());
  std::size_t removed = 0;
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    std::size_t best = clusters[c][0];
    if (keep_longest) {
      for (const std::size_t i : clusters[c]) {
        if (lengths[i] > lengths[best]) best = i;
      }
    }
    survivor[c] = best;
    removed += clusters[c].size() - 1;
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
  // Millions of pair lines are possible: numbers go straight into the buffer.
  auto append_number = [&buf](auto value) {
    char digits[32];
    buf.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  for (const auto& p : pairs) {
    const bool is_pair = p.similarity >= threshold;
    if (show == "clusters" || show == "removed" || (show != "candidates" && !is_pair)) continue;
    const bool candidate = show == "candidates";
    if (csv) {
      buf += candidate ? "candidate," : "pair,";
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
      if (!candidate) {
        buf += ",\"cluster\":";
        append_number(cluster_of[p.first]);
      }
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
  if (show == "all" || show == "removed") {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (cluster_of[i] == SIZE_MAX || survivor[cluster_of[i]] == i) continue;
      const std::string c = std::to_string(cluster_of[i]);
      const std::string& kept_name = names[survivor[cluster_of[i]]];
      if (csv) {
        buf += "removed," + c + ",";
        append_csv_name(buf, names[i]);
        buf += ',';
        append_csv_name(buf, kept_name);
        buf += ",\n";
      } else {
        buf += "{\"type\":\"removed\",\"document\":";
        append_json_string(buf, names[i]);
        buf += ",\"kept\":";
        append_json_string(buf, kept_name);
        buf += ",\"cluster\":" + c + "}\n";
      }
      flush_if_big();
    }
  }
  out.write(buf);
  if (write_kept) {
    std::vector<bool> gone(usable.size(), false);
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (cluster_of[i] != SIZE_MAX && survivor[cluster_of[i]] != i) gone[positions[i]] = true;
    }
    if (!write_kept_records(*write_kept, args.operands(), options, gone)) {
      return EXIT_INPUT_FAILED;
    }
  }
  const int status = finish_output(out, failures, names.size() + without_words);

  if (args.has("stats")) {
    char line[512];
    std::snprintf(
        line, sizeof line,
        "{\"documents\":%zu,\"failed\":%zu,\"skipped\":%zu,\"without_words\":%zu,\"compared\":%zu,"
        "\"copies\":%zu,\"method\":\"%s\",\"verify\":\"%s\",\"bands\":%u,\"rows\":%u,"
        "\"candidates\":%zu,\"pairs\":%zu,\"clusters\":%zu,\"removed\":%zu,\"bytes\":%llu,"
        "\"jobs\":%zu,\"fingerprint_seconds\":%.6f,\"match_seconds\":%.6f}\n",
        totals.documents, failures.count(), failures.skipped(), without_words, names.size(), copies,
        exhaustive ? "exhaustive"
        : linear   ? "linear"
                   : "bands",
        verify_exact ? "exact" : "estimate", banding.bands, banding.rows, candidates, kept,
        clusters.size(), removed, static_cast<unsigned long long>(totals.bytes), options.jobs,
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
