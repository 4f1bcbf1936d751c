package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.lit;
import static org.apache.spark.sql.functions.min;
import static org.apache.spark.sql.functions.struct;
import static org.apache.spark.sql.functions.xxhash64;

import hash.vorn.text.Banding;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.apache.spark.api.java.function.FilterFunction;
import org.apache.spark.api.java.function.FlatMapFunction;
import org.apache.spark.api.java.function.MapFunction;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Encoders;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.expressions.Window;
import org.apache.spark.sql.expressions.WindowSpec;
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
          .add("length", DataTypes.LongType)
          .add("reason", DataTypes.StringType)
          .add("shingles", DataTypes.LongType);
  static final StructType BAND_KEYS =
      new StructType()
          .add("band", DataTypes.IntegerType, false)
          .add("key", DataTypes.LongType, false)
          .add("id", DataTypes.StringType)
          .add("keys", DataTypes.BinaryType)
          .add("digest", DataTypes.LongType, false);
  static final StructType PAIRS =
      new StructType()
          .add("a", DataTypes.StringType)
          .add("b", DataTypes.StringType)
          .add("similarity", DataTypes.DoubleType, false);

  private NearDuplicateSearch() {}

  /**
   * Fingerprints each document where it was read: {@code id}, then {@code words}, {@code
   * signature} and the text's {@code length} in bytes, or the {@code reason} why a document has
   * none (unreadable, a record without a field, or text the library refuses). {@code nanos}
   * collects the time spent inside the library, to tell the fingerprint rate per executor thread
   * apart from reading and shuffling.
   */
  static Dataset<Row> fingerprint(Dataset<Row> documents, LongAccumulator nanos) {
    MapFunction<Row, Row> sign =
        row -> {
          String id = row.getString(0);
          if (!row.isNullAt(2)) {
            return RowFactory.create(id, null, null, null, row.getString(2), null);
          }
          if (id == null) {
            return RowFactory.create(null, null, null, null, DocumentReader.NO_ID, null);
          }
          if (row.isNullAt(1)) {
            return RowFactory.create(id, null, null, null, DocumentReader.NO_TEXT, null);
          }
          byte[] text = (byte[]) row.get(1);
          long start = System.nanoTime();
          ExecutorSide.Signed signed = ExecutorSide.sign(text);
          nanos.add(System.nanoTime() - start);
          return RowFactory.create(
              id,
              signed.words(),
              signed.signature(),
              (long) text.length,
              signed.reason(),
              signed.shingles());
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

  /**
   * {@code id}, {@code representative}, {@code signature}, {@code digest} for every document that
   * takes part; the representative is the smallest id holding the same signature. Exact copies are
   * the commonest duplicates of a real collection, and only representatives go on to banding, so
   * however many copies a page has they cost one row each here and never a pair enumeration.
   *
   * <p>The one shuffle of the signatures partitions them by a 64-bit digest: equal signatures meet
   * there, and the rows stay where they are for {@link #score}, which finds them by digest, so no
   * signature moves again. The digest also goes first in the sort, so that sorting the groups
   * rarely compares whole signatures.
   */
  static Dataset<Row> collapse(Dataset<Row> signatures) {
    WindowSpec sameSignature = Window.partitionBy("digest", "signature");
    return signatures
        .withColumn("digest", xxhash64(col("signature")))
        .repartition(col("digest"))
        .withColumn("representative", min("id").over(sameSignature))
        .select("id", "representative", "signature", "digest");
  }

  /** The pair (representative, copy) at similarity 1.0 of every document that is not its own. */
  static Dataset<Row> copies(Dataset<Row> collapsed) {
    return collapsed
        .filter(col("id").notEqual(col("representative")))
        .select(col("representative").as("a"), col("id").as("b"), lit(1.0).as("similarity"));
  }

  /** {@code id}, {@code signature}, {@code digest} of the representatives. */
  static Dataset<Row> distinct(Dataset<Row> collapsed) {
    return collapsed
        .filter(col("id").equalTo(col("representative")))
        .select("id", "signature", "digest");
  }

  /**
   * One row per document ({@code id}, {@code signature}, {@code digest}) and band: the band, its
   * key, the document, the document's keys of the bands before it (8 bytes each, little-endian),
   * which tell whether two documents already agreed in an earlier band, and its digest.
   */
  static Dataset<Row> bandKeys(Dataset<Row> signatures, Banding banding) {
    FlatMapFunction<Row, Row> keys =
        row -> {
          long[] bandKeys = banding.bandKeys(ExecutorSide.decode((byte[]) row.get(1)));
          byte[] all = ExecutorSide.encode(bandKeys);
          String id = row.getString(0);
          long digest = row.getLong(2);
          List<Row> out = new ArrayList<>(bandKeys.length);
          for (int band = 0; band < bandKeys.length; band++) {
            out.add(
                RowFactory.create(band, bandKeys[band], id, Arrays.copyOf(all, 8 * band), digest));
          }
          return out.iterator();
        };
    return signatures.flatMap(keys, Encoders.row(BAND_KEYS));
  }

  /**
   * Every pair of documents that share the key of at least one band, once, as {@code a < b} in the
   * byte order of their ids, with their digests {@code da} and {@code db}. Each bucket is joined
   * with itself, which Spark streams and spills rather than holding a bucket's members in one row,
   * and a pair leaves only the first band its two documents agree in: pairs that agree in several
   * bands are never stored or moved twice.
   */
  static Dataset<Row> candidates(Dataset<Row> bandKeys) {
    Dataset<Row> left = bandKeys.toDF("band", "key", "a", "keys_a", "da");
    Dataset<Row> right = bandKeys.toDF("band_b", "key_b", "b", "keys_b", "db");
    FilterFunction<Row> firstBand =
        row -> firstAgreement((byte[]) row.get(1), (byte[]) row.get(3)) < 0;
    return left.join(
            right,
            left.col("band")
                .equalTo(right.col("band_b"))
                .and(left.col("key").equalTo(right.col("key_b")))
                .and(left.col("a").lt(right.col("b"))))
        .select(col("a"), col("keys_a"), col("b"), col("keys_b"), col("da"), col("db"))
        .filter(firstBand)
        .select("a", "da", "b", "db");
  }

  /** The first band whose keys (8-byte groups) are equal in both, or -1 if none is. */
  static int firstAgreement(byte[] keysA, byte[] keysB) {
    for (int band = 0; band * 8 < keysA.length; band++) {
      if (Arrays.equals(keysA, band * 8, band * 8 + 8, keysB, band * 8, band * 8 + 8)) {
        return band;
      }
    }
    return -1;
  }

  /**
   * The linear mode's candidates: each bucket's members paired with its smallest id only, so a
   * bucket of m documents costs m - 1 comparisons instead of m(m - 1)/2. Once each, {@code a < b}.
   */
  static Dataset<Row> pivotCandidates(Dataset<Row> bandKeys) {
    Dataset<Row> pivots =
        bandKeys
            .groupBy("band", "key")
            .agg(min(struct(col("id"), col("digest"))).as("pivot"))
            .select(col("band"), col("key"), col("pivot.id").as("a"), col("pivot.digest").as("da"));
    return bandKeys
        .join(pivots, new String[] {"band", "key"})
        .filter(col("id").notEqual(col("a")))
        .select(col("a"), col("da"), col("id").as("b"), col("digest").as("db"))
        .distinct();
  }

  /**
   * The candidates ({@code a}, {@code da}, {@code b}, {@code db}) whose similarity estimate is at
   * least {@code threshold}. Each side's signature is joined in by its digest, then checked by id;
   * {@code signatures} ({@code id}, {@code signature}, {@code digest}) should come partitioned by
   * digest from {@link #collapse} and cached, so only the candidates move.
   */
  static Dataset<Row> confirm(Dataset<Row> candidates, Dataset<Row> signatures, double threshold) {
    return score(candidates, signatures).filter(col("similarity").geq(threshold));
  }

  /** Every candidate with its similarity estimate, as {@link #confirm} reads them. */
  static Dataset<Row> score(Dataset<Row> candidates, Dataset<Row> signatures) {
    Dataset<Row> withA =
        candidates
            .join(signatures.toDF("id_a", "sig_a", "da"), "da")
            .filter(col("a").equalTo(col("id_a")))
            .select("a", "b", "db", "sig_a");
    Dataset<Row> withBoth =
        withA
            .join(signatures.toDF("id_b", "sig_b", "db"), "db")
            .filter(col("b").equalTo(col("id_b")))
            .select("a", "b", "sig_a", "sig_b");
    MapFunction<Row, Row> estimate =
        row ->
            RowFactory.create(
                row.getString(0),
                row.getString(1),
                ExecutorSide.similarity((byte[]) row.get(2), (byte[]) row.get(3)));
    return withBoth.map(estimate, Encoders.row(PAIRS));
  }
}
