package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.array_sort;
import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.collect_list;
import static org.apache.spark.sql.functions.count;
import static org.apache.spark.sql.functions.least;
import static org.apache.spark.sql.functions.min;

import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;
import org.apache.spark.storage.StorageLevel;

/**
 * Clusters of near-duplicates: the connected components of the pair graph, found on the cluster by
 * propagating the smallest id. Labels form trees that point towards smaller ids; each round every
 * document takes the smallest label it sees among its neighbours and hands it to the root of its
 * own tree, then jumps to the label of its label. The rounds end when no label changes, after a
 * number of rounds that grows with the logarithm of a cluster's extent rather than with its length.
 * A cluster is named by its smallest id in byte order.
 */
final class ConnectedComponents {
  private ConnectedComponents() {}

  /**
   * {@code id}, {@code cluster} for every document in a pair {@code a}, {@code b}. A graph of at
   * most {@code onDriver} pairs is small enough to join up on the driver, where a union-find takes
   * milliseconds instead of the seconds each round on the cluster costs.
   */
  static Dataset<Row> labels(Dataset<Row> pairs, long pairCount, long onDriver) {
    if (pairCount > onDriver) {
      return labels(pairs);
    }
    StructType schema =
        new StructType().add("id", DataTypes.StringType).add("cluster", DataTypes.StringType);
    DriverClusters graph = DriverClusters.of(pairs.select("a", "b").collectAsList());
    return pairs.sparkSession().createDataFrame(graph.labels(), schema);
  }

  /** {@code id}, {@code cluster} for every document in a pair, found on the cluster. */
  static Dataset<Row> labels(Dataset<Row> pairs) {
    Dataset<Row> edges =
        pairs
            .select(col("a").as("src"), col("b").as("dst"))
            .union(pairs.select(col("b").as("src"), col("a").as("dst")))
            .repartition(col("src"))
            .persist(StorageLevel.MEMORY_AND_DISK_SER());
    Dataset<Row> labels =
        cut(
            edges
                .groupBy("src")
                .agg(least(min("dst"), col("src")).as("label"))
                .toDF("id", "label"));
    while (true) {
      // The smallest label among each document's neighbours.
      Dataset<Row> seen =
          labels.join(
              edges
                  .join(labels.toDF("dst", "neighbour"), "dst")
                  .groupBy("src")
                  .agg(min("neighbour").as("seen"))
                  .withColumnRenamed("src", "id"),
              "id");
      // A document that sees a smaller label passes it on to the document its own label names,
      // so the whole tree under that label moves at once.
      Dataset<Row> hooks =
          seen.filter(col("seen").lt(col("label")))
              .groupBy("label")
              .agg(min("seen").as("hook"))
              .withColumnRenamed("label", "id");
      Dataset<Row> hooked =
          seen.join(hooks, new String[] {"id"}, "left")
              .select(
                  col("id"),
                  col("label").as("before"),
                  least(col("label"), col("seen"), col("hook")).as("label"));
      // Then every document takes the label of its label.
      Dataset<Row> next =
          hooked
              .join(hooked.select(col("id").as("label"), col("label").as("jump")), "label")
              .select(col("id"), col("before"), least(col("label"), col("jump")).as("label"));
      next = cut(next);
      long changed = next.filter(col("label").notEqual(col("before"))).count();
      labels = next.select("id", "label");
      if (changed == 0) {
        break;
      }
    }
    edges.unpersist();
    return labels.toDF("id", "cluster");
  }

  /**
   * Materializes a round's labels and drops their lineage, which would otherwise grow with every
   * round. Into the checkpoint directory when one is set ({@code spark.checkpoint.dir}), which
   * survives losing an executor; else into the executors' own storage.
   */
  private static Dataset<Row> cut(Dataset<Row> labels) {
    return labels.sparkSession().sparkContext().getCheckpointDir().isDefined()
        ? labels.checkpoint()
        : labels.localCheckpoint();
  }

  /** {@code cluster}, {@code size}, {@code documents} (sorted) from {@link #labels}. */
  static Dataset<Row> clusters(Dataset<Row> labels) {
    return labels
        .groupBy("cluster")
        .agg(count("id").as("size"), array_sort(collect_list("id")).as("documents"));
  }
}
