package hash.vorn.bench;

import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.lit;
import static org.apache.spark.sql.functions.udf;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Locale;
import java.util.concurrent.atomic.AtomicLong;
import org.apache.spark.ml.feature.MinHashLSH;
import org.apache.spark.ml.feature.MinHashLSHModel;
import org.apache.spark.ml.linalg.SQLDataTypes;
import org.apache.spark.ml.linalg.Vector;
import org.apache.spark.ml.linalg.Vectors;
import org.apache.spark.scheduler.SparkListener;
import org.apache.spark.scheduler.SparkListenerTaskEnd;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.SparkSession;
import org.apache.spark.sql.api.java.UDF1;
import org.apache.spark.sql.expressions.UserDefinedFunction;

/**
 * The near-duplicate search written with Spark MLlib, for comparison with the job: the same
 * shingles as the library (three consecutive words of the lowercased text, split at white space;
 * the generated texts are ASCII, so nothing else of the canonical form matters), hashed into a
 * sparse set vector, then {@code MinHashLSH} and {@code approxSimilarityJoin} of the collection
 * with itself at Jaccard distance 1 - threshold.
 *
 * <p>Arguments: INPUT OUTPUT_DIR HASH_TABLES [THRESHOLD]; INPUT is JSON lines, or Parquet with
 * columns id and text when its name ends in {@code .parquet}. Writes the pairs (a, b, similarity,
 * a < b) as CSV under OUTPUT_DIR and prints one JSON line of counts, seconds and shuffle bytes.
 */
public final class MinHashJoin {
  private static final int DIMENSION = 1 << 30;

  private MinHashJoin() {}

  public static void main(String[] args) {
    if (args.length < 3 || args.length > 4) {
      System.err.println("usage: MinHashJoin INPUT[.jsonl|.parquet] OUTPUT_DIR HASH_TABLES [THRESHOLD]");
      System.exit(2);
    }
    int tables = Integer.parseInt(args[2]);
    double threshold = args.length == 4 ? Double.parseDouble(args[3]) : 0.8;
    SparkSession spark = SparkSession.builder().appName("MinHashLSH near-duplicates").getOrCreate();
    AtomicLong shuffleBytes = new AtomicLong();
    spark
        .sparkContext()
        .addSparkListener(
            new SparkListener() {
              @Override
              public void onTaskEnd(SparkListenerTaskEnd end) {
                if (end.taskMetrics() != null) {
                  shuffleBytes.addAndGet(end.taskMetrics().shuffleWriteMetrics().bytesWritten());
                }
              }
            });
    long start = System.nanoTime();
    UserDefinedFunction shingles = udf((UDF1<String, Vector>) MinHashJoin::shingles, SQLDataTypes.VectorType());
    // A Parquet input is read with its own schema; its id and text columns are taken.
    Dataset<Row> rows =
        args[0].endsWith(".parquet")
            ? spark.read().parquet(args[0])
            : spark.read().schema("id STRING, text STRING").json(args[0]);
    Dataset<Row> documents =
        rows.select(col("id"), shingles.apply(col("text")).as("features"))
            .filter(col("features").isNotNull())
            .cache();
    long count = documents.count();
    MinHashLSHModel model =
        new MinHashLSH()
            .setNumHashTables(tables)
            .setSeed(16)
            .setInputCol("features")
            .setOutputCol("hashes")
            .fit(documents);
    // approxSimilarityJoin keeps distances strictly below its threshold; the job keeps
    // similarities at or above its own.
    Dataset<Row> pairs =
        model
            .approxSimilarityJoin(documents, documents, 1 - threshold + 1e-9, "distance")
            .filter(col("datasetA.id").lt(col("datasetB.id")))
            .select(
                col("datasetA.id").as("a"),
                col("datasetB.id").as("b"),
                lit(1.0).minus(col("distance")).as("similarity"))
            .cache();
    long pairCount = pairs.count();
    pairs.write().option("header", "true").csv(args[1]);
    double seconds = (System.nanoTime() - start) / 1e9;
    // Stopping drains the listener bus, so every task's metrics are counted after it.
    spark.stop();
    System.out.printf(
        Locale.ROOT,
        "{\"documents\":%d,\"hash_tables\":%d,\"threshold\":%s,\"pairs\":%d,\"seconds\":%.1f,\"shuffle_bytes\":%d}%n",
        count,
        tables,
        threshold,
        pairCount,
        seconds,
        shuffleBytes.get());
  }

  /** The set of the text's shingles as a 0/1 vector, or null for a text without words. */
  static Vector shingles(String text) {
    if (text == null) {
      return null;
    }
    String[] words =
        Arrays.stream(text.toLowerCase(Locale.ROOT).split("\\s+"))
            .filter(w -> !w.isEmpty())
            .toArray(String[]::new);
    if (words.length == 0) {
      return null;
    }
    int width = Math.min(3, words.length);
    int[] indices = new int[words.length - width + 1];
    for (int i = 0; i < indices.length; i++) {
      indices[i] = index(String.join(" ", Arrays.asList(words).subList(i, i + width)));
    }
    int[] distinct = Arrays.stream(indices).sorted().distinct().toArray();
    double[] ones = new double[distinct.length];
    Arrays.fill(ones, 1.0);
    return Vectors.sparse(DIMENSION, distinct, ones);
  }

  /** FNV-1a 64 of the shingle's bytes, folded into the vector's dimension. */
  private static int index(String shingle) {
    long h = 0xcbf29ce484222325L;
    for (byte b : shingle.getBytes(StandardCharsets.UTF_8)) {
      h = (h ^ (b & 0xff)) * 0x100000001b3L;
    }
    return (int) ((h ^ (h >>> 32)) & (DIMENSION - 1));
  }
}
