package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.col;

import com.fasterxml.jackson.core.JsonParser;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.ObjectMapper;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import org.apache.hadoop.conf.Configuration;
import org.apache.hadoop.fs.FileSystem;
import org.apache.hadoop.fs.Path;
import org.apache.spark.api.java.JavaRDD;
import org.apache.spark.api.java.JavaSparkContext;
import org.apache.spark.api.java.function.MapFunction;
import org.apache.spark.broadcast.Broadcast;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Encoders;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.SparkSession;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;
import org.apache.spark.util.SerializableConfiguration;

/**
 * Turns the job's input paths into one table of documents: {@code id} (string), {@code text} (the
 * raw bytes) and {@code error} (why a document could not be read, else null). File contents are
 * not decoded here, so bytes that are not UTF-8 reach the library as they are and are refused
 * there, as everywhere else.
 *
 * <p>The driver lists the files once; {@link #texts} reads again only the documents it is asked
 * for.
 */
final class DocumentReader {
  static final StructType SCHEMA =
      new StructType()
          .add("id", DataTypes.StringType)
          .add("text", DataTypes.BinaryType)
          .add("error", DataTypes.StringType);
  private static final StructType LISTING =
      new StructType()
          .add("id", DataTypes.StringType)
          .add("path", DataTypes.StringType)
          .add("length", DataTypes.LongType)
          .add("error", DataTypes.StringType);

  /** Files per partition, past the minimum of a few partitions per executor thread. */
  private static final int FILES_PER_PARTITION = 2000;

  private final SparkSession spark;
  private final DedupOptions options;
  private Dataset<Row> listing;

  DocumentReader(SparkSession spark, DedupOptions options) {
    this.spark = spark;
    this.options = options;
  }

  /** Every document of the inputs. */
  Dataset<Row> documents() {
    return options.jsonLines() ? jsonLines() : read(listing());
  }

  /** The {@code id} and {@code text} of the documents named in column {@code id} of {@code ids}. */
  Dataset<Row> texts(Dataset<Row> ids) {
    Dataset<Row> wanted = ids.select("id").distinct();
    Dataset<Row> found =
        options.jsonLines()
            ? jsonLines().join(wanted, new String[] {"id"}, "left_semi")
            : read(listing().join(wanted, new String[] {"id"}, "left_semi"));
    return found.filter(col("text").isNotNull()).select("id", "text");
  }

  /**
   * Every file under the paths, named as a walk from the path as given names it: the path, a slash,
   * and the file's path below it; a file given itself keeps its name. Entries that are not
   * documents (folders reached through a link, links that lead nowhere or in a circle, pipes) are
   * listed with the reason. Spark's file sources are not used: they skip empty files and files
   * whose names start with a dot or an underscore, which are documents too.
   */
  private Dataset<Row> listing() {
    if (listing == null) {
      Configuration conf = spark.sparkContext().hadoopConfiguration();
      FolderWalk walk = new FolderWalk(conf);
      for (String input : options.inputs()) {
        walk.operand(input);
      }
      List<Row> found = walk.found();
      found.sort(Comparator.comparing(r -> r.getString(0)));
      JavaSparkContext context = JavaSparkContext.fromSparkContext(spark.sparkContext());
      int partitions =
          Math.max(
              1, Math.max(3 * context.defaultParallelism(), found.size() / FILES_PER_PARTITION));
      listing = spark.createDataFrame(context.parallelize(found, partitions), LISTING);
    }
    return listing;
  }

  private Dataset<Row> read(Dataset<Row> files) {
    JavaSparkContext context = JavaSparkContext.fromSparkContext(spark.sparkContext());
    Configuration conf = spark.sparkContext().hadoopConfiguration();
    Broadcast<SerializableConfiguration> shared =
        context.broadcast(new SerializableConfiguration(conf));
    JavaRDD<Row> rows =
        files
            .javaRDD()
            .map(
                f ->
                    f.isNullAt(3)
                        ? readFile(
                            f.getString(0), f.getString(1), f.getLong(2), shared.value().value())
                        : RowFactory.create(f.getString(0), null, f.getString(3)));
    return spark.createDataFrame(rows, SCHEMA);
  }

  private static Row readFile(String id, String path, long length, Configuration conf) {
    if (length > Integer.MAX_VALUE - 8) {
      return RowFactory.create(id, null, "cannot read: larger than 2 GiB");
    }
    Path file = new Path(path);
    try {
      FileSystem fs = file.getFileSystem(conf);
      try (InputStream in = fs.open(file)) {
        return RowFactory.create(id, in.readAllBytes(), null);
      }
    } catch (IOException e) {
      return RowFactory.create(id, null, "cannot read: " + e.getMessage());
    }
  }

  /**
   * Each line a JSON record, parsed here rather than by Spark's JSON source: that one turns a lone
   * surrogate escape ({@code \ud800}) into "?" before anyone can see it, where the command line
   * refuses the record. Lines of blanks and tabs are skipped, as there.
   */
  private Dataset<Row> jsonLines() {
    String idField = options.idField();
    String textField = options.textField();
    MapFunction<Row, Row> parse = row -> record((byte[]) row.get(0), idField, textField);
    return spark
        .read()
        .text(options.inputs().toArray(String[]::new))
        .select(col("value").cast(DataTypes.BinaryType))
        .filter(
            (org.apache.spark.api.java.function.FilterFunction<Row>)
                row -> !isBlank((byte[]) row.get(0)))
        .map(parse, Encoders.row(SCHEMA));
  }

  private static boolean isBlank(byte[] line) {
    for (byte b : line) {
      if (b != ' ' && b != '\t' && b != '\r') {
        return false;
      }
    }
    return true;
  }

  private static final ObjectMapper JSON =
      new ObjectMapper().enable(JsonParser.Feature.STRICT_DUPLICATE_DETECTION);

  static Row record(byte[] line, String idField, String textField) {
    JsonNode node;
    try {
      node = JSON.readTree(line);
    } catch (IOException e) {
      return RowFactory.create(null, null, "not valid JSON or not UTF-8: " + firstLine(e));
    }
    if (node == null || !node.isObject()) {
      return RowFactory.create(null, null, "not a JSON object");
    }
    JsonNode id = node.get(idField);
    String name =
        id == null ? null : id.isTextual() ? id.textValue() : id.isNumber() ? id.asText() : null;
    if (name == null) {
      return RowFactory.create(null, null, "record without an id");
    }
    JsonNode text = node.get(textField);
    if (text == null || !text.isTextual()) {
      return RowFactory.create(name, null, "record without a text");
    }
    String value = text.textValue();
    if (hasLoneSurrogate(value)) {
      return RowFactory.create(
          name,
          null,
          "field \"" + textField + "\" is not well-formed UTF-8 (a lone surrogate escape)");
    }
    return RowFactory.create(name, value.getBytes(StandardCharsets.UTF_8), null);
  }

  static boolean hasLoneSurrogate(String s) {
    for (int i = 0; i < s.length(); i++) {
      char c = s.charAt(i);
      if (Character.isHighSurrogate(c)
          && i + 1 < s.length()
          && Character.isLowSurrogate(s.charAt(i + 1))) {
        i++;
      } else if (Character.isSurrogate(c)) {
        return true;
      }
    }
    return false;
  }

  private static String firstLine(IOException e) {
    String message = String.valueOf(e.getMessage());
    int end = message.indexOf('\n');
    return end < 0 ? message : message.substring(0, end);
  }

  /** Thrown for an input path that cannot be read at all. */
  static UncheckedIOException unreadable(String input, IOException e) {
    return new UncheckedIOException("cannot read " + input + ": " + e.getMessage(), e);
  }
}
