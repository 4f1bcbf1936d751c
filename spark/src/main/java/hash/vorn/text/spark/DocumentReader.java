package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.lit;

import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import org.apache.hadoop.conf.Configuration;
import org.apache.hadoop.fs.FileStatus;
import org.apache.hadoop.fs.FileSystem;
import org.apache.hadoop.fs.Path;
import org.apache.spark.api.java.JavaRDD;
import org.apache.spark.api.java.JavaSparkContext;
import org.apache.spark.broadcast.Broadcast;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.SparkSession;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;
import org.apache.spark.util.SerializableConfiguration;

/**
 * Turns the job's input paths into one table of documents: {@code id} (string), {@code text} (the
 * raw bytes) and {@code error} (why a document could not be read, else null). Nothing is decoded
 * here, so bytes that are not UTF-8 reach the library as they are and are refused there, as
 * everywhere else.
 */
final class DocumentReader {
  static final StructType SCHEMA =
      new StructType()
          .add("id", DataTypes.StringType)
          .add("text", DataTypes.BinaryType)
          .add("error", DataTypes.StringType);

  /** Files per partition, past the minimum of a few partitions per executor thread. */
  private static final int FILES_PER_PARTITION = 2000;

  private DocumentReader() {}

  static Dataset<Row> read(SparkSession spark, DedupOptions options) {
    return options.jsonLines() ? jsonLines(spark, options) : files(spark, options.inputs());
  }

  /**
   * Every file under the paths, named as a walk from the path as given names it: the path, a slash,
   * and the file's path below it; a file given itself keeps its name. The driver lists the files
   * (as Spark's own file sources do) and the executors read them.
   *
   * <p>Spark's file sources are not used for the reading: they skip empty files and files whose
   * names start with a dot or an underscore, which are documents too.
   */
  private static Dataset<Row> files(SparkSession spark, List<String> inputs) {
    Configuration conf = spark.sparkContext().hadoopConfiguration();
    List<String[]> found = new ArrayList<>();
    for (String input : inputs) {
      list(conf, input, found);
    }
    found.sort(Comparator.comparing(f -> f[0]));
    JavaSparkContext context = JavaSparkContext.fromSparkContext(spark.sparkContext());
    Broadcast<SerializableConfiguration> shared =
        context.broadcast(new SerializableConfiguration(conf));
    int partitions =
        Math.max(1, Math.max(3 * context.defaultParallelism(), found.size() / FILES_PER_PARTITION));
    JavaRDD<Row> rows =
        context
            .parallelize(found, partitions)
            .map(f -> readFile(f[0], f[1], Long.parseLong(f[2]), shared.value().value()));
    return spark.createDataFrame(rows, SCHEMA);
  }

  /** Adds {id, path, length} for each file under {@code input}. */
  private static void list(Configuration conf, String input, List<String[]> found) {
    Path root = new Path(input);
    try {
      FileSystem fs = root.getFileSystem(conf);
      FileStatus status = fs.getFileStatus(root);
      if (status.isDirectory()) {
        walk(fs, status, input.endsWith("/") ? input : input + "/", found);
      } else {
        found.add(
            new String[] {input, status.getPath().toString(), Long.toString(status.getLen())});
      }
    } catch (IOException e) {
      throw new UncheckedIOException("cannot read " + input + ": " + e.getMessage(), e);
    }
  }

  // listStatus, folder by folder: the recursive listFiles asks for every file's block locations
  // and, on the local file system, its permissions, one process per file.
  private static void walk(FileSystem fs, FileStatus folder, String prefix, List<String[]> found)
      throws IOException {
    for (FileStatus entry : fs.listStatus(folder.getPath())) {
      String id = prefix + entry.getPath().getName();
      if (entry.isDirectory()) {
        walk(fs, entry, id + "/", found);
      } else {
        found.add(new String[] {id, entry.getPath().toString(), Long.toString(entry.getLen())});
      }
    }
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

  private static Dataset<Row> jsonLines(SparkSession spark, DedupOptions options) {
    StructType schema =
        new StructType()
            .add(options.idField(), DataTypes.StringType)
            .add(options.textField(), DataTypes.StringType);
    Dataset<Row> records =
        spark.read().schema(schema).json(options.inputs().toArray(String[]::new));
    // A record without an id or a text keeps a null there and is reported as failed.
    return records.select(
        col(quoted(options.idField())).as("id"),
        col(quoted(options.textField())).cast(DataTypes.BinaryType).as("text"),
        lit(null).cast(DataTypes.StringType).as("error"));
  }

  private static String quoted(String field) {
    return "`" + field.replace("`", "``") + "`";
  }
}
