package hash.vorn.text.spark;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.junit.jupiter.api.Test;

/**
 * Many documents failing the same way read as a few examples, a count and a hint; the reasons come
 * from the record parser, so the hint can name the fields the records do have.
 */
class FailureReportTest {
  private static List<String> report(List<byte[]> lines, String... args) {
    DedupOptions options = DedupOptions.parse(args);
    List<Row> failed = new ArrayList<>();
    for (byte[] line : lines) {
      Row r = DocumentReader.record(line, options.idField(), options.textField());
      failed.add(RowFactory.create(r.getString(0), r.getString(2)));
    }
    var rows =
        LocalSpark.session()
            .createDataFrame(
                failed,
                new org.apache.spark.sql.types.StructType()
                    .add("id", "string")
                    .add("reason", "string"));
    return FailureReport.lines(
        FailureReport.kinds(rows, lines.size(), options), lines.size(), "out/failed");
  }

  private static List<byte[]> lines(int n, String format) {
    List<byte[]> out = new ArrayList<>();
    for (int i = 0; i < n; i++) {
      out.add(String.format(format, i).getBytes(StandardCharsets.UTF_8));
    }
    return out;
  }

  @Test
  void plainTextReadAsJsonLinesIsCountedAndExplained() {
    List<String> report =
        report(lines(500, "The line %d of a plain text file"), "--jsonl", "--id-field", "id", "-o", "o", "d");
    assertEquals(6, report.size(), String.join("\n", report));
    assertTrue(report.get(0).contains("not valid JSON"), report.get(0));
    assertEquals("… and 497 more like this", report.get(3));
    assertTrue(report.get(4).startsWith("hint: ") && report.get(4).contains("drop --jsonl"));
    assertEquals("500 documents could not be fingerprinted; all are listed in out/failed", report.get(5));
  }

  @Test
  void aMissingFieldIsNamedWithTheFieldsTheRecordsHave() {
    List<byte[]> records = lines(40, "{\"id\":\"r%d\",\"body\":\"words\",\"lang\":\"en\"}");
    records.addAll(lines(2, "{\"body\":\"no id %d\"}"));
    List<String> report = report(records, "--jsonl", "--id-field", "id", "-o", "o", "d");
    String all = String.join("\n", report);
    assertTrue(report.get(0).startsWith("r0: record without a text: no field \"text\""), all);
    assertTrue(
        all.contains(
            "hint: the records have no field \"text\"; name the one holding the text with"
                + " --text-field (the first records have: id, body, lang)"),
        all);
    assertTrue(all.contains("… and 37 more like this"), all);
    // The second kind: records without the id field, shown whole since there are only two.
    assertTrue(all.contains("(a record): record without an id: no field \"id\" (its fields: body)"), all);
  }
}
