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
import org.apache.spark.api.java.function.FlatMapFunction;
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

  /** How the reasons for records that lack a field start. */
  static final String NO_ID = "record without an id";

  static final String NO_TEXT = "record without a text";
  /** What comes before the list of a record's fields in those reasons. */
  static final String FIELDS = "its fields: ";

  /** Files per partition, past the minimum of a few partitions per executor thread. */
  private static final int FILES_PER_PARTITION = 2000;

  private final SparkSession spark;
  private final DedupOptions options;
  private Dataset<Row> listing;
  private Dataset<Row> records;
  private Dataset<Row> table;

  DocumentReader(SparkSession spark, DedupOptions options) {
    this.spark = spark;
    this.options = options;
  }

  /** Every document of the inputs. */
  Dataset<Row> documents() {
    if (options.inputFormat() != null) {
      return TableInput.documents(table(), options.idField(), options.textField());
    }
    return options.jsonLines() ? jsonLines() : read(listing());
  }

  /** The rows read with {@code --input-format}, every column, as Spark's reader gives them. */
  Dataset<Row> table() {
    if (table == null) {
      table = TableInput.read(spark, options);
    }
    return table;
  }

  /** The {@code id} and {@code text} of the documents named in column {@code id} of {@code ids}. */
  Dataset<Row> texts(Dataset<Row> ids) {
    Dataset<Row> wanted = ids.select("id").distinct();
    Dataset<Row> found =
        options.jsonLines() || options.inputFormat() != null
            ? documents().join(wanted, new String[] {"id"}, "left_semi")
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
    Broadcast<SerializableConfiguration> shared = sharedConfiguration();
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
        return RowFactory.create(id, Compression.readAll(in), null);
      }
    } catch (IOException e) {
      return RowFactory.create(id, null, "cannot read: " + e.getMessage());
    }
  }

  /**
   * Each line a JSON record, parsed here rather than by Spark's JSON source: that one turns a lone
   * surrogate escape ({@code \ud800}) into "?" before anyone can see it, where the command line
   * refuses the record. Lines of blanks and tabs are skipped, as there.
   *
   * <p>Plain files go through Spark's text source, which splits large ones between tasks.
   * Compressed files, and those it would leave out (names starting with a dot or an underscore),
   * are read whole by one task each. The executors look at each file's first bytes to tell.
   */
  private Dataset<Row> jsonLines() {
    if (records != null) {
      return records;
    }
    String idField = options.idField();
    String textField = options.textField();
    Dataset<Row> files = listing();
    Broadcast<SerializableConfiguration> shared = sharedConfiguration();
    List<Row> sorted =
        files
            .javaRDD()
            .map(
                f ->
                    RowFactory.create(
                        f.getString(0),
                        f.getString(1),
                        f.isNullAt(3) ? splittable(f, shared.value().value()) : false,
                        f.getString(3)))
            .collect();
    List<String> plain = new ArrayList<>();
    List<Row> whole = new ArrayList<>();
    for (Row f : sorted) {
      if (f.getBoolean(2)) {
        plain.add(escapeGlob(f.getString(1)));
      } else {
        whole.add(f);
      }
    }
    StructType wholeFiles =
        new StructType()
            .add("id", DataTypes.StringType)
            .add("path", DataTypes.StringType)
            .add("error", DataTypes.StringType);
    JavaSparkContext context = JavaSparkContext.fromSparkContext(spark.sparkContext());
    FlatMapFunction<Row, Row> lines =
        f ->
            f.isNullAt(2)
                ? WholeFileLines.of(f.getString(0), f.getString(1), shared.value().value())
                : List.of(RowFactory.create(null, f.getString(0), f.getString(2))).iterator();
    Dataset<Row> read =
        spark
            .createDataFrame(
                context.parallelize(
                    whole.stream()
                        .map(f -> RowFactory.create(f.getString(0), f.getString(1), f.getString(3)))
                        .toList(),
                    Math.max(1, Math.min(whole.size(), 3 * context.defaultParallelism()))),
                wholeFiles)
            .flatMap(lines, Encoders.row(WholeFileLines.LINES));
    if (!plain.isEmpty()) {
      Dataset<Row> split =
          spark
              .read()
              .text(plain.toArray(String[]::new))
              .select(
                  col("value").cast(DataTypes.BinaryType).as("line"),
                  org.apache.spark.sql.functions.lit(null).cast(DataTypes.StringType).as("id"),
                  org.apache.spark.sql.functions.lit(null).cast(DataTypes.StringType).as("error"));
      read = split.union(read);
    }
    MapFunction<Row, Row> parse =
        row ->
            row.isNullAt(2)
                ? record((byte[]) row.get(0), idField, textField)
                : RowFactory.create(row.getString(1), null, row.getString(2));
    records =
        read.filter(
                (org.apache.spark.api.java.function.FilterFunction<Row>)
                    row -> !row.isNullAt(2) || !isBlank((byte[]) row.get(0)))
            .map(parse, Encoders.row(SCHEMA));
    return records;
  }

  /** Whether Spark's text source can read the listed file {@code f} in splits. */
  private static boolean splittable(Row f, Configuration conf) {
    String name = new Path(f.getString(1)).getName();
    if (f.getLong(2) == 0 || name.startsWith(".") || name.startsWith("_")) {
      return false;
    }
    Path file = new Path(f.getString(1));
    try (InputStream in = file.getFileSystem(conf).open(file)) {
      return Compression.sniff(in).kind == Compression.Kind.NONE;
    } catch (IOException e) {
      // The whole-file reader meets the same error and reports it.
      return false;
    }
  }

  /** {@code path} taken literally by Hadoop's glob matching, which Spark applies to it. */
  private static String escapeGlob(String path) {
    return path.replaceAll("([\\\\{}\\[\\]*?])", "\\\\$1");
  }

  private Broadcast<SerializableConfiguration> sharedConfiguration() {
    JavaSparkContext context = JavaSparkContext.fromSparkContext(spark.sparkContext());
    return context.broadcast(
        new SerializableConfiguration(spark.sparkContext().hadoopConfiguration()));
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
      return RowFactory.create(null, null, missing(NO_ID, idField, id, node));
    }
    JsonNode text = node.get(textField);
    if (text == null || !text.isTextual()) {
      return RowFactory.create(name, null, missing(NO_TEXT, textField, text, node));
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

  /**
   * Why a record has no usable {@code field}: absent (with the fields it does have, so a misnamed
   * field shows at once), or not a string.
   */
  private static String missing(String what, String field, JsonNode value, JsonNode record) {
    if (value != null) {
      return what + ": field \"" + field + "\" holds " + value.getNodeType().name().toLowerCase(
          java.util.Locale.ROOT);
    }
    List<String> names = new ArrayList<>();
    record.fieldNames().forEachRemaining(names::add);
    String list = names.size() <= 8 ? String.join(", ", names) : String.join(", ", names.subList(0, 8)) + ", …";
    return what + ": no field \"" + field + "\" (" + FIELDS + (names.isEmpty() ? "none" : list) + ")";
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
