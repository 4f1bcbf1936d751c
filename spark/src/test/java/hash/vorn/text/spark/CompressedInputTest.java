package hash.vorn.text.spark;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.github.luben.zstd.ZstdOutputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.zip.GZIPOutputStream;
import org.apache.commons.compress.compressors.bzip2.BZip2CompressorOutputStream;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.SparkSession;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.tukaani.xz.LZMA2Options;
import org.tukaani.xz.XZOutputStream;

/**
 * Compressed inputs are read as the texts they hold: the same collection, each file compressed
 * with one of the four kinds (and named without a hint of it), gives the job the same pairs and
 * failures as the plain files; so does a file of JSON lines compressed whole. Damaged data fails
 * its document alone, with the kind named.
 */
class CompressedInputTest {
  @TempDir static Path work;
  private static List<SyntheticCollection.Doc> docs;
  private static final Compression.Kind[] KINDS = {
    Compression.Kind.GZIP, Compression.Kind.ZSTD, Compression.Kind.BZIP2, Compression.Kind.XZ
  };

  @BeforeAll
  static void writeCollections() throws IOException {
    docs = SyntheticCollection.generate(40, 77L);
    SyntheticCollection.writeFiles(docs, work.resolve("plain"));
    int i = 0;
    for (SyntheticCollection.Doc doc : docs) {
      Path file = work.resolve("packed").resolve(doc.name());
      Files.createDirectories(file.getParent());
      // Empty files stay empty: they are plain whatever their name.
      byte[] bytes = doc.bytes().length == 0 ? doc.bytes() : compress(doc.bytes(), KINDS[i++ % 4]);
      Files.write(file, bytes);
    }
    // Damaged data: a gzip header, then bytes that are no deflate stream.
    Files.write(work.resolve("packed/odd/damaged.txt"), new byte[] {0x1f, (byte) 0x8b, 8, 0, 9, 9});
  }

  static byte[] compress(byte[] data, Compression.Kind kind) {
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    try (OutputStream out =
        switch (kind) {
          case GZIP -> new GZIPOutputStream(bytes);
          case ZSTD -> new ZstdOutputStream(bytes);
          case BZIP2 -> new BZip2CompressorOutputStream(bytes);
          case XZ -> new XZOutputStream(bytes, new LZMA2Options());
          case NONE -> bytes;
        }) {
      out.write(data);
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
    return bytes.toByteArray();
  }

  private static SparkSession spark() {
    return LocalSpark.session();
  }

  private static Map<String, String> table(Path output, String folder, String key, String value) {
    Map<String, String> out = new TreeMap<>();
    for (Row row : spark().read().json(output.resolve(folder).toString()).collectAsList()) {
      String id = row.getAs(key);
      out.put(
          id.replaceFirst(".*/(plain|packed)/", ""), String.valueOf(row.<Object>getAs(value)));
    }
    return out;
  }

  /** Each pair as "a b" with the folder taken off the ids, mapped to its similarity. */
  private static Map<String, Double> pairs(Path output) {
    Map<String, Double> out = new TreeMap<>();
    for (Row row : spark().read().json(output.resolve("pairs").toString()).collectAsList()) {
      String a = row.<String>getAs("a").replaceFirst(".*/(plain|packed)/", "");
      String b = row.<String>getAs("b").replaceFirst(".*/(plain|packed)/", "");
      out.put(a + " " + b, row.getAs("similarity"));
    }
    return out;
  }

  private static DedupSummary run(String name, String... args) {
    List<String> all = new java.util.ArrayList<>(List.of("--output", work.resolve(name).toString()));
    all.addAll(List.of(args));
    return NearDuplicateJob.run(spark(), DedupOptions.parse(all.toArray(String[]::new)));
  }

  @Test
  void compressedFilesGiveThePairsOfThePlainOnes() {
    DedupSummary plain = run("out-plain", work.resolve("plain").toString());
    DedupSummary packed = run("out-packed", work.resolve("packed").toString());
    Map<String, Double> pairs = pairs(work.resolve("out-plain"));
    assertFalse(pairs.isEmpty());
    assertEquals(pairs, pairs(work.resolve("out-packed")));
    assertEquals(
        table(work.resolve("out-plain"), "removed", "id", "kept").keySet(),
        table(work.resolve("out-packed"), "removed", "id", "kept").keySet());
    assertEquals(plain.pairs(), packed.pairs());
    assertEquals(plain.clusters(), packed.clusters());
    assertEquals(plain.withoutWords(), packed.withoutWords());

    Map<String, String> failed = table(work.resolve("out-packed"), "failed", "id", "reason");
    Map<String, String> expected = table(work.resolve("out-plain"), "failed", "id", "reason");
    assertEquals(expected.get("odd/not-utf8.txt"), failed.get("odd/not-utf8.txt"));
    assertTrue(failed.get("odd/damaged.txt").contains("gzip"), failed.toString());
    assertEquals(expected.size() + 1, failed.size(), failed.toString());
  }

  @Test
  void compressedJsonLinesGiveTheRecordsOfThePlainOnes() throws IOException {
    StringBuilder lines = new StringBuilder();
    int n = 0;
    for (SyntheticCollection.Doc doc : docs) {
      if (doc.isUtf8Text()) {
        String text = new String(doc.bytes(), StandardCharsets.UTF_8);
        lines.append("{\"id\":\"").append(n++).append("\",\"text\":");
        lines.append(new com.fasterxml.jackson.databind.ObjectMapper().writeValueAsString(text));
        lines.append("}\n");
      }
    }
    byte[] all = lines.toString().getBytes(StandardCharsets.UTF_8);
    Path plain = Files.createDirectories(work.resolve("jsonl-plain"));
    Files.write(plain.resolve("records.jsonl"), all);
    // Split in two at a line: one half gzip, the other zstd, both named as plain text.
    int half = lines.indexOf("\n", lines.length() / 2) + 1;
    Path packed = Files.createDirectories(work.resolve("jsonl-packed"));
    Files.write(
        packed.resolve("first.jsonl"),
        compress(Arrays.copyOfRange(all, 0, half), Compression.Kind.GZIP));
    Files.write(
        packed.resolve("second.jsonl"),
        compress(Arrays.copyOfRange(all, half, all.length), Compression.Kind.ZSTD));

    DedupSummary a = run("out-jsonl-plain", "--jsonl", "--id-field", "id", plain.toString());
    DedupSummary b = run("out-jsonl-packed", "--jsonl", "--id-field", "id", packed.toString());
    assertEquals(n, b.documents());
    assertEquals(0, b.failed());
    assertEquals(a.documents(), b.documents());
    assertFalse(pairs(work.resolve("out-jsonl-plain")).isEmpty());
    assertEquals(pairs(work.resolve("out-jsonl-plain")), pairs(work.resolve("out-jsonl-packed")));
  }
}
