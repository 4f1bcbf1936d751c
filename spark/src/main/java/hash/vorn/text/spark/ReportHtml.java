package hash.vorn.text.spark;

import java.math.BigDecimal;
import java.math.RoundingMode;
import java.util.List;

/**
 * The report page, byte for byte the page the command-line tool and the Python package write for
 * the same run: one HTML file that runs nothing and loads nothing.
 */
final class ReportHtml {
  // No script at all, and the policy says so: a page mailed around cannot be made to fetch or run
  // anything, whatever a text in it holds.
  private static final String HEAD =
      """
      <!DOCTYPE html>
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
      """;

  private static final double LEFT = 48;
  private static final double WIDTH = 600;
  private static final double TOP = 14;
  private static final double HEIGHT = 170;

  private ReportHtml() {}

  static String render(ReportPage p) {
    StringBuilder o = new StringBuilder(HEAD);
    o.append("<h1>Near-duplicate report</h1>\n<p class=\"note\">Written by ")
        .append(HtmlText.name(p.producer))
        .append(". This page runs nothing and loads nothing: every text in it is shown as text.</p>\n");
    counts(o, p);
    histogram(o, p);
    thresholds(o, p);
    sizes(o, p);
    clusters(o, p);
    o.append("</body>\n</html>\n");
    return o.toString();
  }

  /** As C's printf rounds: the exact binary value, half to even. */
  static String number(double value, int decimals) {
    return new BigDecimal(value).setScale(decimals, RoundingMode.HALF_EVEN).toPlainString();
  }

  /** Thousands apart, readable at a glance. */
  static String count(long value) {
    String digits = Long.toString(value);
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < digits.length(); i++) {
      if (i > 0 && (digits.length() - i) % 3 == 0) {
        out.append(',');
      }
      out.append(digits.charAt(i));
    }
    return out.toString();
  }

  /** 1 - (1 - s^rows)^bands, multiplied out in the library's order. */
  static double reach(double s, int bands, int rows) {
    return 1.0 - power(1.0 - power(s, rows), bands);
  }

  private static double power(double x, int n) {
    double p = 1.0;
    for (int i = 0; i < n; i++) {
      p = p * x;
    }
    return p;
  }

  private static void counts(StringBuilder o, ReportPage p) {
    o.append("<h2>The run</h2>\n<p class=\"note\">Inputs: ");
    for (int i = 0; i < p.inputs.size() && i < 20; i++) {
      if (i > 0) {
        o.append(", ");
      }
      o.append("<code>").append(HtmlText.name(p.inputs.get(i))).append("</code>");
    }
    if (p.inputs.size() > 20) {
      o.append(" and ").append(count(p.inputs.size() - 20)).append(" more");
    }
    o.append(". Threshold ").append(number(p.threshold, 2)).append(", ");
    if (p.bands == 0) {
      o.append("every pair compared");
    } else {
      o.append(p.bands).append(" bands of ").append(p.rows).append(" rows");
    }
    o.append(", candidates made by ")
        .append(p.method)
        .append(", confirmed by the ")
        .append(p.verify)
        .append(", kept by survivor order ")
        .append(HtmlText.name(p.keep))
        .append(".</p>\n<table id=\"counts\">\n");
    String[] labels = {
      "documents", "failed", "without-words", "compared", "copies", "candidates", "pairs",
      "clusters", "removed"
    };
    long[] values = {
      p.documents, p.failed, p.withoutWords, p.compared, p.copies, p.candidates, p.confirmed,
      p.clusters, p.removed
    };
    for (int k = 0; k < labels.length; k++) {
      String shown = labels[k].replace('-', ' ');
      if (!p.counted && (shown.equals("candidates") || shown.equals("pairs"))) {
        o.append("<tr><th>")
            .append(shown)
            .append("</th><td class=\"n\">not counted (")
            .append(p.howToCount)
            .append(" counts them)</td></tr>\n");
        continue;
      }
      o.append("<tr><th>")
          .append(shown)
          .append("</th><td class=\"n\" data-count=\"")
          .append(labels[k])
          .append("\" data-value=\"")
          .append(values[k])
          .append("\">")
          .append(count(values[k]))
          .append("</td></tr>\n");
    }
    o.append("</table>\n");
  }

  private static double x(double s) {
    return LEFT + s * WIDTH;
  }

  private static void axis(StringBuilder o, String xLabel, String yLabel) {
    o.append("<line x1=\"")
        .append(number(LEFT, 1))
        .append("\" y1=\"")
        .append(number(TOP + HEIGHT, 1))
        .append("\" x2=\"")
        .append(number(LEFT + WIDTH, 1))
        .append("\" y2=\"")
        .append(number(TOP + HEIGHT, 1))
        .append("\" stroke=\"#888\"/>\n");
    for (int k = 0; k <= 4; k++) {
      o.append("<text x=\"")
          .append(number(x(k / 4.0), 1))
          .append("\" y=\"")
          .append(number(TOP + HEIGHT + 14, 1))
          .append("\" text-anchor=\"middle\">")
          .append(number(k / 4.0, 2))
          .append("</text>\n");
    }
    o.append("<text x=\"")
        .append(number(LEFT + WIDTH / 2, 1))
        .append("\" y=\"")
        .append(number(TOP + HEIGHT + 30, 1))
        .append("\" text-anchor=\"middle\">")
        .append(xLabel)
        .append("</text>\n");
    o.append("<text x=\"12\" y=\"")
        .append(number(TOP + HEIGHT / 2, 1))
        .append("\" text-anchor=\"middle\" transform=\"rotate(-90 12 ")
        .append(number(TOP + HEIGHT / 2, 1))
        .append(")\">")
        .append(yLabel)
        .append("</text>\n");
  }

  private static void thresholdLine(StringBuilder o, double t) {
    String x = number(x(t), 1);
    o.append("<line class=\"threshold\" x1=\"")
        .append(x)
        .append("\" y1=\"")
        .append(number(TOP - 4, 1))
        .append("\" x2=\"")
        .append(x)
        .append("\" y2=\"")
        .append(number(TOP + HEIGHT, 1))
        .append(
            "\" stroke=\"#c0392b\" stroke-width=\"2\" stroke-dasharray=\"5 3\"/>\n<text x=\"")
        .append(x)
        .append("\" y=\"")
        .append(number(TOP - 4, 1))
        .append("\" dx=\"4\" dy=\"8\" fill=\"#c0392b\">threshold ")
        .append(number(t, 2))
        .append("</text>\n");
  }

  private static String svgOpen(String id, String label) {
    return "<svg id=\""
        + id
        + "\" role=\"img\" aria-label=\""
        + label
        + "\" viewBox=\"0 0 "
        + number(LEFT + WIDTH + 20, 0)
        + " "
        + number(TOP + HEIGHT + 40, 0)
        + "\" width=\""
        + number(LEFT + WIDTH + 20, 0)
        + "\">\n";
  }

  private static void histogram(StringBuilder o, ReportPage p) {
    o.append("<h2>Similarities of the candidates</h2>\n<p class=\"note\">Every candidate pair the ")
        .append(p.bands != 0 ? "bands" : "comparison")
        .append(
            " made, by similarity in steps of 1/128 (copies at 1), on a log scale: the pairs at"
                + " or above the threshold (blue) are confirmed; those just below it (grey) are"
                + " the ones a lower threshold would add.");
    if (!p.counted) {
      o.append(
              " In a band bucket of more than 65 documents, each one's pairs with the next 64"
                  + " only (")
          .append(p.howToCount)
          .append(" bins them all).");
    }
    o.append("</p>\n");
    o.append(svgOpen("similarities", "histogram of candidate similarities"));
    long most = 1;
    for (long c : p.similarities) {
      most = Math.max(most, c);
    }
    double bin = WIDTH / p.similarities.length;
    for (int k = 0; k < p.similarities.length; k++) {
      if (p.similarities[k] == 0) {
        continue;
      }
      double s = k / 128.0;
      double h =
          Math.max(
              1.0,
              HEIGHT
                  * StrictMath.log1p((double) p.similarities[k])
                  / StrictMath.log1p((double) most));
      o.append("<rect x=\"")
          .append(number(LEFT + k * bin, 2))
          .append("\" y=\"")
          .append(number(TOP + HEIGHT - h, 2))
          .append("\" width=\"")
          .append(number(bin * 0.9, 2))
          .append("\" height=\"")
          .append(number(h, 2))
          .append("\" fill=\"")
          .append(s >= p.threshold ? "#4a78b5" : "#9aa3ad")
          .append("\"><title>")
          .append(k)
          .append("/128: ")
          .append(count(p.similarities[k]))
          .append(" pairs</title></rect>\n");
    }
    axis(o, "similarity", "pairs (log)");
    thresholdLine(o, p.threshold);
    o.append("</svg>\n");
  }

  private static void thresholds(StringBuilder o, ReportPage p) {
    o.append(
        "<h2>What other thresholds would remove</h2>\n<p class=\"note\">Documents each threshold"
            + " would remove, by the same cleaning rule over the candidate pairs this run made."
            + " The bands were chosen for the run's threshold: a pair of similarity s became a"
            + " candidate with the probability drawn below, so at a lower threshold the counts"
            + " miss what the bands did not reach (the column gives that probability at the"
            + " threshold itself), and at a higher one a run with its own bands finds about as"
            + " many. A run at the threshold itself gives the same count exactly.</p>\n<table"
            + " id=\"what-if\">\n<tr><th class=\"n\">threshold</th><th"
            + " class=\"n\">removed</th><th class=\"n\">share of compared</th><th"
            + " class=\"n\">pair at the threshold made a candidate</th></tr>\n");
    for (ReportPage.Threshold w : p.whatIf) {
      double t = w.threshold();
      boolean run = Math.abs(t - p.threshold) < 1e-9;
      double share = p.compared != 0 ? (double) w.removed() / (double) p.compared : 0.0;
      double reach = p.bands != 0 ? reach(t, p.bands, p.rows) : 1.0;
      o.append("<tr")
          .append(run ? " class=\"run\"" : "")
          .append(" data-threshold=\"")
          .append(number(t, 2))
          .append("\"><td class=\"n\">")
          .append(number(t, 2))
          .append(run ? " (this run)" : "")
          .append("</td>");
      if (w.removed() < 0) {
        o.append("<td class=\"n\" colspan=\"2\">over the cost bound: run at this threshold</td>");
      } else {
        o.append("<td class=\"n\" data-removed=\"")
            .append(w.removed())
            .append("\">")
            .append(count(w.removed()))
            .append("</td><td class=\"n\">")
            .append(number(100 * share, 1))
            .append("%</td>");
      }
      o.append("<td class=\"n\">").append(number(reach, 3)).append("</td></tr>\n");
    }
    o.append("</table>\n");
    if (p.bands == 0) {
      o.append(
          "<p class=\"note\">Every pair was compared: nothing is missed at any threshold.</p>\n");
      return;
    }
    o.append("<p class=\"note\">Probability that a pair of similarity s becomes a candidate with ")
        .append(p.bands)
        .append(" bands of ")
        .append(p.rows)
        .append(" rows: 1 &minus; (1 &minus; s<sup>")
        .append(p.rows)
        .append("</sup>)<sup>")
        .append(p.bands)
        .append("</sup>.</p>\n");
    o.append(svgOpen("band-curve", "collision probability of the bands"));
    StringBuilder points = new StringBuilder();
    for (int i = 0; i <= 200; i++) {
      double s = i / 200.0;
      points
          .append(number(x(s), 1))
          .append(',')
          .append(number(TOP + HEIGHT * (1 - reach(s, p.bands, p.rows)), 1))
          .append(' ');
    }
    o.append("<polyline fill=\"none\" stroke=\"#4a78b5\" stroke-width=\"2\" points=\"")
        .append(points)
        .append("\"/>\n");
    for (ReportPage.Threshold w : p.whatIf) {
      double t = w.threshold();
      o.append("<circle cx=\"")
          .append(number(x(t), 1))
          .append("\" cy=\"")
          .append(number(TOP + HEIGHT * (1 - reach(t, p.bands, p.rows)), 1))
          .append("\" r=\"3\" fill=\"#1d2126\"><title>")
          .append(number(t, 2))
          .append(": ")
          .append(number(reach(t, p.bands, p.rows), 3))
          .append("</title></circle>\n");
    }
    axis(o, "similarity", "made a candidate");
    thresholdLine(o, p.threshold);
    o.append("</svg>\n");
  }

  private static void sizes(StringBuilder o, ReportPage p) {
    o.append("<h2>Cluster sizes</h2>\n");
    if (p.sizes.length == 0) {
      o.append("<p>No clusters.</p>\n");
      return;
    }
    long most = 0;
    for (long b : p.sizes) {
      most = Math.max(most, b);
    }
    o.append(
        "<table id=\"sizes\">\n<tr><th class=\"n\">documents</th><th"
            + " class=\"n\">clusters</th><th></th></tr>\n");
    for (int b = 0; b < p.sizes.length; b++) {
      long low = b == 0 ? 2 : (1L << b) + 1;
      long high = 2L << b;
      o.append("<tr><td class=\"n\">")
          .append(low == high ? count(low) : count(low) + "&ndash;" + count(high))
          .append("</td><td class=\"n\">")
          .append(count(p.sizes[b]))
          .append("</td><td><span class=\"bar\" style=\"width:")
          .append(p.sizes[b] != 0 ? Math.max(1, 300 * p.sizes[b] / most) : 0)
          .append("px\"></span></td></tr>\n");
    }
    o.append("</table>\n");
  }

  private static void marked(StringBuilder o, byte[] text, List<WordDiff.Word> words, String tag) {
    int at = 0;
    for (WordDiff.Word w : words) {
      HtmlText.append(o, text, at, w.from(), true);
      if (w.changed()) {
        o.append('<').append(tag).append('>');
      }
      HtmlText.append(o, text, w.from(), w.to(), true);
      if (w.changed()) {
        o.append("</").append(tag).append('>');
      }
      at = w.to();
    }
    HtmlText.append(o, text, at, text.length, true);
  }

  private static void documentBox(
      StringBuilder o,
      ReportPage p,
      long d,
      String role,
      String detail,
      List<WordDiff.Word> words,
      String tag) {
    o.append("<div class=\"doc ")
        .append(role)
        .append("\" data-doc=\"")
        .append(d)
        .append("\"><header><b>")
        .append(role)
        .append("</b> <a href=\"#d")
        .append(d)
        .append("\">")
        .append(HtmlText.name(p.name(d)))
        .append("</a>")
        .append(detail)
        .append("</header>\n<pre class=\"text\">");
    ReportPage.Text t = p.texts.get(d);
    if (t == null || t.text() == null) {
      o.append("<span class=\"cut\">")
          .append(p.textsNote.isEmpty() ? "could not be read again" : p.textsNote)
          .append("</span>");
    } else {
      if (words != null) {
        marked(o, t.text(), words, tag);
      } else {
        HtmlText.append(o, t.text(), true);
      }
      if (t.cut()) {
        o.append("<span class=\"cut\"> [cut at ")
            .append(count(ReportPage.TEXT_LIMIT))
            .append(" bytes]</span>");
      }
    }
    o.append("</pre></div>\n");
  }

  private static void cluster(StringBuilder o, ReportPage p, ReportPage.Cluster c, WordDiff diff) {
    String n = Long.toString(c.number());
    o.append("<section class=\"cluster\" id=\"c")
        .append(n)
        .append("\" data-cluster=\"")
        .append(n)
        .append("\" data-size=\"")
        .append(c.size())
        .append("\">\n<h3>Cluster ")
        .append(n)
        .append(" &middot; ")
        .append(count(c.size()))
        .append(" documents</h3>\n");
    o.append("<ul class=\"members\">\n");
    for (ReportPage.Member m : c.members()) {
      long d = m.document();
      boolean shown = c.rows().stream().anyMatch(r -> r.removed() == d);
      o.append("<li id=\"d").append(d).append("\">");
      if (m.kept() == d) {
        o.append(HtmlText.name(p.name(d))).append(" <i>kept</i>");
      } else {
        if (shown) {
          o.append("<a href=\"#r")
              .append(d)
              .append("\">")
              .append(HtmlText.name(p.name(d)))
              .append("</a>");
        } else {
          o.append(HtmlText.name(p.name(d)));
        }
        o.append(" <i>removed for</i> <a href=\"#d")
            .append(m.kept())
            .append("\">")
            .append(HtmlText.name(p.name(m.kept())))
            .append("</a>");
      }
      o.append("</li>\n");
    }
    if (c.size() > ReportPage.LISTED) {
      o.append("<li>&hellip; and ").append(count(c.size() - ReportPage.LISTED)).append(" more</li>\n");
    }
    o.append("</ul>\n");
    for (ReportPage.Row r : c.rows()) {
      o.append("<div class=\"pair\" id=\"r").append(r.removed()).append("\">\n");
      ReportPage.Text kt = p.texts.get(r.kept());
      ReportPage.Text rt = p.texts.get(r.removed());
      boolean both = kt != null && kt.text() != null && rt != null && rt.text() != null;
      List<List<WordDiff.Word>> words = both ? diff.diff(kt.text(), rt.text()) : null;
      documentBox(o, p, r.kept(), "kept", "", both ? words.get(0) : null, "del");
      documentBox(
          o,
          p,
          r.removed(),
          "removed",
          " &middot; similarity " + number(r.similarity(), 4),
          both ? words.get(1) : null,
          "ins");
      o.append("</div>\n");
    }
    if (c.rows().size() < c.size() - 1) {
      o.append("<p class=\"note\">The first ")
          .append(count(c.rows().size()))
          .append(" removals of the cluster are shown.</p>\n");
    }
    o.append("</section>\n");
  }

  private static void clusters(StringBuilder o, ReportPage p) {
    o.append("<h2>Clusters</h2>\n");
    if (p.sample.isEmpty()) {
      o.append("<p>No clusters.</p>\n");
      return;
    }
    o.append("<p class=\"note\">The ")
        .append(count(p.largestShown))
        .append(" largest of ")
        .append(count(p.clusters))
        .append(" clusters, then ")
        .append(count(p.sample.size() - p.largestShown))
        .append(
            " others spread evenly over the rest in cluster order. Each removed document is"
                + " shown beside the kept document it goes for: words only the kept one has are"
                + " <del>struck out</del>, words only the removed one has are <ins>marked</ins>"
                + " (words are compared as the fingerprints see them: case and Unicode"
                + " normalization aside).</p>\n<table id=\"sample\">\n<tr><th>cluster</th><th"
                + " class=\"n\">documents</th><th>first document</th></tr>\n");
    for (ReportPage.Cluster c : p.sample) {
      o.append("<tr><td><a href=\"#c")
          .append(c.number())
          .append("\">")
          .append(c.number())
          .append("</a></td><td class=\"n\">")
          .append(count(c.size()))
          .append("</td><td>")
          .append(HtmlText.name(p.name(c.members().get(0).document())))
          .append("</td></tr>\n");
    }
    o.append("</table>\n");
    WordDiff diff = new WordDiff();
    for (ReportPage.Cluster c : p.sample) {
      cluster(o, p, c, diff);
    }
  }
}
