package hash.vorn.text.spark;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The job as {@code spark-submit} starts it: its own JVM, {@code main}, a master from the
 * {@code spark.master} property, and no log4j2 configuration on the class path (the tests' own is
 * left out), so the job's logging set-up is the one in force.
 */
class JobCommandLineTest {
  @TempDir static Path work;
  private static Path docs;

  /** What a run of the job printed and how it ended. */
  record Ran(int status, String stdout, List<String> stderr) {}

  @BeforeAll
  static void writeDocs() throws IOException {
    docs = Files.createDirectories(work.resolve("docs"));
    String text = "a short page about the weather in the hills and the rain that falls there";
    Files.writeString(docs.resolve("a.txt"), text);
    Files.writeString(docs.resolve("b.txt"), text + " today");
    Files.writeString(docs.resolve("c.txt"), "something else entirely, with words of its own");
    Files.createDirectories(work.resolve("existing"));
    Files.writeString(work.resolve("plain-file"), "x");
    Files.createDirectories(work.resolve("not-a-run"));
  }

  static Ran job(String... args) throws IOException, InterruptedException {
    List<String> command = new ArrayList<>();
    command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
    for (String arg : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
      if (arg.startsWith("--add-opens") || arg.startsWith("-D") && !arg.startsWith("-Dvorn")) {
        command.add(arg);
      }
    }
    command.addAll(
        List.of(
            "-Dspark.master=local[2]",
            "-Dspark.ui.enabled=false",
            "-Dspark.driver.host=127.0.0.1",
            "-Dspark.driver.bindAddress=127.0.0.1",
            "-cp",
            classPath(),
            NearDuplicateJob.class.getName()));
    command.addAll(List.of(args));
    Process process = new ProcessBuilder(command).start();
    CompletableFuture<String> err =
        CompletableFuture.supplyAsync(() -> read(process.getErrorStream()));
    String out = read(process.getInputStream());
    assertTrue(process.waitFor(300, TimeUnit.SECONDS), "the job did not finish");
    return new Ran(process.exitValue(), out, err.join().lines().toList());
  }

  /** This JVM's class path less the test classes, whose log4j2 configuration would be found. */
  private static String classPath() {
    String classPath = System.getProperty("surefire.test.class.path");
    if (classPath == null || classPath.isBlank()) {
      classPath = System.getProperty("java.class.path");
    }
    List<String> kept = new ArrayList<>();
    for (String entry : classPath.split(File.pathSeparator)) {
      if (!entry.contains("test-classes")) {
        kept.add(entry);
      }
    }
    return String.join(File.pathSeparator, kept);
  }

  private static String read(java.io.InputStream in) {
    try {
      return new String(in.readAllBytes(), StandardCharsets.UTF_8);
    } catch (IOException e) {
      throw new java.io.UncheckedIOException(e);
    }
  }

  /**
   * Mistakes found before Spark starts: one line naming the cause, the status for its kind, no
   * stack trace, and long before a Spark session could have come up. {@code W} stands for the
   * test's folder.
   */
  @ParameterizedTest(name = "{0}")
  @CsvSource(
      delimiter = '|',
      value = {
        "-o W/out --threshold 2 W/docs        | 2 | --threshold must be above 0",
        "-o W/out --frobnicate W/docs         | 2 | unknown option --frobnicate",
        "-o W/existing W/docs                 | 2 | W/existing already exists; give --overwrite",
        "-o W/docs --overwrite W/docs         | 2 | --overwrite would delete the input W/docs",
        "-o W/plain-file --overwrite W/docs   | 2 | W/plain-file is a file",
        "-o W/out W/nope                      | 1 | cannot read W/nope: No such file or directory",
        "-o W/out W/plain-file/x              | 1 | cannot read W/plain-file/x: Not a directory",
        "-o W/plain-file/out W/docs           | 1 | cannot write W/plain-file/out",
        "-o W/out --against W/not-a-run W/docs | 1 | not the output of a finished run",
        "-o W/out --against W/out --overwrite W/docs | 2 | --against and --output name the same",
        "-o W/out --input-format parquet --id-column id --write-kept-rows W/existing W/docs"
            + " | 2 | W/existing already exists; give --overwrite to replace it, or another"
            + " --write-kept-rows",
        "-o W/out --input-format parquet --id-column id --write-kept-rows W/docs/k W/docs"
            + " | 2 | --write-kept-rows W/docs/k overlaps the input W/docs",
        "-o W/out --input-format parquet --id-column id --write-kept-rows W/out/k W/docs"
            + " | 2 | --write-kept-rows and --output must be apart",
      })
  void refusesMistakesAtOnceInOneLine(String args, int status, String message) throws Exception {
    String w = work.toString();
    Ran ran = job(args.replace("W/", w + "/").split(" +"));
    assertEquals(status, ran.status(), ran.stderr().toString());
    assertEquals(1, ran.stderr().size(), ran.stderr().toString());
    String line = ran.stderr().get(0);
    assertTrue(line.startsWith("vorn-text: "), line);
    assertTrue(line.contains(message.replace("W/", w + "/")), line);
    assertFalse(line.contains("Exception"), line);
    assertEquals("", ran.stdout());
    // Refused before Spark came up: a run that starts says where it is in lines of its own, and
    // the single line above leaves no room for them (a clock would measure the machine's load).
    assertFalse(Files.exists(work.resolve("out")));
  }

  /**
   * A run says where it is in a few lines of its own, with Spark's INFO logging kept off unless
   * asked for; the summary alone goes to standard output.
   */
  @Test
  void aRunSpeaksSoftlyUnlessAskedToBeVerbose() throws Exception {
    Ran quiet = job("-o", work.resolve("run").toString(), docs.toString());
    assertEquals(0, quiet.status(), String.join("\n", quiet.stderr()));
    assertTrue(quiet.stdout().startsWith("{") && quiet.stdout().contains("\"pairs\":1"));
    assertTrue(quiet.stderr().stream().noneMatch(l -> l.contains("INFO")), quiet.stderr().toString());
    assertTrue(quiet.stderr().get(0).startsWith("vorn-text: read 3 documents: 0 failed"));
    assertTrue(quiet.stderr().stream().anyMatch(l -> l.startsWith("vorn-text: 1 clusters")));
    // Every line on standard error is the job's own.
    assertTrue(
        quiet.stderr().stream().allMatch(l -> l.startsWith("vorn-text: ")),
        String.join("\n", quiet.stderr()));

    Ran again = job("-o", work.resolve("run").toString(), docs.toString());
    assertEquals(2, again.status());
    assertTrue(again.stderr().get(0).contains("already exists"), again.stderr().toString());

    Ran verbose =
        job("-o", work.resolve("run").toString(), "--overwrite", "--verbose", docs.toString());
    assertEquals(0, verbose.status(), String.join("\n", verbose.stderr()));
    assertTrue(verbose.stderr().stream().filter(l -> l.contains(" INFO ")).count() > 10);
  }
}
