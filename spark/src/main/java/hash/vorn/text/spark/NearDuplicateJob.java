package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.broadcast;
import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.count;
import static org.apache.spark.sql.functions.lit;
import static org.apache.spark.sql.functions.when;

import hash.vorn.text.Banding;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.apache.hadoop.conf.Configuration;
import org.apache.hadoop.fs.Path;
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
  static final StorageLevel CACHE = StorageLevel.MEMORY_AND_DISK_SER();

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
      Progress.warn(e.getMessage() + " (--help lists the options)");
      System.exit(Preflight.USAGE);
      return;
    }
    JobLogging.configure(options.verbose());
    try {
      Preflight.check(options, Preflight.hadoopConfiguration());
    } catch (Preflight.Refused e) {
      Progress.warn(e.getMessage());
      System.exit(e.status);
      return;
    }
    DedupSummary summary = null;
    SparkSession spark = null;
    try {
      spark = SparkSession.builder().appName("vorn-text near-duplicates").getOrCreate();
      summary = run(spark, options);
    } catch (UncheckedIOException e) {
      Progress.warn(e.getMessage());
    } catch (RuntimeException e) {
      // Spark's own failures arrive wrapped several times over; the first line says what happened.
      Progress.warn(
          "the run failed: "
              + firstLine(e)
              + (options.verbose() ? "" : " (--verbose shows the stack trace)"));
      if (options.verbose()) {
        e.printStackTrace();
      }
    } finally {
      if (spark != null) {
        spark.stop();
      }
    }
    if (summary == null) {
      System.exit(1);
      return;
    }
    System.out.println(summary.toJson());
    // The run itself succeeded even when documents failed: a failing exit would make a cluster
    // manager retry it, and the retry would meet the output it already wrote.
  }

  private static String firstLine(Throwable e) {
    Throwable root = e;
    while (root.getCause() != null && root.getCause() != root) {
      root = root.getCause();
    }
    String message = String.valueOf(root.getMessage());
    int end = message.indexOf('\n');
    return root.getClass().getSimpleName() + ": " + (end < 0 ? message : message.substring(0, end));
  }

  /** Runs the whole search and writes its results; the summary says what it found and cost. */
  static DedupSummary run(SparkSession spark, DedupOptions options) {
    // The signatures stay partitioned by digest from the collapse, and the scoring joins match
    // on (id, digest): Spark would otherwise shuffle every signature again, twice, to partition
    // it by both keys, although the digest alone already brings each pair's rows together.
    spark.conf().set("spark.sql.requireAllClusterKeysForCoPartition", "false");
    try (PhaseMeter meter = PhaseMeter.attach(spark.sparkContext())) {
      return run(spark, options, meter);
    }
  }

  private static DedupSummary run(SparkSession spark, DedupOptions options, PhaseMeter meter) {
    Progress progress = new Progress(options.quiet());
    SparkContext context = spark.sparkContext();
    LongAccumulator libraryNanos = context.longAccumulator("vorn-text fingerprint time (ns)");
    Banding banding = options.banding();

    meter.begin("list");
    // Refused before any work: a set made with other settings, or one this run would replace.
    DocumentSet.Earlier earlier =
        options.against() == null ? null : DocumentSet.read(spark, options.against(), options);
    if (earlier != null && sameFolder(spark, options.against(), options.output())) {
      String message = "--against and --output name the same folder";
      throw new UncheckedIOException(message, new IOException(message));
    }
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
    progress.say(
        "read %,d documents: %,d failed, %,d without words%s",
        documentCount,
        failedCount,
        withoutWords,
        skippedCount > 0 ? String.format(java.util.Locale.ROOT, ", %,d entries skipped", skippedCount) : "");
    String out = options.output().endsWith("/") ? options.output() : options.output() + "/";
    if (failedCount > 0) {
      FailureReport.lines(
              FailureReport.kinds(failed, documentCount, options), failedCount, out + "failed")
          .forEach(Progress::warn);
    }

    meter.begin("pairs");
    Dataset<Row> collapsed = NearDuplicateSearch.collapse(signatures).persist(CACHE);
    // Counting the copies fills the cache; the representatives are read from it.
    long copyCount = collapsed.filter(col("id").notEqual(col("representative"))).count();
    progress.say("%,d copies of other documents set aside", copyCount);
    List<Dataset<Row>> cached = new ArrayList<>(List.of(fingerprints, collapsed));
    Outcome outcome =
        earlier == null
            ? within(
                spark, options, meter, progress, reader, fingerprints, collapsed, copyCount, cached,
                out)
            : against(options, meter, progress, earlier, fingerprints, collapsed, cached, out);
    write(failed, options, out + "failed");
    DocumentSet.write(spark, outcome.set(), options, options.overwrite());
    if (outcome.report() != null) {
      meter.begin("report");
      ReportInputs in = outcome.report();
      RunReport.Counts tally =
          new RunReport.Counts(
              documentCount,
              failedCount,
              withoutWords,
              documentCount - failedCount - withoutWords,
              copyCount,
              outcome.candidates(),
              outcome.pairs(),
              outcome.clusters(),
              outcome.removed());
      ReportPage page =
          RunReport.page(
              options,
              tally,
              reader,
              fingerprints,
              collapsed,
              NearDuplicateSearch.distinct(collapsed),
              in.scored(),
              in.clusters(),
              in.removed());
      RunReport.write(spark, page, out + "report.html");
    }
    progress.say("wrote %s", options.output());

    Map<String, PhaseMeter.Cost> costs = meter.costs();
    cached.forEach(Dataset::unpersist);
    return new DedupSummary(
        documentCount,
        failedCount,
        skippedCount,
        withoutWords,
        documentCount - failedCount - withoutWords,
        copyCount,
        banding.bands(),
        banding.rows(),
        outcome.candidates(),
        outcome.pairs(),
        outcome.clusters(),
        outcome.removed(),
        libraryNanos.value(),
        costs,
        outcome.against());
  }

  /**
   * What the search found, and the documents for {@code OUTPUT/index}: {@code id}, {@code
   * generation}, {@code words}, {@code shingles}, {@code signature}.
   */
  private record Outcome(
      long candidates,
      long pairs,
      long clusters,
      long removed,
      DedupSummary.Against against,
      Dataset<Row> set,
      ReportInputs report) {}

  /** What the report page reads of a run that listed its pairs. */
  private record ReportInputs(Dataset<Row> scored, Dataset<Row> clusters, Dataset<Row> removed) {}

  /** Dedups against an earlier run and writes {@code OUTPUT/status}. */
  private static Outcome against(
      DedupOptions options,
      PhaseMeter meter,
      Progress progress,
      DocumentSet.Earlier earlier,
      Dataset<Row> fingerprints,
      Dataset<Row> collapsed,
      List<Dataset<Row>> cached,
      String out) {
    AgainstEarlier.Found found =
        AgainstEarlier.compare(
            collapsed, NearDuplicateSearch.distinct(collapsed), earlier, options, meter);
    Dataset<Row> status = found.status().persist(CACHE);
    cached.add(status);
    Row tally =
        status
            .agg(
                count(lit(1)),
                count(when(col("status").equalTo("new"), 1)),
                count(when(col("indexed").equalTo(true), 1)))
            .first();
    long fresh = tally.getLong(1);
    long duplicates = tally.getLong(0) - fresh;
    progress.say(
        "%,d candidate pairs; %,d duplicates (%,d of earlier documents), %,d new",
        found.candidates(),
        duplicates,
        tally.getLong(2),
        fresh);
    meter.begin("write");
    write(status.orderBy("id"), options, out + "status");
    // The index adds the new documents whose ids it does not hold yet.
    Dataset<Row> added =
        fingerprints
            .join(status.filter(col("status").equalTo("new")).select("id"), "id")
            .join(earlier.documents().select("id"), new String[] {"id"}, "left_anti")
            .withColumn("generation", lit(earlier.lastGeneration() + 1));
    Dataset<Row> set =
        earlier
            .documents()
            .union(added.select("id", "generation", "words", "shingles", "signature"));
    return new Outcome(
        found.candidates(),
        found.pairs(),
        0,
        duplicates,
        new DedupSummary.Against(duplicates, tally.getLong(2), fresh),
        set,
        null);
  }

  /**
   * Finds the pairs within the collection, their clusters and the removals, and writes them with
   * {@code OUTPUT/kept}.
   */
  private static Outcome within(
      SparkSession spark,
      DedupOptions options,
      PhaseMeter meter,
      Progress progress,
      DocumentReader reader,
      Dataset<Row> fingerprints,
      Dataset<Row> collapsed,
      long copyCount,
      List<Dataset<Row>> cached,
      String out) {
    Dataset<Row> copies = NearDuplicateSearch.copies(collapsed);
    Dataset<Row> distinct = NearDuplicateSearch.distinct(collapsed);
    boolean cleaning = options.show() == DedupOptions.Show.REMOVED;
    if (cleaning && !options.linear() && !options.verifyExact()) {
      return cleaning(
          options, meter, progress, reader, fingerprints, collapsed, distinct, cached, out);
    }
    long candidateCount;
    long pairCount;
    long clusterCount;
    long removedCount;
    Dataset<Row> keys = NearDuplicateSearch.bandKeys(distinct, options.banding());
    Dataset<Row> candidates =
        options.linear()
            ? NearDuplicateSearch.pivotCandidates(keys)
            : NearDuplicateSearch.candidates(keys);
    Dataset<Row> pairs;
    Dataset<Row> scored = null;
    if (options.verifyExact()) {
      candidates = candidates.persist(CACHE);
      candidateCount = candidates.count();
      // Copies too: equal signatures almost always mean equal shingle sets, but not always.
      Dataset<Row> all = candidates.select("a", "b").union(copies.select("a", "b"));
      Dataset<Row> ids = all.select(col("a").as("id")).union(all.select(col("b").as("id")));
      // Measured apart, copies stand alone like any other documents.
      pairs =
          ExactCheck.confirm(all, reader.texts(ids), options.threshold())
              .withColumn("copy", lit(false))
              .persist(CACHE);
      pairCount = pairs.count();
      candidates.unpersist();
    } else {
      // One pass scores and counts the candidates and the pairs among them.
      scored = NearDuplicateSearch.score(candidates, distinct).persist(CACHE);
      cached.add(scored);
      Row tally =
          scored
              .agg(count(lit(1)), count(when(col("similarity").geq(options.threshold()), 1)))
              .first();
      candidateCount = tally.getLong(0);
      pairCount = tally.getLong(1) + copyCount;
      pairs =
          scored
              .filter(col("similarity").geq(options.threshold()))
              .withColumn("copy", lit(false))
              .union(copies.withColumn("copy", lit(true)));
    }

    progress.say(
        "%,d candidate pairs, %,d pairs at or above %s (copies included)",
        candidateCount,
        pairCount,
        options.threshold());
    meter.begin("clusters");
    Dataset<Row> removed;
    Dataset<Row> clusterSet;
    if (pairCount <= options.driverComponents()) {
      List<Row> pairRows = pairs.collectAsList();
      DriverClusters graph = DriverClusters.of(pairRows);
      List<Row> clusterRows = graph.clusters();
      List<Row> removedRows =
          Survivors.rows(
              CleaningRule.removals(
                  Survivors.pairs(pairRows.iterator()),
                  options.keep() == Survivors.Keep.LONGEST
                      ? lengths(fingerprints, graph.members())
                      : null));
      clusterCount = clusterRows.size();
      removedCount = removedRows.size();
      meter.begin("write");
      removed = spark.createDataFrame(removedRows, Survivors.REMOVED);
      clusterSet = spark.createDataFrame(clusterRows, DriverClusters.CLUSTERS);
      // Already in order: written as they are, without a sort on the cluster.
      if (options.show() == DedupOptions.Show.ALL) {
        write(
            spark.createDataFrame(graph.pairs(pairRows), DriverClusters.PAIRS),
            options,
            out + "pairs");
        write(clusterSet, options, out + "clusters");
      }
      write(removed, options, out + "removed");
    } else {
      if (!options.verifyExact()) {
        pairs = pairs.persist(CACHE);
        cached.add(pairs);
      }
      Dataset<Row> labels = ConnectedComponents.labels(pairs).persist(CACHE);
      Dataset<Row> clusters = ConnectedComponents.clusters(labels).persist(CACHE);
      clusterCount = clusters.count();
      clusterSet = clusters;
      removed =
          Survivors.removed(pairs, labels, fingerprints.select("id", "length"), options.keep())
              .persist(CACHE);
      removedCount = removed.count();
      cached.addAll(List.of(labels, clusters, removed));

      meter.begin("write");
      Dataset<Row> pairsInClusters =
          pairs.join(labels.toDF("a", "cluster"), "a").select("a", "b", "similarity", "cluster");
      if (options.show() == DedupOptions.Show.ALL) {
        write(pairsInClusters.orderBy("a", "b"), options, out + "pairs");
        write(clusters.orderBy("cluster"), options, out + "clusters");
      }
      write(removed.orderBy("id"), options, out + "removed");
    }
    if (options.verifyExact()) {
      cached.add(pairs);
    }
    progress.say("%,d clusters; %,d documents removed", clusterCount, removedCount);
    writeKept(options, reader, fingerprints, removed, out);
    Dataset<Row> set = fingerprints.filter(col("words").gt(0L)).withColumn("generation", lit(0));
    ReportInputs report = options.report() ? new ReportInputs(scored, clusterSet, removed) : null;
    return new Outcome(candidateCount, pairCount, clusterCount, removedCount, null, set, report);
  }

  /**
   * The cleaning run ({@code --show removed}): the removals, group by group, without ever listing
   * the pairs (see {@link GroupCleaning}). Pairs and clusters are not counted.
   */
  private static Outcome cleaning(
      DedupOptions options,
      PhaseMeter meter,
      Progress progress,
      DocumentReader reader,
      Dataset<Row> fingerprints,
      Dataset<Row> collapsed,
      Dataset<Row> distinct,
      List<Dataset<Row>> cached,
      String out) {
    SparkContext context = fingerprints.sparkSession().sparkContext();
    LongAccumulator compared = context.longAccumulator("signatures compared");
    Dataset<Row> links =
        GroupCleaning.links(NearDuplicateSearch.bandKeys(distinct, options.banding()))
            .persist(CACHE);
    cached.add(links);
    long linkCount = links.count();
    progress.say(
        "%,d bucket links, joined up on the %s",
        linkCount,
        linkCount <= options.driverComponents() ? "driver" : "executors");
    meter.begin("clusters");
    Dataset<Row> groups =
        ConnectedComponents.labels(links, linkCount, options.driverComponents()).persist(CACHE);
    cached.add(groups);
    Dataset<Row> removed =
        GroupCleaning.removed(
                collapsed,
                groups,
                fingerprints.select("id", "length"),
                options.keep(),
                options.banding(),
                options.threshold(),
                compared)
            .persist(CACHE);
    cached.add(removed);
    long removedCount = removed.count();
    progress.say(
        "%,d signatures compared; %,d documents removed", compared.value(), removedCount);
    meter.begin("write");
    write(removed.orderBy("id"), options, out + "removed");
    writeKept(options, reader, fingerprints, removed, out);
    Dataset<Row> set = fingerprints.filter(col("words").gt(0L)).withColumn("generation", lit(0));
    return new Outcome(
        compared.value(),
        DedupSummary.UNCOUNTED,
        DedupSummary.UNCOUNTED,
        removedCount,
        null,
        set,
        null);
  }

  /** {@code OUTPUT/kept}, and the kept rows themselves with {@code --write-kept-rows}. */
  private static void writeKept(
      DedupOptions options,
      DocumentReader reader,
      Dataset<Row> fingerprints,
      Dataset<Row> removed,
      String out) {
    // In the order read: ids of files come sorted from the listing, records in file order.
    write(Survivors.kept(fingerprints, removed), options, out + "kept");
    if (options.keptRows() != null) {
      TableInput.kept(reader.table(), options.idField(), removed)
          .write()
          .mode(options.overwrite() ? SaveMode.Overwrite : SaveMode.ErrorIfExists)
          .parquet(options.keptRows());
    }
  }

  /** The text length of each of {@code ids}. */
  private static Map<String, Long> lengths(Dataset<Row> fingerprints, List<String> ids) {
    Dataset<Row> wanted =
        fingerprints
            .sparkSession()
            .createDataset(ids, org.apache.spark.sql.Encoders.STRING())
            .toDF("id");
    Map<String, Long> out = new java.util.HashMap<>();
    for (Row row :
        fingerprints.select("id", "length").join(broadcast(wanted), "id").collectAsList()) {
      out.put(row.getString(0), row.getLong(1));
    }
    return out;
  }

  private static boolean sameFolder(SparkSession spark, String a, String b) {
    try {
      Path pa = new Path(a);
      Path pb = new Path(b);
      Configuration conf = spark.sparkContext().hadoopConfiguration();
      return pa.getFileSystem(conf)
          .makeQualified(pa)
          .equals(pb.getFileSystem(conf).makeQualified(pb));
    } catch (IOException e) {
      throw new UncheckedIOException("cannot resolve " + a + ": " + e.getMessage(), e);
    }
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
