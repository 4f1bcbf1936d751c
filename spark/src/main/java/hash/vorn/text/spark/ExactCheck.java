package hash.vorn.text.spark;

import org.apache.spark.api.java.function.MapFunction;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Encoders;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;

import static org.apache.spark.sql.functions.col;

/**
 * Confirmation by the exact Jaccard similarity of the two shingle sets instead of the 128-slot
 * estimate, whose spread (about ±0.035 at 0.8) both loses pairs just above the threshold and lets
 * some just below it through. Only the candidates' texts are read again.
 */
final class ExactCheck {
  static final StructType SHINGLES =
      new StructType().add("id", DataTypes.StringType).add("shingles", DataTypes.BinaryType);

  private ExactCheck() {}

  /**
   * The pairs {@code a}, {@code b} whose exact similarity reaches {@code threshold}, with it.
   * {@code texts} holds {@code id}, {@code text} for (at least) every document of a pair.
   */
  static Dataset<Row> confirm(Dataset<Row> pairs, Dataset<Row> texts, double threshold) {
    MapFunction<Row, Row> shingle =
        row -> RowFactory.create(row.getString(0), ShingleSet.of((byte[]) row.get(1)));
    Dataset<Row> sets =
        texts.map(shingle, Encoders.row(SHINGLES)).filter(col("shingles").isNotNull());
    Dataset<Row> withBoth =
        pairs
            .select("a", "b")
            .join(sets.toDF("a", "set_a"), "a")
            .join(sets.toDF("b", "set_b"), "b")
            .select("a", "b", "set_a", "set_b");
    MapFunction<Row, Row> jaccard =
        row ->
            RowFactory.create(
                row.getString(0),
                row.getString(1),
                ShingleSet.jaccard((byte[]) row.get(2), (byte[]) row.get(3)));
    return withBoth
        .map(jaccard, Encoders.row(NearDuplicateSearch.PAIRS))
        .filter(col("similarity").geq(threshold));
  }
}
