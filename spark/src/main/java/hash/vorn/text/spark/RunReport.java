package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.array_sort;
import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.element_at;
import static org.apache.spark.sql.functions.expr;
import static org.apache.spark.sql.functions.floor;
import static org.apache.spark.sql.functions.least;
import static org.apache.spark.sql.functions.lit;
import static org.apache.spark.sql.functions.posexplode;
import static org.apache.spark.sql.functions.row_number;
import static org.apache.spark.sql.functions.when;

import hash.vorn.text.Banding;
import java.io.IOException;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.hadoop.fs.FileSystem;
import org.apache.hadoop.fs.Path;
import org.apache.spark.api.java.JavaRDD;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Encoders;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.SparkSession;
import org.apache.spark.sql.expressions.Window;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;

/**
 * Gathers what the report page shows with Spark aggregations: the driver receives the counts, the
 * histogram's 129 bins, one count per threshold, the cluster sizes by size, and the sampled
 * clusters (their first members, their first removals and those texts, cut), never a list that
 * grows with the collection.
 */
final class RunReport {
  /** The run's counts, as the summary gives them. */
  record Counts(
      long documents,
      long failed,
      long withoutWords,
      long compared,
      long copies,
      long candidates,
      long pairs,
      long clusters,
      long removed) {}

  private static final StructType RANKED =
      new StructType()
          .add("cluster", DataTypes.StringType)
          .add("size", DataTypes.LongType, false)
          .add("number", DataTypes.LongType, false);

  private RunReport() {}

  /**
   * The page of a run that listed its pairs. {@code scored}: {@code similarity} of every candidate
   * pair; {@code clusters} as {@link ConnectedComponents#clusters}; {@code removed} as {@link
   * Survivors#REMOVED}.
   */
  static ReportPage page(
      DedupOptions options,
      Counts counts,
      DocumentReader reader,
      Dataset<Row> fingerprints,
      Dataset<Row> collapsed,
      Dataset<Row> distinct,
      Dataset<Row> scored,
      Dataset<Row> clusters,
      Dataset<Row> removed) {
    Banding banding = options.banding();
    ReportPage page = new ReportPage();
    page.producer = "the vorn-text Spark job";
    page.inputs = options.inputs();
    page.threshold = options.threshold();
    page.bands = banding.bands();
    page.rows = banding.rows();
    page.keep = options.keep().name().toLowerCase(java.util.Locale.ROOT);
    page.documents = counts.documents();
    page.failed = counts.failed();
    page.withoutWords = counts.withoutWords();
    page.compared = counts.compared();
    page.copies = counts.copies();
    page.candidates = counts.candidates();
    page.confirmed = counts.pairs();
    page.clusters = counts.clusters();
    page.removed = counts.removed();

    for (Row r : scored.groupBy(bin().as("bin")).count().collectAsList()) {
      page.similarities[r.getInt(0)] += r.getLong(1);
    }
    page.similarities[128] += counts.copies();

    List<Double> thresholds = ReportPage.thresholds(options.threshold());
    long[] whatIf = whatIf(options, fingerprints, collapsed, distinct, thresholds, counts);
    for (int j = 0; j < thresholds.size(); j++) {
      double t = thresholds.get(j);
      page.whatIf.add(
          new ReportPage.Threshold(t, t == options.threshold() ? counts.removed() : whatIf[j]));
    }

    Dataset<Row> sorted =
        clusters.select(col("cluster"), col("size"), array_sort(col("documents")).as("documents"));
    int buckets = 0;
    Map<Integer, Long> bySize = new HashMap<>();
    for (Row r : sorted.groupBy("size").count().collectAsList()) {
      int b = ReportPage.sizeBucket(r.getLong(0));
      bySize.merge(b, r.getLong(1), Long::sum);
      buckets = Math.max(buckets, b + 1);
    }
    page.sizes = new long[bySize.isEmpty() ? 0 : buckets];
    bySize.forEach((b, n) -> page.sizes[b] = n);

    sample(page, reader, fingerprints, sorted, removed, counts.clusters());
    return page;
  }

  /** The histogram bin of {@code similarity}, as {@link ReportPage#bin} finds it. */
  private static org.apache.spark.sql.Column bin() {
    return when(
            col("similarity").gt(0.0),
            least(floor(col("similarity").multiply(128.0).plus(1e-9)), lit(128L)).cast("int"))
        .otherwise(lit(0));
  }

  private static long[] whatIf(
      DedupOptions options,
      Dataset<Row> fingerprints,
      Dataset<Row> collapsed,
      Dataset<Row> distinct,
      List<Double> thresholds,
      Counts counts) {
    Dataset<Row> links =
        GroupCleaning.links(NearDuplicateSearch.bandKeys(distinct, options.banding()))
            .persist(NearDuplicateJob.CACHE);
    try {
      Dataset<Row> groups =
          ConnectedComponents.labels(links, links.count(), options.driverComponents());
      return ThresholdRemovals.count(
          GroupCleaning.inSurvivorOrder(
              collapsed, groups, fingerprints.select("id", "length"), options.keep()),
          thresholds,
          options.banding(),
          counts.compared());
    } finally {
      links.unpersist();
    }
  }

  /** The largest clusters, then others spread evenly over the rest in cluster order. */
  private static void sample(
      ReportPage page,
      DocumentReader reader,
      Dataset<Row> fingerprints,
      Dataset<Row> clusters,
      Dataset<Row> removed,
      long clusterCount) {
    if (clusterCount == 0) {
      return;
    }
    SparkSession spark = clusters.sparkSession();
    // Clusters are numbered in the order of their first document.
    JavaRDD<Row> numbered =
        clusters
            .select(col("cluster"), col("size"), element_at(col("documents"), 1).as("first"))
            .orderBy("first")
            .javaRDD()
            .zipWithIndex()
            .map(t -> RowFactory.create(t._1().getString(0), t._1().getLong(1), t._2()));
    Dataset<Row> ranked = spark.createDataFrame(numbered, RANKED).persist(NearDuplicateJob.CACHE);
    try {
      List<Row> largest =
          ranked
              .orderBy(col("size").desc(), col("number"))
              .limit(ReportPage.LARGEST)
              .collectAsList();
      long[] top = largest.stream().mapToLong(r -> r.getLong(2)).sorted().toArray();
      long rest = clusterCount - top.length;
      long room = ReportPage.SAMPLED - top.length;
      List<Row> chosen = new ArrayList<>(largest);
      if (rest > 0 && room > 0) {
        long step = (rest + room - 1) / room;
        chosen.addAll(
            ranked
                .filter(
                    (org.apache.spark.api.java.function.FilterFunction<Row>)
                        r -> {
                          long n = r.getLong(2);
                          if (Arrays.binarySearch(top, n) >= 0) {
                            return false;
                          }
                          long before = -Arrays.binarySearch(top, n) - 1;
                          return (n - before) % step == 0;
                        })
                .orderBy("number")
                .collectAsList());
      }
      page.largestShown = largest.size();
      members(page, reader, fingerprints, clusters, removed, chosen);
    } finally {
      ranked.unpersist();
    }
  }

  private static void members(
      ReportPage page,
      DocumentReader reader,
      Dataset<Row> fingerprints,
      Dataset<Row> clusters,
      Dataset<Row> removed,
      List<Row> chosen) {
    SparkSession spark = clusters.sparkSession();
    List<String> labels = chosen.stream().map(r -> r.getString(0)).toList();
    Dataset<Row> wanted =
        clusters.join(
            org.apache.spark.sql.functions.broadcast(
                spark.createDataset(labels, Encoders.STRING()).toDF("cluster")),
            "cluster");
    Dataset<Row> fates =
        wanted
            .select(col("cluster"), posexplode(col("documents")).as(new String[] {"at", "id"}))
            .join(removed.select("id", "kept", "similarity"), new String[] {"id"}, "left");
    // The first members listed, and the first removals shown beside their kept documents.
    List<Row> listed = fates.filter(col("at").lt(ReportPage.LISTED)).collectAsList();
    List<Row> shown =
        fates
            .filter(col("kept").isNotNull())
            .withColumn("k", row_number().over(Window.partitionBy("cluster").orderBy("at")))
            .filter(col("k").leq(ReportPage.ROWS))
            .collectAsList();

    Set<String> ids = new HashSet<>();
    Set<String> textIds = new HashSet<>();
    for (Row r : listed) {
      ids.add(r.getAs("id"));
      if (r.getAs("kept") != null) {
        ids.add(r.getAs("kept"));
      }
    }
    for (Row r : shown) {
      textIds.add(r.getAs("id"));
      textIds.add(r.getAs("kept"));
    }
    ids.addAll(textIds);
    Map<String, Long> number = numbers(NearDuplicateSearch.signed(fingerprints), ids);
    number.forEach((id, d) -> page.names.put(d, id));

    Map<String, List<ReportPage.Member>> membersOf = new HashMap<>();
    listed.sort(java.util.Comparator.comparingInt(r -> r.<Integer>getAs("at")));
    for (Row r : listed) {
      String id = r.getAs("id");
      String kept = r.getAs("kept");
      membersOf
          .computeIfAbsent(r.getAs("cluster"), c -> new ArrayList<>())
          .add(new ReportPage.Member(number.get(id), number.get(kept == null ? id : kept)));
    }
    Map<String, List<ReportPage.Row>> rowsOf = new HashMap<>();
    shown.sort(java.util.Comparator.comparingInt(r -> r.<Integer>getAs("at")));
    for (Row r : shown) {
      rowsOf
          .computeIfAbsent(r.getAs("cluster"), c -> new ArrayList<>())
          .add(
              new ReportPage.Row(
                  number.get(r.<String>getAs("id")),
                  number.get(r.<String>getAs("kept")),
                  r.<Double>getAs("similarity")));
    }
    for (Row c : chosen) {
      String label = c.getString(0);
      page.sample.add(
          new ReportPage.Cluster(
              c.getLong(2),
              c.getLong(1),
              membersOf.getOrDefault(label, List.of()),
              rowsOf.getOrDefault(label, List.of())));
    }

    // The texts, cut on the executors: one byte past the limit tells a cut text.
    Dataset<Row> texts =
        reader
            .texts(spark.createDataset(new ArrayList<>(textIds), Encoders.STRING()).toDF("id"))
            .select(col("id"), expr("substring(text, 1, " + (ReportPage.TEXT_LIMIT + 1) + ")"));
    for (Row r : texts.collectAsList()) {
      page.showText(number.get(r.getString(0)), (byte[]) r.get(1));
    }
    for (String id : textIds) {
      page.texts.putIfAbsent(number.get(id), new ReportPage.Text(null, false));
    }
  }

  /**
   * The number of each of {@code ids} among the documents compared ({@code signed}'s {@code id}s),
   * in id order: one pass, each partition counting its documents below each wanted id.
   */
  private static Map<String, Long> numbers(Dataset<Row> signed, Set<String> ids) {
    String[] wanted = ids.toArray(String[]::new);
    Arrays.sort(wanted, DriverClusters.UTF8_ORDER);
    long[] below =
        signed
            .select("id")
            .javaRDD()
            .mapPartitions(
                rows -> {
                  // below[i]: documents after wanted[i - 1] and before wanted[i].
                  long[] at = new long[wanted.length + 1];
                  while (rows.hasNext()) {
                    String id = rows.next().getString(0);
                    int i = Arrays.binarySearch(wanted, id, DriverClusters.UTF8_ORDER);
                    at[i >= 0 ? i + 1 : -i - 1]++;
                  }
                  return List.of(at).iterator();
                })
            .fold(
                new long[wanted.length + 1],
                (a, b) -> {
                  long[] sum = new long[a.length];
                  for (int k = 0; k < a.length; k++) {
                    sum[k] = a[k] + b[k];
                  }
                  return sum;
                });
    Map<String, Long> out = new HashMap<>();
    long before = 0;
    for (int i = 0; i < wanted.length; i++) {
      before += below[i];
      out.put(wanted[i], before);
    }
    return out;
  }

  /** Writes the page to {@code path}, which holds it only once all of it is written. */
  static void write(SparkSession spark, ReportPage page, String path) {
    Path target = new Path(path);
    Path partial = new Path(target.getParent(), "." + target.getName() + ".partial");
    try {
      FileSystem fs = target.getFileSystem(spark.sparkContext().hadoopConfiguration());
      try (OutputStream out = fs.create(partial, true)) {
        out.write(ReportHtml.render(page).getBytes(StandardCharsets.UTF_8));
      }
      fs.delete(target, false);
      if (!fs.rename(partial, target)) {
        throw new IOException("cannot rename " + partial + " to " + target);
      }
    } catch (IOException e) {
      throw new UncheckedIOException("cannot write the report " + path + ": " + e.getMessage(), e);
    }
  }
}
