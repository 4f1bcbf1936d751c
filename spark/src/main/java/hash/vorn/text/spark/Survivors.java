package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.col;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import org.apache.spark.api.java.function.CoGroupFunction;
import org.apache.spark.api.java.function.FlatMapGroupsFunction;
import org.apache.spark.api.java.function.MapFunction;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Encoders;
import org.apache.spark.sql.KeyValueGroupedDataset;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;

/**
 * What cleaning a collection needs: which documents go, each for a kept document it resembles, by
 * {@link CleaningRule}, and which stay.
 */
final class Survivors {
  /** The order in which documents come to stay or go. */
  enum Keep {
    /** By id. */
    FIRST,
    /** The longest text in bytes first, equally long ones by id. */
    LONGEST
  }

  static final StructType REMOVED =
      new StructType()
          .add("id", DataTypes.StringType)
          .add("kept", DataTypes.StringType)
          .add("similarity", DataTypes.DoubleType, false);

  private Survivors() {}

  /**
   * {@code id}, {@code kept}, {@code similarity} for every document removed, found on the
   * executors one connected component at a time: the rule looks along pairs only, so a component
   * needs nothing from the others. {@code pairs} holds {@code a}, {@code b}, {@code similarity},
   * {@code copy} (see {@link CleaningRule.Pair}); {@code labels} {@code id}, {@code cluster};
   * {@code lengths} {@code id}, {@code length}, read with {@link Keep#LONGEST} only.
   */
  static Dataset<Row> removed(
      Dataset<Row> pairs, Dataset<Row> labels, Dataset<Row> lengths, Keep keep) {
    KeyValueGroupedDataset<String, Row> edges =
        pairs
            .join(labels.toDF("a", "cluster"), "a")
            .select("a", "b", "similarity", "copy", "cluster")
            .groupByKey((MapFunction<Row, String>) row -> row.getString(4), Encoders.STRING());
    if (keep == Keep.FIRST) {
      FlatMapGroupsFunction<String, Row, Row> clean =
          (cluster, rows) -> rows(CleaningRule.removals(pairs(rows), null)).iterator();
      return edges.flatMapGroups(clean, Encoders.row(REMOVED));
    }
    KeyValueGroupedDataset<String, Row> members =
        labels
            .join(lengths, "id")
            .select(col("id"), col("length"), col("cluster"))
            .groupByKey((MapFunction<Row, String>) row -> row.getString(2), Encoders.STRING());
    CoGroupFunction<String, Row, Row, Row> clean =
        (cluster, rows, lengthRows) -> {
          Map<String, Long> length = new HashMap<>();
          lengthRows.forEachRemaining(r -> length.put(r.getString(0), r.getLong(1)));
          return rows(CleaningRule.removals(pairs(rows), length)).iterator();
        };
    return edges.cogroup(members, clean, Encoders.row(REMOVED));
  }

  /** Rows {@code a}, {@code b}, {@code similarity}, {@code copy}, ... as the rule reads them. */
  static List<CleaningRule.Pair> pairs(Iterator<Row> rows) {
    List<CleaningRule.Pair> out = new ArrayList<>();
    rows.forEachRemaining(
        r ->
            out.add(
                new CleaningRule.Pair(
                    r.getString(0), r.getString(1), r.getDouble(2), r.getBoolean(3))));
    return out;
  }

  /** The removals as rows of {@link #REMOVED}. */
  static List<Row> rows(List<CleaningRule.Removal> removals) {
    List<Row> out = new ArrayList<>(removals.size());
    for (CleaningRule.Removal r : removals) {
      out.add(RowFactory.create(r.id(), r.kept(), r.similarity()));
    }
    return out;
  }

  /** The ids of every document read that is not removed, failed and wordless ones included. */
  static Dataset<Row> kept(Dataset<Row> fingerprints, Dataset<Row> removed) {
    return fingerprints
        .filter(col("id").isNotNull())
        .select("id")
        .join(removed, new String[] {"id"}, "left_anti");
  }
}
