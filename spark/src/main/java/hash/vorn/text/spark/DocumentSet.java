package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.col;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.ObjectMapper;
import com.fasterxml.jackson.databind.node.ObjectNode;
import hash.vorn.text.Banding;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import org.apache.hadoop.fs.FileSystem;
import org.apache.hadoop.fs.Path;
import org.apache.spark.api.java.function.FlatMapFunction;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Encoders;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.SaveMode;
import org.apache.spark.sql.SparkSession;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;

/**
 * The documents a run has seen, kept in its output so that a later run can dedup new documents
 * against them ({@code --against}): {@code OUTPUT/index/documents} and {@code
 * OUTPUT/index/band_keys} as Parquet, and {@code OUTPUT/index/settings.json} with the banding they
 * were cut with. The settings are written last, so a run that stopped half way is not taken for a
 * finished one.
 *
 * <p>{@code generation} counts the runs: 0 for a run of its own, one more than the earlier run's
 * highest for a run against it. Ties between equally similar earlier documents go to the smallest
 * (generation, id), the order in which the command line's index would have added them.
 */
final class DocumentSet {
  static final String FORMAT = "vorn-text spark document set";
  static final int FORMAT_VERSION = 1;

  static final StructType DOCUMENTS =
      new StructType()
          .add("id", DataTypes.StringType, false)
          .add("generation", DataTypes.IntegerType, false)
          .add("words", DataTypes.LongType, false)
          .add("shingles", DataTypes.LongType, false)
          .add("signature", DataTypes.BinaryType, false);
  static final StructType KEYS =
      new StructType()
          .add("band", DataTypes.IntegerType, false)
          .add("key", DataTypes.LongType, false)
          .add("id", DataTypes.StringType, false);

  private static final ObjectMapper JSON = new ObjectMapper();

  /** An earlier run's documents and band keys, checked against this run's settings. */
  record Earlier(Dataset<Row> documents, Dataset<Row> keys, int lastGeneration) {}

  private DocumentSet() {}

  static String folder(String output) {
    return (output.endsWith("/") ? output : output + "/") + "index";
  }

  /**
   * Writes {@code documents} ({@code id}, {@code generation}, {@code words}, {@code shingles},
   * {@code signature}) and their band keys under {@code output}, then the settings.
   */
  static void write(
      SparkSession spark, Dataset<Row> documents, DedupOptions options, boolean overwrite) {
    String dir = folder(options.output());
    Path path = new Path(dir + "/settings.json");
    FileSystem fs;
    try {
      fs = path.getFileSystem(spark.sparkContext().hadoopConfiguration());
      // A set being replaced is no set until it is whole again.
      if (overwrite) {
        fs.delete(path, false);
      }
    } catch (IOException e) {
      throw new UncheckedIOException("cannot replace " + path + ": " + e.getMessage(), e);
    }
    SaveMode mode = overwrite ? SaveMode.Overwrite : SaveMode.ErrorIfExists;
    Dataset<Row> rows = documents.select("id", "generation", "words", "shingles", "signature");
    // Signatures and keys are random bits: a dictionary or compression costs time and saves
    // nothing.
    rows.write()
        .mode(mode)
        .option("compression", "none")
        .option("parquet.enable.dictionary", "false")
        .parquet(dir + "/documents");
    bandKeys(rows, options.banding())
        .write()
        .mode(mode)
        .option("compression", "none")
        .option("parquet.enable.dictionary", "false")
        .parquet(dir + "/band_keys");
    ObjectNode settings = JSON.createObjectNode();
    settings.put("format", FORMAT);
    settings.put("format_version", FORMAT_VERSION);
    settings.put("bands", options.banding().bands());
    settings.put("rows", options.banding().rows());
    settings.put("threshold", options.threshold());
    try (OutputStream out = fs.create(path, true)) {
      out.write(JSON.writeValueAsBytes(settings));
      out.write('\n');
    } catch (IOException e) {
      throw new UncheckedIOException("cannot write " + path + ": " + e.getMessage(), e);
    }
  }

  /** {@code band}, {@code key}, {@code id} for each document and band. */
  static Dataset<Row> bandKeys(Dataset<Row> documents, Banding banding) {
    FlatMapFunction<Row, Row> keys =
        row -> {
          long[] bandKeys = banding.bandKeys(ExecutorSide.decode((byte[]) row.getAs("signature")));
          String id = row.getAs("id");
          List<Row> out = new ArrayList<>(bandKeys.length);
          for (int band = 0; band < bandKeys.length; band++) {
            out.add(RowFactory.create(band, bandKeys[band], id));
          }
          return out.iterator();
        };
    return documents.flatMap(keys, Encoders.row(KEYS));
  }

  /**
   * The set an earlier run wrote to {@code earlier}, refused with a message saying why when it is
   * not one or was cut with other settings than {@code options} ask for.
   */
  static Earlier read(SparkSession spark, String earlier, DedupOptions options) {
    checkSettings(spark.sparkContext().hadoopConfiguration(), earlier, options);
    String dir = folder(earlier);
    Dataset<Row> documents;
    Dataset<Row> keys;
    try {
      documents = spark.read().parquet(dir + "/documents");
      keys = spark.read().parquet(dir + "/band_keys");
    } catch (RuntimeException e) {
      throw refused(earlier, "cannot read its document set: " + firstLine(e.getMessage()));
    }
    for (var expected : List.of(DOCUMENTS, KEYS)) {
      Dataset<Row> found = expected == DOCUMENTS ? documents : keys;
      for (var field : expected.fields()) {
        boolean present =
            List.of(found.schema().fieldNames()).contains(field.name())
                && found.schema().apply(field.name()).dataType().equals(field.dataType());
        if (!present) {
          throw refused(
              earlier,
              "its document set has no column "
                  + field.name()
                  + " of type "
                  + field.dataType().simpleString());
        }
      }
    }
    documents = documents.select("id", "generation", "words", "shingles", "signature");
    keys = keys.select("band", "key", "id");
    Row last = documents.agg(org.apache.spark.sql.functions.max(col("generation"))).first();
    return new Earlier(documents, keys, last.isNullAt(0) ? -1 : last.getInt(0));
  }

  /**
   * Refuses {@code earlier}, saying why, when it is not a finished run's output or its set was cut
   * with other settings than {@code options} ask for. Reads one small file: the job makes this
   * check before Spark starts.
   */
  static void checkSettings(
      org.apache.hadoop.conf.Configuration conf, String earlier, DedupOptions options) {
    String dir = folder(earlier);
    Path path = new Path(dir + "/settings.json");
    JsonNode settings;
    try {
      FileSystem fs = path.getFileSystem(conf);
      if (!fs.isFile(path)) {
        throw refused(earlier, "it is not the output of a finished run (no index/settings.json)");
      }
      try (InputStream in = fs.open(path)) {
        settings = JSON.readTree(in.readNBytes(1 << 16));
      }
    } catch (IOException e) {
      throw refused(earlier, "cannot read " + path + ": " + e.getMessage());
    }
    if (settings == null
        || !settings.isObject()
        || !FORMAT.equals(settings.path("format").asText(null))
        || !settings.path("format_version").isInt()
        || !settings.path("bands").isInt()
        || !settings.path("rows").isInt()
        || !settings.path("threshold").isNumber()) {
      throw refused(earlier, path + " does not describe a document set");
    }
    int version = settings.get("format_version").intValue();
    if (version > FORMAT_VERSION) {
      throw refused(
          earlier,
          "its document set has format version "
              + version
              + "; this job reads version "
              + FORMAT_VERSION
              + " and older");
    }
    int bands = settings.get("bands").intValue();
    int rows = settings.get("rows").intValue();
    double threshold = settings.get("threshold").doubleValue();
    Banding banding = options.banding();
    if (bands != banding.bands() || rows != banding.rows() || threshold != options.threshold()) {
      throw refused(
          earlier,
          "it was made with "
              + describe(threshold, bands, rows)
              + ", this run asks for "
              + describe(options.threshold(), banding.bands(), banding.rows())
              + " (give the same --threshold, --bands and --rows)");
    }
  }

  private static String firstLine(String message) {
    String m = String.valueOf(message);
    int end = m.indexOf('\n');
    return end < 0 ? m : m.substring(0, end);
  }

  private static String describe(double threshold, int bands, int rows) {
    return String.format(Locale.ROOT, "threshold %s, %d bands of %d rows", threshold, bands, rows);
  }

  private static UncheckedIOException refused(String earlier, String why) {
    String message = "cannot dedup against " + earlier + ": " + why;
    return new UncheckedIOException(message, new IOException(message));
  }
}
