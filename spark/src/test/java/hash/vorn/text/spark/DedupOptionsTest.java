package hash.vorn.text.spark;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import hash.vorn.text.Banding;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

class DedupOptionsTest {
  @Test
  void readsEveryOption() {
    DedupOptions o =
        DedupOptions.parse(
            "-o",
            "out",
            "--threshold=0.9",
            "--bands",
            "4",
            "--rows=8",
            "--format",
            "parquet",
            "--jsonl",
            "--id-field",
            "key",
            "--text-field",
            "body",
            "--overwrite",
            "--report",
            "a",
            "--",
            "--b");
    assertEquals(List.of("a", "--b"), o.inputs());
    assertEquals("out", o.output());
    assertEquals(0.9, o.threshold());
    assertEquals(Banding.of(4, 8), o.banding());
    assertEquals(DedupOptions.OutputFormat.PARQUET, o.format());
    assertTrue(o.jsonLines() && o.overwrite() && o.report());
    assertEquals("key", o.idField());
    assertEquals("body", o.textField());
  }

  @Test
  void defaultsFollowTheCommandLineTool() {
    DedupOptions o = DedupOptions.parse("--output", "out", "docs");
    assertEquals(0.8, o.threshold());
    assertEquals(Banding.forThreshold(0.8), o.banding());
    assertEquals(DedupOptions.OutputFormat.JSONL, o.format());
    assertEquals("text", o.textField());
    assertEquals(
        DedupOptions.parse("-t", "0.6", "-o", "out", "docs").banding(), Banding.forThreshold(0.6));
  }

  @Test
  void readsATableWithSparksReader() {
    DedupOptions o =
        DedupOptions.parse(
            "-o", "out", "--input-format", "orc", "--id-column", "key", "--show", "removed", "t");
    assertEquals("orc", o.inputFormat());
    assertEquals("key", o.idField());
    assertEquals("text", o.textField());
    assertEquals(DedupOptions.Show.REMOVED, o.show());
    assertEquals(DedupOptions.Show.ALL, DedupOptions.parse("-o", "out", "docs").show());
  }

  @ParameterizedTest(name = "{0}")
  @CsvSource(
      delimiter = '|',
      value = {
        "docs                                   | --output is required",
        "-o out                                 | no input path given",
        "-o out --threshold 0 docs              | --threshold must be above 0",
        "-o out --threshold 1.5 docs            | --threshold must be above 0",
        "-o out --threshold NaN docs            | --threshold must be above 0",
        "-o out --threshold high docs           | --threshold needs a number",
        "-o out --bands 4 docs                  | --bands and --rows go together",
        "-o out --bands 12 --rows 11 docs       | exceeds 128 slots",
        "-o out --rows 0 --bands 1 docs         | --rows needs a whole number",
        "-o out --format csv docs               | --format must be jsonl or parquet",
        "-o out --jsonl docs                    | --jsonl needs --id-field",
        "-o out --id-field id docs              | go with --jsonl",
        "-o out --overwrite=yes docs            | takes no value",
        "-o out --shingles 4 docs               | unknown option --shingles",
        "-o out docs --threshold                | --threshold needs a value",
        "-o out --against= docs                 | --against needs a folder",
        "-o out --against e --linear docs       | --against goes with neither",
        "-o out --against e --verify exact docs | --against goes with neither",
        "-o out --keep longest --against e docs | --against goes with neither",
        "-o out --input-format xml docs         | --input-format must be one of parquet, orc",
        "-o out --input-format parquet docs     | --input-format needs --id-column",
        "-o out --text-column body docs         | go with --input-format",
        "-o out --write-kept-rows k docs        | go with --input-format",
        "-o out --jsonl --id-field i --input-format json --id-column i docs | do not go together",
        "-o out --show pairs docs               | --show must be all or removed",
        "-o out --against e --show removed docs | --against goes with neither --show",
        "-o out --report --show removed docs    | --report goes with neither",
        "-o out --report --linear docs          | --report goes with neither",
        "-o out --report --verify exact docs    | --report goes with neither",
        "-o out --report=yes docs               | takes no value",
      })
  void rejectsBadCommandLines(String args, String message) {
    DedupOptions.UsageException e =
        assertThrows(DedupOptions.UsageException.class, () -> DedupOptions.parse(args.split(" +")));
    assertTrue(e.getMessage().contains(message), e.getMessage());
  }
}
