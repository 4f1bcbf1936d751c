package hash.vorn.text.spark;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.SplittableRandom;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.concurrent.TimeUnit;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.SparkSession;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The cleaning run ({@code --show removed}) on tables read with Spark's own readers: its removals
 * and the kept rows it writes must be those of {@code vorn-text dedup --jsonl} on the same rows,
 * however large the groups of near-duplicates.
 */
class CleaningRunTest {
  @TempDir static Path work;
  private static Path parquet;
  private static Path jsonl;
  private static final StructType ROWS =
      new StructType()
          .add("id", DataTypes.StringType)
          .add("text", DataTypes.StringType)
          .add("n", DataTypes.LongType)
          .add("source", DataTypes.StringType);

  /**
   * The synthetic collection's texts, with one large group: 1,500 variants of one page, each with a
   * few words changed, so that many of them are not near one another and the rule must keep
   * several; and 200 copies of a page that shares no bucket with another.
   */
  @BeforeAll
  static void writeRows() throws IOException {
    List<Row> rows = new ArrayList<>();
    long n = 0;
    for (SyntheticCollection.Doc doc : SyntheticCollection.generate(120, 99L)) {
      if (doc.isUtf8Text()) {
        rows.add(
            RowFactory.create(
                doc.name(), new String(doc.bytes(), StandardCharsets.UTF_8), n++, "synthetic"));
      }
    }
    SplittableRandom random = new SplittableRandom(7);
    List<String> page = new ArrayList<>();
    for (int w = 0; w < 200; w++) {
      page.add("w" + random.nextInt(3000));
    }
    for (int i = 0; i < 1500; i++) {
      List<String> words = new ArrayList<>(page);
      for (int c = random.nextInt(16); c > 0; c--) {
        words.set(random.nextInt(words.size()), "x" + random.nextInt(100_000));
      }
      rows.add(
          RowFactory.create(
              String.format(Locale.ROOT, "template-%04d", i), String.join(" ", words), n++, "t"));
    }
    String boiler = "cookie notice and the terms every visitor of this site is asked to accept";
    for (int i = 0; i < 200; i++) {
      rows.add(RowFactory.create(String.format(Locale.ROOT, "boiler-%03d", i), boiler, n++, "b"));
    }
    // The tool's first is the order read, the job's the order of ids: the file is written in that.
    rows.sort(java.util.Comparator.comparing(r -> r.getString(0)));
    Dataset<Row> table = spark().createDataFrame(rows, ROWS);
    parquet = work.resolve("rows.parquet");
    table.repartition(3).write().parquet(parquet.toString());
    table = table.coalesce(1);
    jsonl = work.resolve("rows.jsonl");
    Files.write(jsonl, table.toJSON().collectAsList());
  }

  private static SparkSession spark() {
    return LocalSpark.session();
  }

  private static DedupSummary job(Path output, String... args) {
    List<String> all = new ArrayList<>(List.of("--output", output.toString()));
    all.addAll(List.of(args));
    return NearDuplicateJob.run(spark(), DedupOptions.parse(all.toArray(String[]::new)));
  }

  /** The tool's removals (document to kept id and similarity) on the same rows, as JSON lines. */
  private static Map<String, String> tool(Path keptFile, String... args) throws Exception {
    Path output = work.resolve("tool-" + System.nanoTime() + ".jsonl");
    List<String> command =
        new ArrayList<>(
            List.of(
                NearDuplicateJobTest.cli().toString(),
                "dedup",
                "--jsonl",
                "--id-field",
                "id",
                "--quiet",
                "--show",
                "removed",
                "--output",
                output.toString()));
    if (keptFile != null) {
      command.addAll(List.of("--write-kept", keptFile.toString()));
    }
    command.addAll(List.of(args));
    command.add(jsonl.toString());
    Process process = new ProcessBuilder(command).redirectErrorStream(true).start();
    String said = new String(process.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(process.waitFor(120, TimeUnit.SECONDS), "vorn-text dedup did not finish");
    assertEquals(0, process.exitValue(), said);
    Map<String, String> out = new TreeMap<>();
    Dataset<Row> lines = spark().read().json(output.toString());
    for (Row r : lines.select("document", "kept", "similarity").collectAsList()) {
      out.put(r.getString(0), r.getString(1) + " " + r.getDouble(2));
    }
    return out;
  }

  /** What two maps disagree on, briefly. */
  private static String difference(Map<String, String> expected, Map<String, String> actual) {
    StringBuilder out = new StringBuilder();
    TreeSet<String> keys = new TreeSet<>(expected.keySet());
    keys.addAll(actual.keySet());
    int shown = 0;
    for (String k : keys) {
      String e = expected.get(k);
      String a = actual.get(k);
      if (!java.util.Objects.equals(e, a) && shown++ < 12) {
        out.append(k).append(": expected ").append(e).append(", got ").append(a).append('\n');
      }
    }
    return out.append(shown).append(" differences").toString();
  }

  private static Map<String, String> removed(Path output) {
    Map<String, String> out = new TreeMap<>();
    for (Row r : spark().read().json(output.resolve("removed").toString()).collectAsList()) {
      out.put(r.<String>getAs("id"), r.<String>getAs("kept") + " " + r.<Double>getAs("similarity"));
    }
    return out;
  }

  /**
   * {@code extra} goes to both; --driver-components 0 makes the job find its groups on the
   * executors rather than on the driver.
   */
  @ParameterizedTest(name = "{0} {1}")
  @CsvSource({
    "0.8, '', ''",
    "0.8, '', --driver-components 0",
    "0.55, --keep longest, ''",
    "0.9, --keep longest, --driver-components 0",
  })
  void removesWhatTheToolRemoves(double threshold, String extra, String jobOnly) throws Exception {
    List<String> both = new ArrayList<>(List.of("--threshold", Double.toString(threshold)));
    if (!extra.isBlank()) {
      both.addAll(List.of(extra.split(" ")));
    }
    Map<String, String> expected = tool(null, both.toArray(String[]::new));
    List<String> args = new ArrayList<>(both);
    args.addAll(
        List.of(
            "--show", "removed", "--input-format", "parquet", "--id-column", "id",
            parquet.toString()));
    if (!jobOnly.isBlank()) {
      args.addAll(List.of(jobOnly.split(" ")));
    }
    Path output = work.resolve("job-" + String.join("", args).hashCode());
    DedupSummary summary = job(output, args.toArray(String[]::new));

    // The large group keeps several documents, and the copies all go for the first of them.
    long templates = expected.keySet().stream().filter(id -> id.startsWith("template-")).count();
    assertTrue(templates > 0 && (threshold < 0.8 || templates < 1499), "" + templates);
    assertEquals("boiler-000 1.0", expected.get("boiler-199"));
    assertEquals(expected, removed(output), () -> difference(expected, removed(output)));
    assertEquals(expected.size(), summary.removed());
    // Nothing is listed that was not asked for, and what is not counted says so.
    assertFalse(Files.exists(output.resolve("pairs")));
    assertFalse(Files.exists(output.resolve("clusters")));
    assertTrue(summary.toJson().contains("\"pairs\":null,\"clusters\":null"), summary.toJson());
  }

  @Test
  void writesTheKeptRowsTheToolKeeps() throws Exception {
    Path keptByTool = work.resolve("kept-by-tool.jsonl");
    tool(keptByTool);
    Path rows = work.resolve("kept-rows");
    job(
        work.resolve("with-rows"),
        "--show",
        "removed",
        "--input-format",
        "parquet",
        "--id-column",
        "id",
        "--write-kept-rows",
        rows.toString(),
        parquet.toString());
    // Every column, with the values the tool's kept records hold.
    Dataset<Row> ours = spark().read().parquet(rows.toString());
    assertEquals(List.of("id", "text", "n", "source"), List.of(ours.columns()));
    Map<String, String> theirs = new TreeMap<>();
    for (Row r : spark().read().schema(ROWS).json(keptByTool.toString()).collectAsList()) {
      theirs.put(r.getString(0), r.toString());
    }
    Map<String, String> mine = new TreeMap<>();
    for (Row r : ours.collectAsList()) {
      mine.put(r.getString(0), r.toString());
    }
    assertEquals(theirs, mine, () -> difference(theirs, mine));
  }

  /** Other readers take the same rows: JSON lines through Spark's reader, and CSV with a header. */
  @Test
  void readsWhatSparkReads() throws Exception {
    Path csv = work.resolve("rows.csv");
    spark()
        .read()
        .parquet(parquet.toString())
        .write()
        .option("header", true)
        .option("multiLine", true)
        .csv(csv.toString());
    Map<String, String> fromParquet =
        removed(outputOf("--input-format", "parquet", "--id-column", "id", parquet.toString()));
    assertEquals(
        fromParquet,
        removed(outputOf("--input-format", "json", "--id-column", "id", jsonl.toString())));
    assertFalse(fromParquet.isEmpty());
    assertEquals(
        fromParquet,
        removed(outputOf("--input-format", "csv", "--id-column", "id", csv.toString())));
  }

  private static Path outputOf(String... args) {
    Path output = work.resolve("read-" + String.join("", args).hashCode());
    List<String> all = new ArrayList<>(List.of("--show", "removed"));
    all.addAll(List.of(args));
    job(output, all.toArray(String[]::new));
    return output;
  }

  /** Columns that are missing or hold no text, and rows without a name or a text. */
  @Test
  void refusesUnusableColumnsAndReportsUnusableRows() throws IOException {
    StructType schema =
        new StructType()
            .add("key", DataTypes.StringType)
            .add("body", DataTypes.StringType)
            .add("count", DataTypes.IntegerType)
            .add("score", DataTypes.DoubleType);
    Path odd = work.resolve("odd.parquet");
    spark()
        .createDataFrame(
            List.of(
                RowFactory.create("a", "one two three four five six", 1, 0.5),
                RowFactory.create(null, "seven eight nine ten", 2, 0.5),
                RowFactory.create("c", null, 3, 0.5)),
            schema)
        .write()
        .parquet(odd.toString());
    String[][] refused = {
      {"--id-column", "id", "no column \"id\" for --id-column (the columns: key, body, count,"},
      {"--id-column", "score", "column \"score\" for --id-column holds double"},
      {"--text-column", "count", "column \"count\" for --text-column holds int"},
    };
    for (String[] c : refused) {
      List<String> args =
          new ArrayList<>(
              List.of(
                  "--input-format", "parquet", "--id-column", "key", "--text-column", "body"));
      args.addAll(List.of(c[0], c[1], odd.toString()));
      UncheckedIOException e =
          assertThrows(
              UncheckedIOException.class,
              () -> job(work.resolve("refused"), args.toArray(String[]::new)));
      assertTrue(e.getMessage().startsWith(c[2]), e.getMessage());
      assertFalse(Files.exists(work.resolve("refused")));
    }

    Path output = work.resolve("odd-out");
    Path rows = work.resolve("odd-rows");
    DedupSummary summary =
        job(
            output,
            "--input-format", "parquet", "--id-column", "key", "--text-column", "body",
            "--write-kept-rows", rows.toString(), odd.toString());
    assertEquals(2, summary.failed());
    Map<String, String> failed = new TreeMap<>();
    for (Row r : spark().read().json(output.resolve("failed").toString()).collectAsList()) {
      failed.put(String.valueOf(r.<String>getAs("id")), r.getAs("reason"));
    }
    assertEquals(
        Map.of(
            "null", "record without an id: null in column \"key\"",
            "c", "record without a text: null in column \"body\""),
        failed);
    // Failed rows are not removed: they stay, as in the tool.
    assertEquals(3, spark().read().parquet(rows.toString()).count());
    List<Row> kept = spark().read().parquet(rows.toString()).orderBy("count").collectAsList();
    assertNull(kept.get(1).getAs("key"));
  }
}
