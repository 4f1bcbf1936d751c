package hash.vorn.text.spark;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * What the report page shows of a run: small whatever the collection, since the clusters come as a
 * sample. Documents are numbered as the run compares them (in id order, the documents without
 * words and those that failed left out), and named by id.
 */
final class ReportPage {
  /** What keeps the page to a few hundred kilobytes whatever the collection. */
  static final int LARGEST = 5;

  static final int SAMPLED = 20;
  static final int ROWS = 4;
  static final int TEXT_LIMIT = 1500;
  static final int LISTED = 100;

  /** A threshold of the table and what it removes; {@code removed} -1: over the cost bound. */
  record Threshold(double threshold, long removed) {}

  /** A member of a sampled cluster and the document it is kept for (itself when kept). */
  record Member(long document, long kept) {}

  /** A removed document beside the kept one it goes for. */
  record Row(long removed, long kept, double similarity) {}

  /** A sampled cluster: its number, its size, its first members listed, its first removals. */
  record Cluster(long number, long size, List<Member> members, List<Row> rows) {}

  /** A text as shown: cut to {@link #TEXT_LIMIT} bytes; null when it could not be read again. */
  record Text(byte[] text, boolean cut) {}

  String producer = "";
  String howToCount = "";
  List<String> inputs = List.of();
  double threshold;
  int bands;
  int rows;
  String method = "the bands";
  String verify = "estimate";
  String keep = "first";
  long documents;
  long failed;
  long withoutWords;
  long compared;
  long copies;
  long candidates;
  long confirmed;
  long clusters;
  long removed;
  boolean counted = true;
  long[] similarities = new long[129];
  List<Threshold> whatIf = new ArrayList<>();
  /** Clusters of 2, 3-4, 5-8, ... documents. */
  long[] sizes = new long[0];
  List<Cluster> sample = new ArrayList<>();
  int largestShown;
  Map<Long, String> names = new TreeMap<>();
  Map<Long, Text> texts = new TreeMap<>();
  String textsNote = "";

  /** The thresholds of the table: 0.50 to 0.95 by 0.05, and the run's. */
  static List<Double> thresholds(double threshold) {
    List<Double> out = new ArrayList<>();
    for (int k = 10; k <= 19; k++) {
      out.add(k / 20.0);
    }
    if (out.stream().noneMatch(t -> Math.abs(t - threshold) < 1e-9)) {
      out.add(threshold);
      out.sort(null);
    }
    return out;
  }

  /** The histogram bin of a similarity: k/128 exactly in bin k, 1 in the last. */
  static int bin(double similarity) {
    if (!(similarity > 0.0)) {
      return 0;
    }
    double k = Math.floor(similarity * 128 + 1e-9);
    return (int) Math.min(k, 128);
  }

  /** The size bucket of a cluster of {@code size} documents: 2, 3-4, 5-8, ... */
  static int sizeBucket(long size) {
    int b = 0;
    while ((2L << b) < size) {
      b++;
    }
    return b;
  }

  /** Gives document {@code d} its text, cut. */
  void showText(long d, byte[] text) {
    int length = HtmlText.cut(text, TEXT_LIMIT);
    texts.put(d, new Text(java.util.Arrays.copyOf(text, length), length < text.length));
  }

  String name(long d) {
    String name = names.get(d);
    return name == null ? "" : name;
  }
}
