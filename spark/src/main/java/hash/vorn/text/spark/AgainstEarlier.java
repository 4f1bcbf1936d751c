package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.lit;
import static org.apache.spark.sql.functions.min;
import static org.apache.spark.sql.functions.negate;
import static org.apache.spark.sql.functions.struct;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import org.apache.spark.api.java.function.FlatMapGroupsFunction;
import org.apache.spark.api.java.function.MapFunction;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Encoders;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;

/**
 * Dedup of a new collection against the documents of an earlier run ({@code --against}), with the
 * answers of the command line's {@code index dedup}: a document duplicates the most similar
 * earlier document it shares a band with (ties to the one added first), else the most similar new
 * document before it in id order that is itself new, else it is new.
 */
final class AgainstEarlier {
  private static final StructType HIT =
      new StructType()
          .add("id", DataTypes.StringType)
          .add("earlier", DataTypes.StringType)
          .add("generation", DataTypes.IntegerType)
          .add("similarity", DataTypes.DoubleType, false);
  private static final StructType EDGE =
      new StructType()
          .add("cluster", DataTypes.StringType)
          .add("a", DataTypes.StringType)
          .add("b", DataTypes.StringType)
          .add("similarity", DataTypes.DoubleType);

  private AgainstEarlier() {}

  /** What the comparison found: every document's status and the counts of the summary. */
  record Found(Dataset<Row> status, long candidates, long pairs) {}

  /**
   * {@code id}, {@code of}, {@code similarity} for each of {@code distinct} (representatives:
   * {@code id}, {@code signature}) that duplicates a document of {@code earlier}.
   */
  static Dataset<Row> ofEarlier(
      Dataset<Row> distinct, DocumentSet.Earlier earlier, DedupOptions options) {
    Dataset<Row> keys =
        NearDuplicateSearch.bandKeys(distinct, options.banding()).select("band", "key", "id");
    Dataset<Row> candidates =
        keys.join(earlier.keys().toDF("band", "key", "earlier"), new String[] {"band", "key"})
            .select("id", "earlier")
            .distinct();
    Dataset<Row> withBoth =
        candidates
            .join(distinct, "id")
            .join(
                earlier
                    .documents()
                    .select(col("id").as("earlier"), col("generation"), col("signature").as("e")),
                "earlier")
            .select("id", "earlier", "generation", "signature", "e");
    double threshold = options.threshold();
    MapFunction<Row, Row> estimate =
        row ->
            RowFactory.create(
                row.getString(0),
                row.getString(1),
                row.getInt(2),
                ExecutorSide.similarity((byte[]) row.get(3), (byte[]) row.get(4)));
    // The most similar; among equals the one added first, as the index's row order has it.
    return withBoth
        .map(estimate, Encoders.row(HIT))
        .filter(col("similarity").geq(threshold))
        .groupBy("id")
        .agg(
            min(struct(negate(col("similarity")).as("s"), col("generation"), col("earlier")))
                .as("best"))
        .select(col("id"), col("best.earlier").as("of"), negate(col("best.s")).as("similarity"));
  }

  /**
   * The status of every document in {@code collapsed} ({@code id}, {@code representative},
   * {@code signature}); {@code distinct} holds its representatives.
   */
  static Found compare(
      Dataset<Row> collapsed,
      Dataset<Row> distinct,
      DocumentSet.Earlier earlier,
      DedupOptions options,
      PhaseMeter meter) {
    Dataset<Row> hits = ofEarlier(distinct, earlier, options).persist(NearDuplicateJob.CACHE);
    // Copies share their representative's band keys, so its answer.
    Dataset<Row> ofEarlier =
        collapsed
            .select("id", "representative")
            .join(hits.withColumnRenamed("id", "representative"), "representative")
            .select(
                col("id"),
                lit("duplicate").as("status"),
                col("of"),
                col("similarity"),
                lit(true).as("indexed"));

    Dataset<Row> remaining = distinct.join(hits, new String[] {"id"}, "left_anti");
    Dataset<Row> candidates =
        NearDuplicateSearch.candidates(
                NearDuplicateSearch.bandKeys(remaining, options.banding()))
            .persist(NearDuplicateJob.CACHE);
    long candidateCount = candidates.count();
    Dataset<Row> pairs =
        NearDuplicateSearch.confirm(candidates, distinct, options.threshold())
            .persist(NearDuplicateJob.CACHE);
    Dataset<Row> copies =
        collapsed
            .filter(col("id").notEqual(col("representative")))
            .join(hits.select(col("id").as("representative")), new String[] {"representative"},
                "left_anti")
            .select("id", "representative")
            .persist(NearDuplicateJob.CACHE);
    long pairCount = pairs.count();
    long copyCount = copies.count();
    candidates.unpersist();

    meter.begin("clusters");
    Dataset<Row> resolved;
    if (pairCount + copyCount <= options.driverComponents()) {
      List<CleaningRule.Pair> edges = new ArrayList<>();
      for (Row p : pairs.collectAsList()) {
        edges.add(new CleaningRule.Pair(p.getString(0), p.getString(1), p.getDouble(2), false));
      }
      Map<String, String> copyOf = new HashMap<>();
      for (Row c : copies.collectAsList()) {
        copyOf.put(c.getString(0), c.getString(1));
      }
      resolved =
          collapsed
              .sparkSession()
              .createDataFrame(FirstCome.resolve(edges, copyOf), FirstCome.STATUS);
    } else {
      resolved = byComponent(pairs, copies, pairCount + copyCount, options);
    }
    resolved = resolved.persist(NearDuplicateJob.CACHE);
    Dataset<Row> answered = ofEarlier.union(resolved);
    MapFunction<Row, Row> fresh = row -> FirstCome.fresh(row.getString(0));
    Dataset<Row> alone =
        collapsed
            .select("id")
            .join(answered.select("id"), new String[] {"id"}, "left_anti")
            .map(fresh, Encoders.row(FirstCome.STATUS));
    return new Found(answered.union(alone), candidateCount, pairCount + copyCount);
  }

  /**
   * The same answers for a graph too large for the driver: each connected component is worked out
   * on its own, on an executor.
   */
  private static Dataset<Row> byComponent(
      Dataset<Row> pairs, Dataset<Row> copies, long edgeCount, DedupOptions options) {
    Dataset<Row> edges =
        pairs
            .select("a", "b")
            .union(copies.select(col("representative").as("a"), col("id").as("b")));
    Dataset<Row> labels = ConnectedComponents.labels(edges, edgeCount, 0);
    // A copy is an edge without a similarity, from its representative.
    Dataset<Row> tagged =
        pairs
            .join(labels.toDF("a", "cluster"), "a")
            .select("cluster", "a", "b", "similarity")
            .union(
                copies
                    .join(labels.toDF("representative", "cluster"), "representative")
                    .select(
                        col("cluster"),
                        col("representative").as("a"),
                        col("id").as("b"),
                        lit(null).cast(DataTypes.DoubleType).as("similarity")));
    FlatMapGroupsFunction<String, Row, Row> resolve =
        (cluster, rows) -> {
          List<CleaningRule.Pair> edgesHere = new ArrayList<>();
          Map<String, String> copyOf = new HashMap<>();
          for (Iterator<Row> it = rows; it.hasNext(); ) {
            Row r = it.next();
            if (r.isNullAt(3)) {
              copyOf.put(r.getString(2), r.getString(1));
            } else {
              edgesHere.add(
                  new CleaningRule.Pair(r.getString(1), r.getString(2), r.getDouble(3), false));
            }
          }
          return FirstCome.resolve(edgesHere, copyOf).iterator();
        };
    return tagged
        .as(Encoders.row(EDGE))
        .groupByKey((MapFunction<Row, String>) r -> r.getString(0), Encoders.STRING())
        .flatMapGroups(resolve, Encoders.row(FirstCome.STATUS));
  }
}
