package hash.vorn.text.spark;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.SparkSession;
import org.junit.jupiter.api.Assumptions;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The job for real, in Spark local mode with two executor threads, on a generated collection with
 * planted near-duplicates; its pairs, clusters and counts must be those of {@code vorn-text dedup}
 * on the same files.
 */
class NearDuplicateJobTest {
  @TempDir static Path work;
  private static Path collection;
  private static List<SyntheticCollection.Doc> docs;
  private static final Map<String, Run> runs = new HashMap<>();

  /** One finished job: where it wrote and what it reported. */
  record Run(Path output, DedupSummary summary) {}

  @BeforeAll
  static void writeCollection() {
    docs = SyntheticCollection.generate(150, 20240611L);
    collection = work.resolve("collection");
    SyntheticCollection.writeFiles(docs, collection);
  }

  private static synchronized Run run(String name, String... args) {
    return runs.computeIfAbsent(
        name,
        n -> {
          Path output = work.resolve("out-" + n);
          List<String> all = new ArrayList<>(List.of("--output", output.toString()));
          all.addAll(List.of(args));
          DedupSummary summary =
              NearDuplicateJob.run(
                  LocalSpark.session(), DedupOptions.parse(all.toArray(String[]::new)));
          System.out.println("summary of " + n + ": " + summary.toJson());
          return new Run(output, summary);
        });
  }

  private static Run filesAt(double threshold) {
    return run(
        "threshold" + threshold, "--threshold", Double.toString(threshold), collection.toString());
  }

  private static SparkSession spark() {
    return LocalSpark.session();
  }

  /** Pairs as "a b" with the two ids in Java's order, mapped to their similarity. */
  private static Map<String, Double> pairs(Dataset<Row> rows, String typeFilter) {
    if (typeFilter != null) {
      rows = rows.filter(rows.col("type").equalTo(typeFilter));
    }
    Map<String, Double> out = new TreeMap<>();
    for (Row row : rows.select("a", "b", "similarity").collectAsList()) {
      out.put(pairKey(row.getString(0), row.getString(1)), row.getDouble(2));
    }
    return out;
  }

  private static String pairKey(String a, String b) {
    return a.compareTo(b) < 0 ? a + " " + b : b + " " + a;
  }

  private static Set<Set<String>> clusters(Dataset<Row> rows) {
    Set<Set<String>> out = new HashSet<>();
    for (Row row : rows.select("documents").collectAsList()) {
      out.add(new TreeSet<>(row.getList(0)));
    }
    return out;
  }

  static Path cli() {
    String property = System.getProperty("vorn.cli", "");
    Path binary = property.isBlank() ? null : Path.of(property);
    if (binary == null || !Files.isExecutable(binary)) {
      String why =
          "the vorn-text binary is not at '"
              + property
              + "' (-Dvorn.cli=PATH; scripts/ci/60-spark.sh builds it and passes it)";
      if (System.getenv("CI") != null) {
        fail(why);
      }
      Assumptions.abort("skipped: " + why);
    }
    return binary;
  }

  /** Runs {@code vorn-text dedup}; returns its stats line's numbers by name. */
  private static Map<String, Long> dedup(Path output, String... args)
      throws IOException, InterruptedException {
    List<String> command =
        new ArrayList<>(
            List.of(
                cli().toString(),
                "dedup",
                // The job reads hidden files too; the tool leaves them out unless asked.
                "--hidden",
                "--stats",
                "--quiet",
                "--jobs",
                "2",
                "--output",
                output.toString()));
    command.addAll(List.of(args));
    Process process =
        new ProcessBuilder(command).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
    String stderr = new String(process.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(process.waitFor(120, TimeUnit.SECONDS), "vorn-text dedup did not finish");
    // One document of the collection is not UTF-8, so every run reports a failed input.
    assertEquals(1, process.exitValue(), stderr);
    String stats =
        stderr
            .lines()
            .filter(l -> l.startsWith("{"))
            .reduce((a, b) -> b)
            .orElseThrow(() -> new AssertionError("no stats line in: " + stderr));
    Map<String, Long> numbers = new HashMap<>();
    Matcher m = Pattern.compile("\"(\\w+)\":(\\d+)(?=[,}])").matcher(stats);
    while (m.find()) {
      numbers.put(m.group(1), Long.parseLong(m.group(2)));
    }
    return numbers;
  }

  /**
   * {@code extra} goes to both, {@code sparkOnly} to the job only: --driver-components 0 sends
   * the clusters and removals to the executors, which the small graphs here otherwise skip.
   */
  @ParameterizedTest(name = "threshold {0} {1} {2}")
  @CsvSource({
    "0.8, '', ''",
    "0.55, '', ''",
    "0.55, --keep longest, --driver-components 0",
    "0.8, --linear --keep longest, ''",
    "0.8, --linear, --driver-components 0",
    "0.8, --verify exact, ''",
  })
  void findsWhatTheCommandLineFinds(double threshold, String extra, String sparkOnly)
      throws Exception {
    List<String> args = new ArrayList<>(List.of("--threshold", Double.toString(threshold)));
    if (!extra.isBlank()) {
      args.addAll(List.of(extra.split(" ")));
    }
    List<String> cliArgs = new ArrayList<>(args);
    if (!sparkOnly.isBlank()) {
      args.addAll(List.of(sparkOnly.split(" ")));
    }
    String name = String.join("", args).replace("-", "");
    Path cliOutput = work.resolve("cli-" + name + ".jsonl");
    cliArgs.add(collection.toString());
    Map<String, Long> stats = dedup(cliOutput, cliArgs.toArray(String[]::new));
    args.add(collection.toString());
    Run run = run(name, args.toArray(String[]::new));
    DedupSummary summary = run.summary();

    Dataset<Row> cli = spark().read().json(cliOutput.toString());
    Map<String, Double> expected = pairs(cli, "pair");
    Map<String, Double> actual =
        pairs(spark().read().json(run.output().resolve("pairs").toString()), null);
    assertFalse(expected.isEmpty());
    assertEquals(expected, actual);
    assertEquals(
        clusters(cli.filter(cli.col("type").equalTo("cluster"))),
        clusters(spark().read().json(run.output().resolve("clusters").toString())));
    // Each removal names its kept document and their similarity, as the tool's does.
    Map<String, Kept> removed = new TreeMap<>();
    for (Row row :
        cli.filter(cli.col("type").equalTo("removed"))
            .select("document", "kept", "similarity")
            .collectAsList()) {
      removed.put(row.getString(0), new Kept(row.getString(1), row.getDouble(2)));
    }
    assertEquals(removed, removed(run));
    assertTrue(
        removed.values().stream().allMatch(k -> k.similarity() >= threshold), removed.toString());
    // Every document read stays or goes, never both.
    Set<String> kept = new TreeSet<>();
    for (Row row : spark().read().json(run.output().resolve("kept").toString()).collectAsList()) {
      assertTrue(kept.add(row.getString(0)), row.toString());
      assertFalse(removed.containsKey(row.getString(0)), row.toString());
    }
    assertEquals(summary.documents(), kept.size() + removed.size());

    // The same bands were chosen, the same keys compared, the same copies set aside.
    Map<String, Long> ours =
        Map.of(
            "documents", summary.documents(),
            "failed", summary.failed(),
            "without_words", summary.withoutWords(),
            "compared", summary.compared(),
            "copies", summary.copies(),
            "bands", (long) summary.bands(),
            "rows", (long) summary.rows(),
            "candidates", summary.candidates(),
            "pairs", summary.pairs(),
            "clusters", summary.clusters());
    for (Map.Entry<String, Long> e : ours.entrySet()) {
      assertEquals(stats.get(e.getKey()), e.getValue(), e.getKey());
    }
    assertEquals(stats.get("removed"), summary.removed());
    assertEquals(stats.get("skipped"), summary.skipped());
  }

  /** What a removed document went for. */
  record Kept(String id, double similarity) {}

  private static Map<String, Kept> removed(Run run) {
    Map<String, Kept> out = new TreeMap<>();
    for (Row row :
        spark().read().json(run.output().resolve("removed").toString()).collectAsList()) {
      out.put(
          row.<String>getAs("id"), new Kept(row.getAs("kept"), row.<Double>getAs("similarity")));
    }
    return out;
  }

  @Test
  void findsThePlantedDuplicatesAndSetsTheOddDocumentsAside() {
    Run run = filesAt(0.8);
    String root = collection + "/";
    Map<String, Double> pairs =
        pairs(spark().read().json(run.output().resolve("pairs").toString()), null);

    // Copies and texts differing only in case and spacing have the same canonical text.
    List<String> identical = new ArrayList<>();
    for (SyntheticCollection.Doc doc : docs) {
      Matcher m = Pattern.compile("variants/(base-\\d+)-(copy|spaced)\\.txt").matcher(doc.name());
      if (m.matches()) {
        identical.add(pairKey(root + m.group(1) + ".txt", root + doc.name()));
      }
    }
    // Copies pair with the smallest id among them only.
    identical.add(pairKey(root + "odd/cyrillic.txt", root + "odd/cyrillic-copy.txt"));
    identical.add(pairKey(root + "odd/.dotted.txt", root + "odd/korean.txt"));
    identical.add(pairKey(root + "odd/.dotted.txt", root + "odd/_underscored.txt"));
    assertFalse(pairs.containsKey(pairKey(root + "odd/korean.txt", root + "odd/_underscored.txt")));
    assertTrue(identical.size() > 20, "too few planted copies: " + identical.size());
    for (String pair : identical) {
      assertEquals(1.0, pairs.get(pair), pair);
    }
    for (String pair : pairs.keySet()) {
      assertFalse(pair.contains("odd/empty.txt") || pair.contains("odd/blank.txt"), pair);
    }
    assertEquals(2, run.summary().withoutWords());

    List<Row> failed =
        spark().read().json(run.output().resolve("failed").toString()).collectAsList();
    assertEquals(1, failed.size());
    assertEquals(root + "odd/not-utf8.txt", failed.get(0).getAs("id"));
    assertTrue(failed.get(0).<String>getAs("reason").contains("UTF-8"), failed.get(0).toString());

    // Each cluster is a connected component of the pairs, named by its smallest id, and each
    // pair carries the name of its cluster.
    Map<String, String> component = components(pairs.keySet());
    Map<String, String> clusterOf = new HashMap<>();
    for (Row row :
        spark().read().json(run.output().resolve("clusters").toString()).collectAsList()) {
      List<String> members = row.getList(row.fieldIndex("documents"));
      assertEquals(members.size(), row.<Long>getAs("size"));
      String name = row.getAs("cluster");
      assertEquals(members.stream().min(NearDuplicateJobTest::utf8Order).orElseThrow(), name);
      for (String member : members) {
        assertEquals(component.get(members.get(0)), component.get(member), member);
        clusterOf.put(member, name);
      }
    }
    assertEquals(component.keySet(), clusterOf.keySet());
    assertEquals(run.summary().clusters(), new TreeSet<>(clusterOf.values()).size());
    for (Row row : spark().read().json(run.output().resolve("pairs").toString()).collectAsList()) {
      assertEquals(clusterOf.get(row.<String>getAs("a")), row.getAs("cluster"));
      assertEquals(clusterOf.get(row.<String>getAs("b")), row.getAs("cluster"));
    }
  }

  @Test
  void readsJsonLinesAndWritesParquet() throws IOException {
    Path jsonl = work.resolve("records.jsonl");
    StringBuilder lines = new StringBuilder();
    for (SyntheticCollection.Doc doc : docs) {
      if (doc.isUtf8Text()) {
        String text = new String(doc.bytes(), StandardCharsets.UTF_8);
        lines.append("{\"id\":").append(jsonString(doc.name()));
        lines.append(",\"text\":").append(jsonString(text)).append("}\n");
      }
    }
    lines.append("\n{\"id\":\"no-text\"}\n");
    // A lone surrogate cannot become UTF-8; a paired one can.
    lines.append("{\"id\":\"lone\",\"text\":\"one two \\ud800 three\"}\n");
    lines.append("{\"id\":\"paired\",\"text\":\"one two \\ud83d\\ude00 three\"}\n");
    Files.writeString(jsonl, lines.toString());
    Run run = run("jsonl", "--jsonl", "--id-field", "id", "--format", "parquet", jsonl.toString());

    // The same documents under other names make the same pairs.
    String root = collection + "/";
    Map<String, Double> fromFiles = new TreeMap<>();
    pairs(spark().read().json(filesAt(0.8).output().resolve("pairs").toString()), null)
        .forEach((pair, similarity) -> fromFiles.put(pair.replace(root, ""), similarity));
    Path pairsOut = run.output().resolve("pairs");
    assertEquals(fromFiles, pairs(spark().read().parquet(pairsOut.toString()), null));
    List<Row> failed =
        spark()
            .read()
            .parquet(run.output().resolve("failed").toString())
            .orderBy("id")
            .collectAsList();
    assertEquals(
        List.of("lone", "no-text"), failed.stream().map(r -> r.<String>getAs("id")).toList());
    assertTrue(failed.get(0).<String>getAs("reason").contains("lone surrogate"));
    assertEquals(
        "record without a text: no field \"text\" (its fields: id)", failed.get(1).getAs("reason"));
  }

  /**
   * Many copies of one page and many light variants of another: copies cost one pair each, and
   * the links, pipes and repeated paths of a folder walk are reported, counted once, never loop.
   */
  @Test
  void copiesCostOnePairEachAndOddEntriesAreReported() throws Exception {
    Path folder = work.resolve("edges");
    Files.createDirectories(folder.resolve("sub"));
    String page = "the same boilerplate page about cookies and terms of use for every visitor\n";
    int copies = 300;
    for (int i = 0; i < copies; i++) {
      Files.writeString(folder.resolve(String.format("copy-%03d.txt", i)), page);
    }
    Files.writeString(folder.resolve("sub/inner.txt"), page);
    Files.createSymbolicLink(folder.resolve("sub/loop"), folder.resolve("sub"));
    Files.createSymbolicLink(folder.resolve("sub/self"), folder.resolve("sub/self"));
    Files.createSymbolicLink(folder.resolve("sub/nowhere"), folder.resolve("missing"));
    Files.createSymbolicLink(folder.resolve("sub/linked.txt"), folder.resolve("copy-000.txt"));
    Process mkfifo = new ProcessBuilder("mkfifo", folder.resolve("sub/pipe").toString()).start();
    assertEquals(0, mkfifo.waitFor());

    // The folder twice, under two names: each file counts once.
    Run run = run("edges", folder.toString(), folder + "/", folder.resolve("sub").toString());
    DedupSummary summary = run.summary();
    assertEquals(copies + 1, summary.compared());
    assertEquals(copies, summary.copies());
    assertEquals(copies, summary.pairs());
    assertEquals(0, summary.candidates());
    assertEquals(1, summary.clusters());
    Map<String, Kept> removed = removed(run);
    assertEquals(copies, removed.size());
    Kept first = new Kept(folder + "/copy-000.txt", 1.0);
    removed.values().forEach(kept -> assertEquals(first, kept));

    Map<String, String> failed = new TreeMap<>();
    for (Row row : spark().read().json(run.output().resolve("failed").toString()).collectAsList()) {
      failed.put(row.<String>getAs("id"), row.<String>getAs("reason"));
    }
    String sub = folder + "/sub/";
    assertEquals(
        Set.of(sub + "loop", sub + "self", sub + "nowhere", sub + "pipe"), failed.keySet());
    assertTrue(failed.get(sub + "self").contains("loop"), failed.toString());
    assertTrue(failed.get(sub + "pipe").startsWith("skipped: "), failed.toString());
    assertTrue(failed.get(sub + "loop").startsWith("skipped: "), failed.toString());
    assertEquals(2, summary.failed());
    assertEquals(2, summary.skipped());
    assertTrue(failed.get(sub + "nowhere").contains("broken"), failed.toString());
  }

  @Test
  void namesAnInputThatCannotBeRead() {
    String missing = work.resolve("no-such-folder").toString();
    DedupOptions options =
        DedupOptions.parse("--output", work.resolve("unused").toString(), missing);
    UncheckedIOException e =
        assertThrows(UncheckedIOException.class, () -> NearDuplicateJob.run(spark(), options));
    assertTrue(e.getMessage().startsWith("cannot read " + missing), e.getMessage());
  }

  /** Spark orders strings by their UTF-8 bytes. */
  private static int utf8Order(String a, String b) {
    return Arrays.compareUnsigned(
        a.getBytes(StandardCharsets.UTF_8), b.getBytes(StandardCharsets.UTF_8));
  }

  /** Each id of the pairs ("a b") mapped to a representative of its connected component. */
  private static Map<String, String> components(Set<String> pairs) {
    Map<String, String> parent = new HashMap<>();
    for (String pair : pairs) {
      String[] ids = pair.split(" ");
      parent.putIfAbsent(ids[0], ids[0]);
      parent.putIfAbsent(ids[1], ids[1]);
      parent.put(root(parent, ids[0]), root(parent, ids[1]));
    }
    Map<String, String> out = new HashMap<>();
    parent.keySet().forEach(id -> out.put(id, root(parent, id)));
    return out;
  }

  private static String root(Map<String, String> parent, String id) {
    while (!parent.get(id).equals(id)) {
      id = parent.get(id);
    }
    return id;
  }

  private static String jsonString(String s) {
    StringBuilder out = new StringBuilder("\"");
    for (char c : s.toCharArray()) {
      switch (c) {
        case '"' -> out.append("\\\"");
        case '\\' -> out.append("\\\\");
        case '\n' -> out.append("\\n");
        case '\t' -> out.append("\\t");
        default -> {
          if (c < 0x20) {
            out.append(String.format("\\u%04x", (int) c));
          } else {
            out.append(c);
          }
        }
      }
    }
    return out.append('"').toString();
  }
}
