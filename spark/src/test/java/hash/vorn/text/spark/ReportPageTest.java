package hash.vorn.text.spark;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The job's report page is the page {@code vorn-text dedup --report} writes for the same
 * collection, byte for byte but for the one sentence naming the program that wrote it.
 */
class ReportPageTest {
  @TempDir static Path work;
  private static Path synthetic;
  private static Path hostile;

  @BeforeAll
  static void writeCollections() throws IOException {
    synthetic = work.resolve("synthetic");
    SyntheticCollection.writeFiles(SyntheticCollection.generate(150, 20240611L), synthetic);
    // Markup, bidirectional controls and a long line, in texts and in names.
    hostile = work.resolve("hostile");
    Files.createDirectories(hostile);
    String body =
        "Plain words stand around the hostile parts so that both copies share enough shingles to"
            + " be near duplicates of each other in every band. ";
    String parts =
        "<script>alert(1)</script> <img src=x onerror=alert(2)> &amp; \"quoted\" 'single'"
            + " \u202eevil\u202c \u2066isolate\u2069 \u0085next\r\nline\rreturn\u001b[31m "
            + "</pre></div><a href=\"http://example.invalid/\">link</a> ";
    String[] names = {"<b>bold<i>.txt", "\u202etxt.exe", "plain.txt", "tab\there.txt"};
    for (int k = 0; k < names.length; k++) {
      Files.writeString(
          hostile.resolve(names[k]),
          body.repeat(3) + parts + (k % 2 == 1 ? "changed Words " : "") + body + "y".repeat(5000));
    }
  }

  /** The page without the sentence that names its writer. */
  private static String anonymous(String page) {
    String out =
        page.replaceFirst(
            "Written by .*?\\. This page runs nothing", "Written by X. This page runs nothing");
    assertTrue(!out.equals(page), "no writer named");
    return out;
  }

  private static String toolPage(String name, List<String> args) throws Exception {
    Path page = work.resolve("tool-" + name + ".html");
    List<String> command =
        new ArrayList<>(
            List.of(
                NearDuplicateJobTest.cli().toString(),
                "dedup",
                "--hidden",
                "--quiet",
                "--output",
                work.resolve("tool-" + name + ".jsonl").toString(),
                "--report",
                page.toString()));
    command.addAll(args);
    Process process =
        new ProcessBuilder(command).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
    String stderr = new String(process.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
    assertTrue(process.waitFor(120, TimeUnit.SECONDS), "vorn-text dedup did not finish");
    // 1: a document of the synthetic collection is not UTF-8.
    assertTrue(process.exitValue() <= 1, stderr);
    return Files.readString(page);
  }

  private static String jobPage(String name, List<String> args) throws IOException {
    Path output = work.resolve("job-" + name);
    List<String> all = new ArrayList<>(List.of("--output", output.toString(), "--report"));
    all.addAll(args);
    NearDuplicateJob.run(LocalSpark.session(), DedupOptions.parse(all.toArray(String[]::new)));
    return Files.readString(output.resolve("report.html"));
  }

  /**
   * {@code sparkOnly}: --driver-components 0 joins the clusters and finds the removals on the
   * executors, which the small graphs here otherwise skip.
   */
  @ParameterizedTest(name = "{0} {1} {2}")
  @CsvSource({
    "synthetic, --threshold 0.8, ''",
    "synthetic, --threshold 0.55 --keep longest, --driver-components 0",
    "corpus, --threshold 0.7, ''",
    "hostile, --threshold 0.8, ''",
  })
  void writesTheToolsPage(String collection, String shared, String sparkOnly) throws Exception {
    Path folder =
        switch (collection) {
          case "synthetic" -> synthetic;
          case "hostile" -> hostile;
          default -> Path.of("..", "tests", "data", "corpus", "docs").toAbsolutePath().normalize();
        };
    List<String> args = new ArrayList<>(List.of(shared.split(" ")));
    args.add(folder.toString());
    String name = (collection + shared + sparkOnly).replaceAll("[^a-z0-9.]", "");
    String expected = toolPage(name, args);
    if (!sparkOnly.isBlank()) {
      args.addAll(0, List.of(sparkOnly.split(" ")));
    }
    String actual = jobPage(name, args);
    assertTrue(expected.contains("<section class=\"cluster\""), "no cluster on the page");
    assertEquals(anonymous(expected), anonymous(actual));
  }

  @Test
  void escapesAsTheToolDoes() {
    String[][] cases = {
      // bytes (as ISO-8859-1 chars), as a name, as a text block (null: as a name)
      {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&#39;", null},
      {
        "x\ty\r\nz\r",
        "x" + esc("\\t") + "y" + esc("\\r") + esc("\\n") + "z" + esc("\\r"),
        "x\ty\nz" + esc("\\r")
      },
      {
        "\u00e2\u0080\u00ae \u00c2\u0085 \u00d8\u009c",
        esc("\\u{202e}") + " " + esc("\\u{0085}") + " " + esc("\\u{061c}"),
        null
      },
      // Not UTF-8: a lone continuation, an overlong form, an encoded surrogate, a cut sequence.
      {
        "\u0080 \u00c0\u00af \u00ed\u00a0\u0080 \u00e2\u0082",
        esc("\\x80") + " " + esc("\\xc0") + esc("\\xaf") + " " + esc("\\xed") + esc("\\xa0")
            + esc("\\x80") + " " + esc("\\xe2") + esc("\\x82"),
        null
      },
      {"\\ \u007f \u00c3\u00a9", "\\ " + esc("\\x7f") + " \u00e9", null},
    };
    for (String[] c : cases) {
      byte[] bytes = c[0].getBytes(StandardCharsets.ISO_8859_1);
      StringBuilder name = new StringBuilder();
      HtmlText.append(name, bytes, false);
      assertEquals(c[1], name.toString(), c[0]);
      StringBuilder block = new StringBuilder();
      HtmlText.append(block, bytes, true);
      assertEquals(c[2] == null ? c[1] : c[2], block.toString(), c[0]);
    }
  }

  private static String esc(String shown) {
    return "<span class=\"esc\">" + shown + "</span>";
  }

  @Test
  void roundsAsPrintfDoes() {
    // The exact binary value, half to even: 4/128 is a tie at four places.
    assertEquals("0.0312", ReportHtml.number(4 / 128.0, 4));
    assertEquals("0.0391", ReportHtml.number(5 / 128.0, 4));
    assertEquals("0.55", ReportHtml.number(0.55, 2));
    assertEquals("0.12", ReportHtml.number(0.125, 2));
    assertEquals("668", ReportHtml.number(668, 0));
    assertEquals("1,234,567", ReportHtml.count(1234567));
  }
}
