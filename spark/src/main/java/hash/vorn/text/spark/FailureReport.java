package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.desc;
import static org.apache.spark.sql.functions.regexp_extract;
import static org.apache.spark.sql.functions.row_number;
import static org.apache.spark.sql.functions.trim;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.expressions.Window;

/**
 * The failed documents in a few lines: one mistake (a folder of plain text read as JSON lines, a
 * field named wrong) fails every document the same way, and a line for each would bury the one
 * thing to fix. Failures are grouped by kind (the reason up to its first colon or parenthesis); each
 * kind shows a few examples, then how many more there are, and a hint where the cause is plain.
 * Every failure stays listed in {@code OUTPUT/failed}.
 */
final class FailureReport {
  static final int EXAMPLES = 3;
  static final int KINDS = 5;

  private FailureReport() {}

  /** One kind of failure: how many, the first few, and what to do about it if that is plain. */
  record Kind(String name, long count, List<String> examples, String hint) {}

  /** The kinds of failure among {@code failed} ({@code id}, {@code reason}), commonest first. */
  static List<Kind> kinds(Dataset<Row> failed, long documents, DedupOptions options) {
    Dataset<Row> kinds =
        failed
            .filter(col("reason").startsWith(FolderWalk.SKIPPED).unary_$bang())
            .withColumn("kind", trim(regexp_extract(col("reason"), "^([^:(]*)", 1)));
    Map<String, Long> counts = new LinkedHashMap<>();
    for (Row row :
        kinds.groupBy("kind").count().orderBy(desc("count"), col("kind")).limit(KINDS).collectAsList()) {
      counts.put(row.getString(0), row.getLong(1));
    }
    if (counts.isEmpty()) {
      return List.of();
    }
    Map<String, List<String>> examples = new LinkedHashMap<>();
    List<Row> first =
        kinds
            .filter(col("kind").isin(counts.keySet().toArray()))
            .withColumn(
                "n",
                row_number().over(Window.partitionBy("kind").orderBy(col("id").asc_nulls_last())))
            .filter(col("n").leq(EXAMPLES))
            .orderBy("kind", "n")
            .select("kind", "id", "reason")
            .collectAsList();
    for (Row row : first) {
      String id = row.isNullAt(1) ? "(a record)" : row.getString(1);
      examples.computeIfAbsent(row.getString(0), k -> new ArrayList<>()).add(id + ": " + row.getString(2));
    }
    List<Kind> out = new ArrayList<>();
    counts.forEach(
        (name, count) -> {
          List<String> some = examples.getOrDefault(name, List.of());
          out.add(new Kind(name, count, some, hint(name, count, documents, some, options)));
        });
    return out;
  }

  /** The report's lines, without the program's name in front. */
  static List<String> lines(List<Kind> kinds, long failed, String failedFolder) {
    List<String> out = new ArrayList<>();
    long shown = 0;
    for (Kind kind : kinds) {
      shown += kind.count();
      out.addAll(kind.examples());
      long more = kind.count() - kind.examples().size();
      if (more > 0) {
        out.add(String.format(Locale.ROOT, "… and %,d more like this", more));
      }
      if (kind.hint() != null) {
        out.add("hint: " + kind.hint());
      }
    }
    if (failed > shown) {
      out.add(String.format(Locale.ROOT, "… and %,d more failures of other kinds", failed - shown));
    }
    out.add(
        String.format(
            Locale.ROOT,
            "%,d %s could not be fingerprinted; all are listed in %s",
            failed,
            failed == 1 ? "document" : "documents",
            failedFolder));
    return out;
  }

  private static String hint(
      String kind, long count, long documents, List<String> examples, DedupOptions options) {
    if (kind.startsWith("not valid JSON") && 2 * count >= documents) {
      return "most lines are not JSON records; if each file is one text, drop --jsonl";
    }
    String fields = examples.isEmpty() ? null : fieldsOf(examples.get(0));
    if (kind.equals(DocumentReader.NO_TEXT) && fields != null) {
      return "the records have no field \""
          + options.textField()
          + "\"; name the one holding the text with --text-field (the first records have: "
          + fields
          + ")";
    }
    if (kind.equals(DocumentReader.NO_ID) && fields != null) {
      return "the records have no field \""
          + options.idField()
          + "\"; name the one holding the id with --id-field (the first records have: "
          + fields
          + ")";
    }
    return null;
  }

  /** The field list a missing-field reason ends with, or null. */
  private static String fieldsOf(String example) {
    int at = example.lastIndexOf(DocumentReader.FIELDS);
    if (at < 0) {
      return null;
    }
    String rest = example.substring(at + DocumentReader.FIELDS.length());
    return rest.endsWith(")") ? rest.substring(0, rest.length() - 1) : rest;
  }
}
