package hash.vorn.text.spark;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.SparkSession;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Three collections deduped one after the other, each against the run before ({@code --against}),
 * must get the answers of {@code vorn-text index dedup} on an index the first was added to and the
 * second deduped into with {@code --add}.
 */
class AgainstEarlierTest {
  @TempDir static Path work;

  private static SparkSession spark() {
    return LocalSpark.session();
  }

  /**
   * Bases whose variants go to a later collection (duplicates of an earlier run), bases that stay
   * with their variants (duplicates within a run, chains among them), and the odd documents.
   */
  private static Map<String, Path> collections() {
    List<SyntheticCollection.Doc> docs = SyntheticCollection.generate(120, 20240612L);
    Map<String, List<SyntheticCollection.Doc>> parts = new TreeMap<>();
    Pattern base = Pattern.compile("(?:variants/)?base-(\\d+)(-.*)?\\.txt");
    for (SyntheticCollection.Doc doc : docs) {
      Matcher m = base.matcher(doc.name());
      String part;
      if (!m.matches()) {
        part = "new";
      } else {
        boolean variant = m.group(2) != null;
        part =
            switch (Integer.parseInt(m.group(1)) % 4) {
              case 0 -> "old";
              case 1 -> variant ? "new" : "old";
              case 2 -> "new";
              default -> variant ? "newer" : "new";
            };
      }
      parts.computeIfAbsent(part, k -> new ArrayList<>()).add(doc);
    }
    Map<String, Path> out = new TreeMap<>();
    parts.forEach(
        (name, part) -> {
          Path root = work.resolve(name);
          SyntheticCollection.writeFiles(part, root);
          out.put(name, root);
        });
    return out;
  }

  private static DedupSummary job(Path output, String... args) {
    List<String> all = new ArrayList<>(List.of("--output", output.toString()));
    all.addAll(List.of(args));
    DedupSummary summary =
        NearDuplicateJob.run(spark(), DedupOptions.parse(all.toArray(String[]::new)));
    System.out.println("summary of " + output.getFileName() + ": " + summary.toJson());
    return summary;
  }

  /** Runs {@code vorn-text index ARGS}; returns its standard error. */
  private static String index(String... args) throws IOException, InterruptedException {
    List<String> command =
        new ArrayList<>(List.of(NearDuplicateJobTest.cli().toString(), "index"));
    command.addAll(List.of(args));
    Process process =
        new ProcessBuilder(command).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
    String stderr = new String(process.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(process.waitFor(120, TimeUnit.SECONDS), "vorn-text index did not finish");
    // The odd documents hold one that is not UTF-8: status 1, with the rest done.
    assertTrue(process.exitValue() <= 1, stderr);
    return stderr;
  }

  private static long stat(String stderr, String name) {
    Matcher m = Pattern.compile("\"" + name + "\":(\\d+)").matcher(stderr);
    assertTrue(m.find(), name + " not in " + stderr);
    return Long.parseLong(m.group(1));
  }

  private static List<Row> json(Path path) {
    return spark().read().json(path.toString()).collectAsList();
  }

  /** Each document's answer as one comparable line. */
  private static Map<String, String> answers(List<Row> rows) {
    Map<String, String> out = new TreeMap<>();
    for (Row row : rows) {
      String status = row.getAs("status");
      String line =
          status.equals("new")
              ? status
              : status
                  + " of "
                  + row.getAs("of")
                  + " at "
                  + row.<Double>getAs("similarity")
                  + (row.<Boolean>getAs("indexed") ? " indexed" : "");
      out.put(row.getAs("id"), line);
    }
    return out;
  }

  @Test
  void answersAsTheIndexDoes() throws Exception {
    Map<String, Path> parts = collections();
    Path idx = work.resolve("corpus.idx");
    index("create", idx.toString());
    // The job reads hidden files too; the tool leaves them out unless asked.
    index("add", "--quiet", "--hidden", idx.toString(), parts.get("old").toString());
    Path cliNew = work.resolve("cli-new.jsonl");
    String newStats =
        index(
            "dedup", "--quiet", "--hidden", "--stats", "--add", "-o", cliNew.toString(),
            idx.toString(),
            parts.get("new").toString());
    Path cliNewer = work.resolve("cli-newer.jsonl");
    index(
        "dedup", "--quiet", "--hidden", "-o", cliNewer.toString(), idx.toString(),
        parts.get("newer").toString());

    Path first = work.resolve("run-old");
    Path secondRun = work.resolve("run-new");
    job(first, parts.get("old").toString());
    DedupSummary summary =
        job(secondRun, "--against", first.toString(), parts.get("new").toString());
    // The third run works its pairs out on the cluster rather than on the driver.
    job(
        work.resolve("run-newer"),
        "--driver-components",
        "0",
        "--against",
        secondRun.toString(),
        parts.get("newer").toString());

    for (String name : List.of("new", "newer")) {
      Map<String, String> expected = answers(json(work.resolve("cli-" + name + ".jsonl")));
      Map<String, String> actual = answers(json(work.resolve("run-" + name + "/status")));
      assertEquals(expected, actual, name);
      // Every kind of answer is there to compare.
      assertTrue(actual.containsValue("new"), name);
      assertTrue(actual.values().stream().anyMatch(a -> a.endsWith(" indexed")), name);
    }
    Map<String, String> second = answers(json(work.resolve("run-new/status")));
    assertTrue(
        second.values().stream()
            .anyMatch(a -> a.startsWith("duplicate") && !a.endsWith(" indexed")),
        "no duplicate within the second collection: " + second);
    assertEquals(stat(newStats, "duplicates"), summary.against().duplicates());
    assertEquals(stat(newStats, "new"), summary.against().fresh());
    // The set for the next run holds what the index holds.
    Process p =
        new ProcessBuilder(NearDuplicateJobTest.cli().toString(), "index", "stats", idx.toString())
            .start();
    String line = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(0, p.waitFor());
    assertEquals(
        stat(line, "documents"),
        spark().read().parquet(secondRun.resolve("index/documents").toString()).count());
  }

  @Test
  void refusesWhatIsNotAnEarlierRunWithTheSameSettings() throws IOException {
    Path docs = work.resolve("few");
    Files.createDirectories(docs);
    Files.writeString(docs.resolve("a.txt"), "one small document of a few words to fingerprint");
    Path earlier = work.resolve("run-few");
    job(earlier, docs.toString());
    Map<String, List<String>> cases =
        Map.of(
            "no index/settings.json",
            List.of("--against", docs.toString()),
            "made with threshold 0.8, 14 bands of 9 rows, this run asks for threshold 0.7",
            List.of("-t", "0.7", "--against", earlier.toString()),
            "this run asks for threshold 0.8, 16 bands of 8 rows",
            List.of("--bands", "16", "--rows", "8", "--against", earlier.toString()),
            "name the same folder",
            List.of("--overwrite", "--against", earlier.toString()));
    cases.forEach(
        (message, args) -> {
          List<String> all = new ArrayList<>(args);
          all.add(docs.toString());
          Path output = args.contains("--overwrite") ? earlier : work.resolve("refused");
          UncheckedIOException e =
              assertThrows(
                  UncheckedIOException.class, () -> job(output, all.toArray(String[]::new)));
          assertTrue(e.getMessage().contains(message), e.getMessage());
          assertTrue(Files.exists(earlier.resolve("index/settings.json")));
        });
    // As another program would leave it: without the checksum file of Hadoop's local files.
    Files.delete(earlier.resolve("index/.settings.json.crc"));
    Files.writeString(earlier.resolve("index/settings.json"), "{\"format\":\"something else\"}");
    UncheckedIOException e =
        assertThrows(
            UncheckedIOException.class,
            () -> job(work.resolve("refused"), "--against", earlier.toString(), docs.toString()));
    assertTrue(e.getMessage().contains("does not describe a document set"), e.getMessage());
  }
}
