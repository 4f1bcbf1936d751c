/*
 * Renders a ReportPage as one self-contained HTML page, with parts appended to one string in the
 * order render_report calls them: counts, similarity histogram, what-if thresholds with the band
 * curve, cluster sizes, then sampled clusters with word diffs. Charts are inline SVG drawn on one
 * shared frame (LEFT, WIDTH, TOP, HEIGHT), and x_of maps a similarity in [0, 1] to x. Names, texts
 * and notes from the page pass through append_html_text. Labels and numbers the code makes itself
 * are appended as they are. One CanonicalCache serves every word diff of the page.
 */
#include <vorn/neardup.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "html_text.h"
#include "word_diff.h"

namespace vorn::neardup {

namespace {

// No script at all, and the policy says so: a page mailed around cannot be
// made to fetch or run anything, whatever a text in it holds.
constexpr const char* HEAD = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>vorn-text dedup report</title>
<style>
body{font:15px/1.45 system-ui,sans-serif;margin:0 auto;max-width:1200px;padding:0 16px 48px;color:#1d2126;background:#fff}
h1{font-size:24px;margin:20px 0 4px}h2{font-size:19px;margin:32px 0 8px;border-bottom:1px solid #d5d9de}
h3{font-size:16px;margin:24px 0 6px}
table{border-collapse:collapse}td,th{padding:2px 10px;border-bottom:1px solid #eceff2;text-align:left;vertical-align:top}
td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}
tr.run td{font-weight:600;background:#fff4d6}
.note{color:#58606a;font-size:13px;max-width:820px}
.bar{display:inline-block;height:10px;background:#4a78b5;vertical-align:middle}
svg{background:#fafbfc;border:1px solid #e3e6ea;max-width:100%;height:auto}
svg text{font:11px system-ui,sans-serif;fill:#444}
.pair{display:grid;grid-template-columns:1fr 1fr;gap:12px;margin:10px 0 18px}
.doc{border:1px solid #d5d9de;border-radius:4px;min-width:0}
.doc header{background:#f1f3f5;padding:4px 8px;font-size:13px;overflow-wrap:anywhere}
.text{white-space:pre-wrap;overflow-wrap:anywhere;padding:6px 8px;font:13px/1.4 ui-monospace,monospace;margin:0}
del{background:#ffd7d5;text-decoration:line-through}ins{background:#c8f0cc;text-decoration:none}
.esc{color:#a0306a;background:#f5e6ef;border-radius:2px}
.cut{color:#58606a;font-style:italic}
ul.members{columns:2;font-size:13px;padding-left:20px}
a{color:#2457a0}
</style>
</head>
<body>
)";

// snprintf truncates to the 64-byte buffer instead of overflowing it; for example, number(0.85)
// gives "0.8500".
std::string number(double value, const char* format = "%.4f") {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

std::string count(std::size_t value) {
  // Thousands apart, readable at a glance.
  std::string digits = std::to_string(value), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before each digit that has a multiple of three digits after it: for 1234567 (7
    // digits), commas land before i = 1 and i = 4, giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// An escaped copy of a name, for the places that build strings with +.
std::string name_html(std::string_view name) {
  std::string out;
  append_html_text(out, name);
  return out;
}

void counts_table(std::string& o, const ReportPage& p) {
  o += "<h2>The run</h2>\n<p class=\"note\">Inputs: ";
  // Shows at most 20 inputs; the line below adds "and N more" for the rest.
  for (std::size_t i = 0; i < p.inputs.size() && i < 20; ++i) {
    if (i) o += ", ";
    o += "<code>" + name_html(p.inputs[i]) + "</code>";
  }
  if (p.inputs.size() > 20) o += " and " + count(p.inputs.size() - 20) + " more";
  o += ". Threshold " + number(p.threshold, "%.2f") + ", ";
  // Zero bands means every pair was compared and no banding was used.
  if (p.banding.bands == 0) {
    o += "every pair compared";
  } else {
    o += std::to_string(p.banding.bands) + " bands of " + std::to_string(p.banding.rows) + " rows";
  }
  o += ", candidates made by " + p.method + ", confirmed by the " + p.verify +
       ", kept by survivor order " + name_html(p.keep) + ".</p>\n<table id=\"counts\">\n";
  // Each label doubles as the data-count attribute value. Only the shown text has hyphens
  // replaced, so "without-words" is displayed as "without words".
  const std::pair<const char*, std::size_t> rows[] = {
      {"documents", p.documents}, {"failed", p.failed},     {"without-words", p.without_words},
      {"compared", p.compared},   {"copies", p.copies},     {"candidates", p.candidates},
      {"pairs", p.confirmed},     {"clusters", p.clusters}, {"removed", p.removed},
  };
  for (const auto& [label, value] : rows) {
    std::string shown = label;
    std::replace(shown.begin(), shown.end(), '-', ' ');
    // When pairs were not all counted, these two rows show a note naming how_to_count instead of a
    // number, and they carry no data attributes.
    if (!p.counted && (shown == "candidates" || shown == "pairs")) {
      o += "<tr><th>" + shown + "</th><td class=\"n\">not counted (" + p.how_to_count +
           " counts them)</td></tr>\n";
      continue;
    }
    o += "<tr><th>" + shown + "</th><td class=\"n\" data-count=\"" + label + "\" data-value=\"" +
         std::to_string(value) + "\">" + count(value) + "</td></tr>\n";
  }
  o += "</table>\n";
}

// The plot frame in SVG units: the axis runs from x 48 to 648, and bars fill y 14 to 184.
constexpr double LEFT = 48, WIDTH = 600, TOP = 14, HEIGHT = 170;

// For example, similarity 0.5 maps to 48 + 0.5 * 600 = 348.
double x_of(double s) { return LEFT + s * WIDTH; }

void axis(std::string& o, const char* x_label, const char* y_label) {
  o += "<line x1=\"" + number(LEFT, "%.1f") + "\" y1=\"" + number(TOP + HEIGHT, "%.1f") +
       "\" x2=\"" + number(LEFT + WIDTH, "%.1f") + "\" y2=\"" + number(TOP + HEIGHT, "%.1f") +
       "\" stroke=\"#888\"/>\n";
  // Five ticks, at 0, 0.25, 0.5, 0.75 and 1.
  for (int k = 0; k <= 4; ++k) {
    const double x = x_of(k / 4.0);
    o += "<text x=\"" + number(x, "%.1f") + "\" y=\"" + number(TOP + HEIGHT + 14, "%.1f") +
         "\" text-anchor=\"middle\">" + number(k / 4.0, "%.2f") + "</text>\n";
  }
  o += "<text x=\"" + number(LEFT + WIDTH / 2, "%.1f") + "\" y=\"" +
       number(TOP + HEIGHT + 30, "%.1f") + "\" text-anchor=\"middle\">" + x_label + "</text>\n";
  // The y label is rotated -90 degrees about (12, 99), the middle of the frame's height.
  o += "<text x=\"12\" y=\"" + number(TOP + HEIGHT / 2, "%.1f") +
       "\" text-anchor=\"middle\" transform=\"rotate(-90 12 " + number(TOP + HEIGHT / 2, "%.1f") +
       ")\">" + y_label + "</text>\n";
}

// A dashed red line at the threshold runs from 4 units above the frame down to the axis, and its
// label sits beside the top.
void threshold_line(std::string& o, double t) {
  const std::string x = number(x_of(t), "%.1f");
  o += "<line class=\"threshold\" x1=\"" + x + "\" y1=\"" + number(TOP - 4, "%.1f") + "\" x2=\"" +
       x + "\" y2=\"" + number(TOP + HEIGHT, "%.1f") +
       "\" stroke=\"#c0392b\" stroke-width=\"2\" stroke-dasharray=\"5 3\"/>\n<text x=\"" + x +
       "\" y=\"" + number(TOP - 4, "%.1f") + "\" dx=\"4\" dy=\"8\" fill=\"#c0392b\">threshold " +
       number(t, "%.2f") + "</text>\n";
}

// The viewBox and the width are both 668 units wide (plot plus 20), and the viewBox is 224 units
// tall (plus 40 for the labels). The chart is therefore drawn 1:1 until the CSS max-width shrinks
// it.
std::string svg_open(const char* id, const char* label) {
  return std::string("<svg id=\"") + id + "\" role=\"img\" aria-label=\"" + label +
         "\" viewBox=\"0 0 " + number(LEFT + WIDTH + 20, "%.0f") + " " +
         number(TOP + HEIGHT + 40, "%.0f") + "\" width=\"" + number(LEFT + WIDTH + 20, "%.0f") +
         "\">\n";
}

void similarity_histogram(std::string& o, const ReportPage& p) {
  o += "<h2>Similarities of the candidates</h2>\n<p class=\"note\">Every candidate pair the " +
       std::string(p.banding.bands ? "bands" : "comparison") +
       " made, by similarity in steps of 1/128 (copies at 1), on a log scale: the pairs at or "
       "above the threshold (blue) are confirmed; those just below it (grey) are the ones a "
       "lower threshold would add." +
       (p.counted ? std::string()
                  : " In a band bucket of more than 65 documents, each one's pairs with the "
                    "next 64 only (" +
                        p.how_to_count + " bins them all).") +
       "</p>\n";
  o += svg_open("similarities", "histogram of candidate similarities");
  // most starts at 1, so the log scale below never divides by log1p(0) = 0, even when every bin is
  // empty.
  std::size_t most = 1;
  for (const std::size_t c : p.similarities) most = std::max(most, c);
  // The bins share the axis width evenly: bin k starts at LEFT + k * bin and is drawn 90% wide,
  // which leaves a gap.
  const double bin = WIDTH / static_cast<double>(p.similarities.size());
  for (std::size_t k = 0; k < p.similarities.size(); ++k) {
    if (p.similarities[k] == 0) continue;
    // Bin k stands for similarity k / VORN_TEXT_SIGNATURE_LEN, and that value alone picks its
    // colour against the threshold.
    const double s = static_cast<double>(k) / VORN_TEXT_SIGNATURE_LEN;
    // The height is HEIGHT * log1p(count) / log1p(most), at least 1 so a single pair still shows.
    // For example, with most 1000 and count 31: 3.466 / 6.909 ≈ 0.50, about 85 units.
    const double h = std::max(1.0, HEIGHT * std::log1p(static_cast<double>(p.similarities[k])) /
                                       std::log1p(static_cast<double>(most)));
    o += "<rect x=\"" + number(LEFT + k * bin, "%.2f") + "\" y=\"" +
         number(TOP + HEIGHT - h, "%.2f") + "\" width=\"" + number(bin * 0.9, "%.2f") +
         "\" height=\"" + number(h, "%.2f") + "\" fill=\"" +
         (s >= p.threshold ? "#4a78b5" : "#9aa3ad") + "\"><title>" + std::to_string(k) +
         "/128: " + count(p.similarities[k]) + " pairs</title></rect>\n";
  }
  axis(o, "similarity", "pairs (log)");
  threshold_line(o, p.threshold);
  o += "</svg>\n";
}

void threshold_table(std::string& o, const ReportPage& p) {
  o += "<h2>What other thresholds would remove</h2>\n<p class=\"note\">Documents each threshold "
       "would remove, by the same cleaning rule over the candidate pairs this run made. The "
       "bands were chosen for the run's threshold: a pair of similarity s became a candidate "
       "with the probability drawn below, so at a lower threshold the counts miss what the "
       "bands did not reach (the column gives that probability at the threshold itself), and at "
       "a higher one a run with its own bands finds about as many. A run at the threshold "
       "itself gives the same count exactly.</p>\n<table id=\"what-if\">\n<tr><th "
       "class=\"n\">threshold</th><th class=\"n\">removed</th><th class=\"n\">share of "
       "compared</th><th class=\"n\">pair at the threshold made a candidate</th></tr>\n";
  for (const auto& [t, removed] : p.what_if) {
    // The run's own threshold is found with a tolerance, because the what-if thresholds are
    // doubles.
    const bool run = std::fabs(t - p.threshold) < 1e-9;
    // When nothing was compared, the share is shown as 0 rather than dividing by zero.
    const double share =
        p.compared ? static_cast<double>(removed) / static_cast<double>(p.compared) : 0.0;
    // Without bands every pair was compared, so each threshold's pairs were all reached.
    const double reach = p.banding.bands ? band_collision_probability(t, p.banding) : 1.0;
    o += std::string("<tr") + (run ? " class=\"run\"" : "") + " data-threshold=\"" +
         number(t, "%.2f") + "\"><td class=\"n\">" + number(t, "%.2f") +
         (run ? " (this run)" : "") + "</td>";
    // A removed count of SIZE_MAX marks a threshold that was not worked out. Its message spans
    // both the removed and the share columns.
    if (removed == SIZE_MAX) {
      o += "<td class=\"n\" colspan=\"2\">over the cost bound: run at this threshold</td>";
    } else {
      o += "<td class=\"n\" data-removed=\"" + std::to_string(removed) + "\">" + count(removed) +
           "</td><td class=\"n\">" + number(100 * share, "%.1f") + "%</td>";
    }
    o += "<td class=\"n\">" + number(reach, "%.3f") + "</td></tr>\n";
  }
  o += "</table>\n";
  // Without bands there is no collision curve to draw, so the part ends after the note.
  if (p.banding.bands == 0) {
    o += "<p class=\"note\">Every pair was compared: nothing is missed at any threshold.</p>\n";
    return;
  }
  o += "<p class=\"note\">Probability that a pair of similarity s becomes a candidate with " +
       std::to_string(p.banding.bands) + " bands of " + std::to_string(p.banding.rows) +
       " rows: 1 &minus; (1 &minus; s<sup>" + std::to_string(p.banding.rows) + "</sup>)<sup>" +
       std::to_string(p.banding.bands) + "</sup>.</p>\n";
  o += svg_open("band-curve", "collision probability of the bands");
  std::string points;
  // Plots 201 points, at s = 0, 0.005, ..., 1. Each y is TOP + HEIGHT * (1 - P), so P = 1 lands at
  // the top of the frame and P = 0 on the axis.
  for (int i = 0; i <= 200; ++i) {
    const double s = i / 200.0;
    points += number(x_of(s), "%.1f") + "," +
              number(TOP + HEIGHT * (1 - band_collision_probability(s, p.banding)), "%.1f") + " ";
  }
  o +=
      "<polyline fill=\"none\" stroke=\"#4a78b5\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
  // Puts one dot on the curve for each what-if threshold, with its probability as a tooltip.
  for (const auto& [t, removed] : p.what_if) {
    o += "<circle cx=\"" + number(x_of(t), "%.1f") + "\" cy=\"" +
         number(TOP + HEIGHT * (1 - band_collision_probability(t, p.banding)), "%.1f") +
         "\" r=\"3\" fill=\"#1d2126\"><title>" + number(t, "%.2f") + ": " +
         number(band_collision_probability(t, p.banding), "%.3f") + "</title></circle>\n";
  }
  axis(o, "similarity", "made a candidate");
  threshold_line(o, p.threshold);
  o += "</svg>\n";
}

void size_table(std::string& o, const ReportPage& p) {
  o += "<h2>Cluster sizes</h2>\n";
  if (p.cluster_sizes.empty()) {
    o += "<p>No clusters.</p>\n";
    return;
  }
  // Powers of two apart: 2, 3-4, 5-8, ...
  std::vector<std::size_t> buckets;
  // b is the smallest value with 2 << b at or above the size: size 2 gives b 0, sizes 3 and 4 give
  // b 1, and size 6 gives b 2 (4 < 6 <= 8).
  for (const std::size_t size : p.cluster_sizes) {
    std::size_t b = 0;
    while ((std::size_t{2} << b) < size) ++b;
    // Buckets grow on demand, so a bucket that no size reached stays at zero and is still printed
    // as a row.
    if (buckets.size() <= b) buckets.resize(b + 1);
    ++buckets[b];
  }
  // cluster_sizes is not empty here, so buckets is not empty and most is at least 1.
  const std::size_t most = *std::max_element(buckets.begin(), buckets.end());
  o += "<table id=\"sizes\">\n<tr><th class=\"n\">documents</th><th "
       "class=\"n\">clusters</th><th></th></tr>\n";
  for (std::size_t b = 0; b < buckets.size(); ++b) {
    // Bucket b spans 2^b + 1 to 2^(b+1), so b = 2 covers 5 to 8. Bucket 0 is just 2, and since low
    // equals high it prints as one number.
    const std::size_t low = b == 0 ? 2 : (std::size_t{1} << b) + 1, high = std::size_t{2} << b;
    // The bar width is 300 * count / most pixels, at least 1 for a nonempty bucket. For example, 7
    // clusters against a most of 20 give 105 px.
    o += "<tr><td class=\"n\">" +
         (low == high ? count(low) : count(low) + "&ndash;" + count(high)) +
         "</td><td class=\"n\">" + count(buckets[b]) +
         "</td><td><span class=\"bar\" style=\"width:" +
         std::to_string(buckets[b] ? std::max<std::size_t>(1, 300 * buckets[b] / most) : 0) +
         "px\"></span></td></tr>\n";
  }
  o += "</table>\n";
}

void marked_text(std::string& o, std::string_view text, const std::vector<Word>& words,
                 const char* tag) {
  // words must be ordered by offset and must not overlap. Text between words is copied as it is,
  // and each changed word is wrapped in `tag`.
  std::size_t at = 0;
  for (const Word& w : words) {
    append_html_text(o, text.substr(at, w.offset - at), true);
    if (w.changed) o += std::string("<") + tag + ">";
    append_html_text(o, text.substr(w.offset, w.length), true);
    if (w.changed) o += std::string("</") + tag + ">";
    at = w.offset + w.length;
  }
  append_html_text(o, text.substr(at), true);
}

void document_box(std::string& o, const ReportPage& p, std::uint32_t d, const char* role,
                  const std::string& detail, const std::vector<Word>* words, const char* tag) {
  // The header names the role and links to the document's entry in the member list (#d plus its
  // number). The body holds the text, marked with the diff words when given.
  o += std::string("<div class=\"doc ") + role + "\" data-doc=\"" + std::to_string(d) +
       "\"><header><b>" + role + "</b> <a href=\"#d" + std::to_string(d) + "\">" +
       name_html(p.name(d)) + "</a>" + detail + "</header>\n<pre class=\"text\">";
  const auto t = p.texts.find(d);
  // When the text is missing, this shows the document's own note first, then the page-wide note,
  // then a fixed default.
  if (t == p.texts.end() || !t->second.text) {
    const auto note = p.text_notes.find(d);
    o += "<span class=\"cut\">" +
         (note != p.text_notes.end() ? name_html(note->second)
          : p.texts_note.empty()     ? std::string("could not be read again")
                                     : p.texts_note) +
         "</span>";
  } else {
    if (words) {
      marked_text(o, *t->second.text, *words, tag);
    } else {
      append_html_text(o, *t->second.text, true);
    }
    // cut means the text held here stopped at text_limit bytes, and the box says so after the
    // text.
    if (t->second.cut) {
      o += "<span class=\"cut\"> [cut at " + count(p.text_limit) + " bytes]</span>";
    }
  }
  o += "</pre></div>\n";
}

void cluster_section(std::string& o, const ReportPage& p, const ReportCluster& c,
                     CanonicalCache& cache) {
  const std::string n = std::to_string(c.number);
  o += "<section class=\"cluster\" id=\"c" + n + "\" data-cluster=\"" + n + "\" data-size=\"" +
       std::to_string(c.members.size()) + "\">\n<h3>Cluster " + n + " &middot; " +
       count(c.members.size()) + " documents</h3>\n";
  // Lists at most 100 members; the rest are summed up in one closing item.
  constexpr std::size_t LISTED = 100;
  o += "<ul class=\"members\">\n";
  for (std::size_t k = 0; k < c.members.size() && k < LISTED; ++k) {
    const std::uint32_t d = c.members[k];
    // fates runs parallel to members, and a member whose kept equals itself is the survivor.
    const std::uint32_t kept = c.fates[k].kept;
    // A removed member links to its pair only when the cluster has a row for it. The search is
    // linear, so this costs up to LISTED times the number of rows.
    const bool shown = std::any_of(c.rows.begin(), c.rows.end(),
                                   [&](const ReportRow& r) { return r.removed == d; });
    o += "<li id=\"d" + std::to_string(d) + "\">";
    if (kept == d) {
      o += name_html(p.name(d)) + " <i>kept</i>";
    } else {
      o += (shown ? "<a href=\"#r" + std::to_string(d) + "\">" + name_html(p.name(d)) + "</a>"
                  : name_html(p.name(d))) +
           " <i>removed for</i> <a href=\"#d" + std::to_string(kept) + "\">" +
           name_html(p.name(kept)) + "</a>";
    }
    o += "</li>\n";
  }
  if (c.members.size() > LISTED) {
    o += "<li>&hellip; and " + count(c.members.size() - LISTED) + " more</li>\n";
  }
  o += "</ul>\n";
  for (const ReportRow& r : c.rows) {
    // The r plus number anchor is the target of the member links above; the kept and removed boxes
    // sit side by side in the pair grid.
    o += "<div class=\"pair\" id=\"r" + std::to_string(r.removed) + "\">\n";
    const auto kt = p.texts.find(r.kept), rt = p.texts.find(r.removed);
    // Words are diffed only when both texts could be read again; otherwise each box shows its
    // plain text or its note.
    const bool both =
        kt != p.texts.end() && kt->second.text && rt != p.texts.end() && rt->second.text;
    WordDiff diff;
    if (both) diff = diff_words(*kt->second.text, *rt->second.text, cache);
    // diff.a marks the kept text with del and diff.b marks the removed text with ins, matching the
    // legend above the sample table.
    document_box(o, p, r.kept, "kept", "", both ? &diff.a : nullptr, "del");
    document_box(o, p, r.removed, "removed", " &middot; similarity " + number(r.similarity),
                 both ? &diff.b : nullptr, "ins");
    o += "</div>\n";
  }
  // With one member kept, the others are the removals, so fewer rows than that means only the
  // first ones are shown.
  if (c.rows.size() < c.members.size() - 1) {
    o += "<p class=\"note\">The first " + count(c.rows.size()) +
         " removals of the cluster are shown.</p>\n";
  }
  o += "</section>\n";
}

void clusters_part(std::string& o, const ReportPage& p) {
  o += "<h2>Clusters</h2>\n";
  if (p.sample.empty()) {
    o += "<p>No clusters.</p>\n";
    return;
  }
  // sample holds the largest_shown largest clusters first and then the spread-out rest; the table
  // links each one to its section below.
  o += "<p class=\"note\">The " + count(p.largest_shown) + " largest of " + count(p.clusters) +
       " clusters, then " + count(p.sample.size() - p.largest_shown) +
       " others spread evenly over the rest in cluster order. Each removed document is shown "
       "beside the kept document it goes for: words only the kept one has are "
       "<del>struck out</del>, words only the removed one has are <ins>marked</ins> (words "
       "are compared as the fingerprints see them: case and Unicode normalization aside).</p>\n"
       "<table id=\"sample\">\n<tr><th>cluster</th><th class=\"n\">documents</th><th>first "
       "document</th></tr>\n";
  for (const ReportCluster& c : p.sample) {
    o += "<tr><td><a href=\"#c" + std::to_string(c.number) + "\">" + std::to_string(c.number) +
         "</a></td><td class=\"n\">" + count(c.members.size()) + "</td><td>" +
         name_html(p.name(c.members.front())) + "</td></tr>\n";
  }
  o += "</table>\n";
  // One CanonicalCache is passed to every diff_words call on the page.
  CanonicalCache cache;
  for (const ReportCluster& c : p.sample) cluster_section(o, p, c, cache);
}

}  // namespace

std::string render_report(const ReportPage& page) {
  // HEAD opens the document, head and body, and the closing tags are appended last. The producer
  // text is escaped like every other page-supplied string.
  std::string o = HEAD;
  o += "<h1>Near-duplicate report</h1>\n<p class=\"note\">Written by ";
  append_html_text(o, page.producer);
  o += ". This page runs nothing and loads nothing: every text in it is shown as text.</p>\n";
  counts_table(o, page);
  similarity_histogram(o, page);
  threshold_table(o, page);
  size_table(o, page);
  clusters_part(o, page);
  o += "</body>\n</html>\n";
  return o;
}

}  // namespace vorn::neardup
