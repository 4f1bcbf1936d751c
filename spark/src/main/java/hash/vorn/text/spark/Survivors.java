package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.min;
import static org.apache.spark.sql.functions.negate;
import static org.apache.spark.sql.functions.struct;

import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;

/**
 * What cleaning a collection needs: one document of each cluster stays, every other member goes,
 * and each removal names the document that stays in its place.
 */
final class Survivors {
  /** Which member of a cluster stays. */
  enum Keep {
    /** The smallest id: a cluster's name, so no extra pass is needed. */
    FIRST,
    /** The longest text in bytes; the smallest id among equally long ones. */
    LONGEST
  }

  private Survivors() {}

  /**
   * {@code id}, {@code kept} for every member of a cluster but the one that stays. {@code labels}
   * holds {@code id}, {@code cluster}; {@code lengths} {@code id}, {@code length}.
   */
  static Dataset<Row> removed(Dataset<Row> labels, Dataset<Row> lengths, Keep keep) {
    if (keep == Keep.FIRST) {
      return labels
          .filter(col("id").notEqual(col("cluster")))
          .select(col("id"), col("cluster").as("kept"));
    }
    // The smallest (-length, id) is the longest text, ties going to the smallest id.
    Dataset<Row> survivors =
        labels
            .join(lengths, "id")
            .groupBy("cluster")
            .agg(min(struct(negate(col("length")).as("l"), col("id").as("id"))).as("best"))
            .select(col("cluster"), col("best.id").as("kept"));
    return labels
        .join(survivors, "cluster")
        .filter(col("id").notEqual(col("kept")))
        .select("id", "kept");
  }

  /** The ids of every document read that is not removed, failed and wordless ones included. */
  static Dataset<Row> kept(Dataset<Row> fingerprints, Dataset<Row> removed) {
    return fingerprints
        .filter(col("id").isNotNull())
        .select("id")
        .join(removed, new String[] {"id"}, "left_anti");
  }
}
