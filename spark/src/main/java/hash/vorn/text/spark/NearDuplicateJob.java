package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.count;
import static org.apache.spark.sql.functions.lit;
import static org.apache.spark.sql.functions.when;

import hash.vorn.text.Banding;
import java.io.UncheckedIOException;
import java.util.List;
import java.util.Map;
import org.apache.spark.SparkContext;
import org.apache.spark.sql.DataFrameWriter;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.SaveMode;
import org.apache.spark.sql.SparkSession;
import org.apache.spark.storage.StorageLevel;
import org.apache.spark.util.LongAccumulator;

/**
 * Near-duplicate search over a document collection on Spark. The driver plans; the executors read
 * the documents, fingerprint them with the native library, emit band keys, pair the documents that
 * share one, and confirm each pair with the similarity estimate. Results go to {@code
 * OUTPUT/pairs}, {@code OUTPUT/clusters} and {@code OUTPUT/failed}.
 *
 * <p>Submit with {@code spark-submit --class hash.vorn.text.spark.NearDuplicateJob JAR --output DIR
 * PATH...}; {@code --help} lists the options.
 */
public final class NearDuplicateJob {
  private static final StorageLevel CACHE = StorageLevel.MEMORY_AND_DISK_SER();

  private NearDuplicateJob() {}

  public static void main(String[] args) {
    if (args.length == 1 && (args[0].equals("--help") || args[0].equals("-h"))) {
      System.out.println(DedupOptions.USAGE);
      return;
    }
    DedupOptions options;
    try {
      options = DedupOptions.parse(args);
    } catch (DedupOptions.UsageException e) {
      System.err.println("vorn-text: " + e.getMessage());
      System.err.println(DedupOptions.USAGE);
      System.exit(2);
      return;
    }
    SparkSession spark = SparkSession.builder().appName("vorn-text near-duplicates").getOrCreate();
    DedupSummary summary = null;
    try {
      summary = run(spark, options);
    } catch (UncheckedIOException e) {
      System.err.println("vorn-text: " + e.getMessage());
    } finally {
      spark.stop();
    }
    if (summary == null) {
      System.exit(1);
      return;
    }
    System.out.println(summary.toJson());
    // The run itself succeeded: a failing exit would make a cluster manager retry it, and the
    // retry would meet the output it already wrote.
    if (summary.failed() > 0) {
      System.err.println(
          "vorn-text: "
              + summary.failed()
              + " documents could not be fingerprinted; see "
              + options.output()
              + "/failed");
    }
  }

  /** Runs the whole search and writes its results; the summary says what it found and cost. */
  static DedupSummary run(SparkSession spark, DedupOptions options) {
    try (PhaseMeter meter = PhaseMeter.attach(spark.sparkContext())) {
      return run(spark, options, meter);
    }
  }

  private static DedupSummary run(SparkSession spark, DedupOptions options, PhaseMeter meter) {
    SparkContext context = spark.sparkContext();
    LongAccumulator libraryNanos = context.longAccumulator("vorn-text fingerprint time (ns)");
    Banding banding = options.banding();

    meter.begin("list");
    Dataset<Row> documents = DocumentReader.read(spark, options);
    meter.begin("fingerprint");
    // Partitioned by id, so that the joins confirming candidates move only the candidates.
    Dataset<Row> fingerprints =
        NearDuplicateSearch.fingerprint(documents, libraryNanos)
            .repartition(col("id"))
            .persist(CACHE);
    // One pass fills the cache and counts.
    Row counts =
        fingerprints
            .agg(
                count(lit(1)),
                count(when(col("signature").isNull(), 1)),
                count(when(col("words").equalTo(0L), 1)))
            .first();
    long documentCount = counts.getLong(0);
    long failedCount = counts.getLong(1);
    long withoutWords = counts.getLong(2);
    Dataset<Row> failed = NearDuplicateSearch.failed(fingerprints);
    Dataset<Row> signatures = NearDuplicateSearch.signed(fingerprints);

    meter.begin("pairs");
    Dataset<Row> candidates =
        NearDuplicateSearch.candidates(NearDuplicateSearch.bandKeys(signatures, banding))
            .persist(CACHE);
    long candidateCount = candidates.count();
    Dataset<Row> pairs =
        NearDuplicateSearch.confirm(candidates, signatures, options.threshold()).persist(CACHE);
    long pairCount = pairs.count();
    candidates.unpersist();

    meter.begin("clusters");
    Dataset<Row> labels = ConnectedComponents.labels(pairs).persist(CACHE);
    Dataset<Row> clusters = ConnectedComponents.clusters(labels).persist(CACHE);
    long clusterCount = clusters.count();

    meter.begin("write");
    String out = options.output().endsWith("/") ? options.output() : options.output() + "/";
    Dataset<Row> pairsInClusters =
        pairs.join(labels.toDF("a", "cluster"), "a").select("a", "b", "similarity", "cluster");
    write(pairsInClusters.orderBy("a", "b"), options, out + "pairs");
    write(clusters.orderBy("cluster"), options, out + "clusters");
    write(failed.orderBy("id"), options, out + "failed");

    Map<String, PhaseMeter.Cost> costs = meter.costs();
    for (Dataset<Row> cached : List.of(fingerprints, pairs, labels, clusters)) {
      cached.unpersist();
    }
    return new DedupSummary(
        documentCount,
        failedCount,
        withoutWords,
        documentCount - failedCount - withoutWords,
        banding.bands(),
        banding.rows(),
        candidateCount,
        pairCount,
        clusterCount,
        libraryNanos.value(),
        costs);
  }

  private static void write(Dataset<Row> rows, DedupOptions options, String path) {
    DataFrameWriter<Row> writer =
        rows.write().mode(options.overwrite() ? SaveMode.Overwrite : SaveMode.ErrorIfExists);
    switch (options.format()) {
      case JSONL -> writer.json(path);
      case PARQUET -> writer.parquet(path);
    }
  }
}
