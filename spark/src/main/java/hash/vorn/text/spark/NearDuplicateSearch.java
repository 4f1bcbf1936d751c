package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.array_sort;
import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.collect_list;
import static org.apache.spark.sql.functions.size;

import hash.vorn.text.Banding;
import java.util.ArrayList;
import java.util.Iterator;
import java.util.List;
import java.util.NoSuchElementException;
import org.apache.spark.api.java.function.FlatMapFunction;
import org.apache.spark.api.java.function.MapFunction;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Encoders;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;
import org.apache.spark.util.LongAccumulator;

/**
 * The distributed search, one step per method: fingerprint every document on the executors, emit
 * one key per band of its signature, pair the documents that share a key, and keep the pairs whose
 * similarity estimate reaches the threshold.
 *
 * <p>Signatures travel as the 1,024 bytes they occupy at the end of a fingerprint blob, so a row
 * never boxes its 128 values.
 */
final class NearDuplicateSearch {
  static final StructType FINGERPRINTS =
      new StructType()
          .add("id", DataTypes.StringType)
          .add("words", DataTypes.LongType)
          .add("signature", DataTypes.BinaryType)
          .add("reason", DataTypes.StringType);
  static final StructType BAND_KEYS =
      new StructType()
          .add("band", DataTypes.IntegerType, false)
          .add("key", DataTypes.LongType, false)
          .add("id", DataTypes.StringType);
  static final StructType CANDIDATES =
      new StructType().add("a", DataTypes.StringType).add("b", DataTypes.StringType);
  static final StructType PAIRS =
      new StructType()
          .add("a", DataTypes.StringType)
          .add("b", DataTypes.StringType)
          .add("similarity", DataTypes.DoubleType, false);

  private NearDuplicateSearch() {}

  /**
   * Fingerprints each document where it was read: {@code id}, then {@code words} and {@code
   * signature}, or the {@code reason} why a document has none (unreadable, a record without a
   * field, or text the library refuses). {@code nanos} collects the time spent inside the library,
   * to tell the fingerprint rate per executor thread apart from reading and shuffling.
   */
  static Dataset<Row> fingerprint(Dataset<Row> documents, LongAccumulator nanos) {
    MapFunction<Row, Row> sign =
        row -> {
          String id = row.getString(0);
          if (id == null) {
            return RowFactory.create(null, null, null, "record without an id");
          }
          if (!row.isNullAt(2)) {
            return RowFactory.create(id, null, null, row.getString(2));
          }
          if (row.isNullAt(1)) {
            return RowFactory.create(id, null, null, "record without a text");
          }
          long start = System.nanoTime();
          ExecutorSide.Signed signed = ExecutorSide.sign((byte[]) row.get(1));
          nanos.add(System.nanoTime() - start);
          return RowFactory.create(id, signed.words(), signed.signature(), signed.reason());
        };
    return documents.map(sign, Encoders.row(FINGERPRINTS));
  }

  /** The documents without a fingerprint, with the reason. */
  static Dataset<Row> failed(Dataset<Row> fingerprints) {
    return fingerprints.filter(col("signature").isNull()).select("id", "reason");
  }

  /**
   * The documents that take part: {@code id}, {@code signature}. Texts without words all have the
   * same signature, so they would pair with one another.
   */
  static Dataset<Row> signed(Dataset<Row> fingerprints) {
    return fingerprints.filter(col("words").gt(0L)).select("id", "signature");
  }

  /** One row per document and band: the band, its key, and the document. */
  static Dataset<Row> bandKeys(Dataset<Row> signatures, Banding banding) {
    FlatMapFunction<Row, Row> keys =
        row -> {
          long[] bandKeys = banding.bandKeys(ExecutorSide.decode((byte[]) row.get(1)));
          String id = row.getString(0);
          List<Row> out = new ArrayList<>(bandKeys.length);
          for (int band = 0; band < bandKeys.length; band++) {
            out.add(RowFactory.create(band, bandKeys[band], id));
          }
          return out.iterator();
        };
    return signatures.flatMap(keys, Encoders.row(BAND_KEYS));
  }

  /**
   * Every pair of documents that share the key of at least one band, once, as {@code a < b} in the
   * byte order of their ids. The band keys move once, to their bucket; each bucket lists its
   * documents in order and pairs them.
   */
  static Dataset<Row> candidates(Dataset<Row> bandKeys) {
    FlatMapFunction<Row, Row> pairUp = row -> new PairsOf(row.getList(0));
    return bandKeys
        .groupBy("band", "key")
        .agg(array_sort(collect_list("id")).as("ids"))
        .filter(size(col("ids")).gt(1))
        .select("ids")
        .flatMap(pairUp, Encoders.row(CANDIDATES))
        .distinct();
  }

  /** Every pair (i < j) of a bucket's ids, made as they are consumed: a bucket can be large. */
  private static final class PairsOf implements Iterator<Row> {
    private final List<String> ids;
    private int i = 0;
    private int j = 1;

    PairsOf(List<String> ids) {
      this.ids = ids;
    }

    @Override
    public boolean hasNext() {
      return j < ids.size();
    }

    @Override
    public Row next() {
      if (!hasNext()) {
        throw new NoSuchElementException();
      }
      Row pair = RowFactory.create(ids.get(i), ids.get(j));
      if (++j == ids.size()) {
        ++i;
        j = i + 1;
      }
      return pair;
    }
  }

  /**
   * The candidates whose similarity estimate is at least {@code threshold}. Each side's signature
   * is joined in by id; {@code signatures} should be partitioned by id and cached, so only the
   * candidates move.
   */
  static Dataset<Row> confirm(Dataset<Row> candidates, Dataset<Row> signatures, double threshold) {
    Dataset<Row> withA =
        candidates.join(signatures.toDF("a", "sig_a"), "a").select("a", "b", "sig_a");
    Dataset<Row> withBoth =
        withA.join(signatures.toDF("b", "sig_b"), "b").select("a", "b", "sig_a", "sig_b");
    MapFunction<Row, Row> estimate =
        row ->
            RowFactory.create(
                row.getString(0),
                row.getString(1),
                ExecutorSide.similarity((byte[]) row.get(2), (byte[]) row.get(3)));
    return withBoth.map(estimate, Encoders.row(PAIRS)).filter(col("similarity").geq(threshold));
  }
}
