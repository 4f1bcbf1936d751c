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
 * share one, and confirm each pair with the similarity estimate or the exact shingle Jaccard.
 * Results go to {@code OUTPUT/pairs}, {@code OUTPUT/clusters}, {@code OUTPUT/removed}, {@code
 * OUTPUT/kept} and {@code OUTPUT/failed}.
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
    DocumentReader reader = new DocumentReader(spark, options);
    Dataset<Row> documents = reader.documents();
    meter.begin("fingerprint");
    Dataset<Row> fingerprints =
        NearDuplicateSearch.fingerprint(documents, libraryNanos).persist(CACHE);
    // One pass fills the cache and counts.
    Row counts =
        fingerprints
            .agg(
                count(lit(1)),
                count(when(col("signature").isNull(), 1)),
                count(when(col("words").equalTo(0L), 1)),
                count(when(col("reason").startsWith(FolderWalk.SKIPPED), 1)))
            .first();
    // Entries left out on purpose (pipes, links to folders) are listed with the failures but
    // counted apart: they are not documents.
    long skippedCount = counts.getLong(3);
    long documentCount = counts.getLong(0) - skippedCount;
    long failedCount = counts.getLong(1) - skippedCount;
    long withoutWords = counts.getLong(2);
    Dataset<Row> failed = NearDuplicateSearch.failed(fingerprints);
    Dataset<Row> signatures = NearDuplicateSearch.signed(fingerprints);

    meter.begin("pairs");
    Dataset<Row> collapsed = NearDuplicateSearch.collapse(signatures).persist(CACHE);
    Dataset<Row> copies = NearDuplicateSearch.copies(collapsed);
    // Partitioned by id, so that the joins confirming candidates move only the candidates.
    Dataset<Row> distinct =
        NearDuplicateSearch.distinct(collapsed).repartition(col("id")).persist(CACHE);
    long copyCount = documentCount - failedCount - withoutWords - distinct.count();
    Dataset<Row> keys = NearDuplicateSearch.bandKeys(distinct, banding);
    Dataset<Row> candidates =
        (options.linear()
                ? NearDuplicateSearch.pivotCandidates(keys)
                : NearDuplicateSearch.candidates(keys))
            .persist(CACHE);
    long candidateCount = candidates.count();
    Dataset<Row> pairs;
    if (options.verifyExact()) {
      // Copies too: equal signatures almost always mean equal shingle sets, but not always.
      Dataset<Row> all = candidates.union(copies.select("a", "b"));
      Dataset<Row> ids = all.select(col("a").as("id")).union(all.select(col("b").as("id")));
      pairs = ExactCheck.confirm(all, reader.texts(ids), options.threshold()).persist(CACHE);
    } else {
      pairs =
          NearDuplicateSearch.confirm(candidates, distinct, options.threshold())
              .union(copies)
              .persist(CACHE);
    }
    long pairCount = pairs.count();
    candidates.unpersist();

    meter.begin("clusters");
    Dataset<Row> labels =
        ConnectedComponents.labels(pairs, pairCount, options.driverComponents()).persist(CACHE);
    Dataset<Row> clusters = ConnectedComponents.clusters(labels).persist(CACHE);
    long clusterCount = clusters.count();
    Dataset<Row> removed =
        Survivors.removed(labels, fingerprints.select("id", "length"), options.keep())
            .persist(CACHE);
    long removedCount = removed.count();

    meter.begin("write");
    String out = options.output().endsWith("/") ? options.output() : options.output() + "/";
    Dataset<Row> pairsInClusters =
        pairs.join(labels.toDF("a", "cluster"), "a").select("a", "b", "similarity", "cluster");
    write(pairsInClusters.orderBy("a", "b"), options, out + "pairs");
    write(clusters.orderBy("cluster"), options, out + "clusters");
    write(removed.orderBy("id"), options, out + "removed");
    write(Survivors.kept(fingerprints, removed).orderBy("id"), options, out + "kept");
    write(failed.orderBy("id"), options, out + "failed");

    Map<String, PhaseMeter.Cost> costs = meter.costs();
    for (Dataset<Row> cached :
        List.of(fingerprints, collapsed, distinct, pairs, labels, clusters, removed)) {
      cached.unpersist();
    }
    return new DedupSummary(
        documentCount,
        failedCount,
        skippedCount,
        withoutWords,
        documentCount - failedCount - withoutWords,
        copyCount,
        banding.bands(),
        banding.rows(),
        candidateCount,
        pairCount,
        clusterCount,
        removedCount,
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
