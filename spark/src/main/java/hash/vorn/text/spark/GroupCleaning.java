package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.coalesce;
import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.lit;
import static org.apache.spark.sql.functions.when;

import hash.vorn.text.Banding;
import hash.vorn.text.VornText;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import java.util.NoSuchElementException;
import org.apache.spark.api.java.function.MapPartitionsFunction;
import org.apache.spark.sql.Column;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Encoders;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;
import org.apache.spark.util.LongAccumulator;

/**
 * Cleaning without a pair list: the removals of {@link CleaningRule}, found with work and shuffle
 * linear in the documents however large the groups of near-duplicates are.
 *
 * <p>Each band bucket links its members to its smallest id (m - 1 links for m members, never the
 * m(m - 1)/2 pairs), and the connected components of those links are groups that no confirmed
 * pair crosses, since every confirmed pair shares a bucket. The rule only looks along confirmed
 * pairs, so each group is cleaned on its own. A group's documents then stream past one executor
 * thread in survivor order, and each one is compared only with the documents already kept that
 * share one of its buckets, as the command-line tool does: the executor holds the kept documents'
 * signatures and buckets, never the group's pairs, and a group of near-copies of one page keeps
 * few documents, so it costs little more than its size.
 */
final class GroupCleaning {
  static final StructType LINKS =
      new StructType().add("a", DataTypes.StringType).add("b", DataTypes.StringType);

  private GroupCleaning() {}

  /**
   * {@code a}, {@code b}, once each: each member {@code b} of a band bucket of more than one
   * document linked to the bucket's smallest id {@code a}. {@code bandKeys} as {@link
   * NearDuplicateSearch#bandKeys} gives them.
   *
   * <p>Near-duplicates share most of their buckets, and most of those buckets have the same
   * smallest id, so without the {@code distinct} a group of m variants gives up to m links per
   * band: at a million documents with one-word variants, several times more links than the driver
   * joins up, and the components then cost rounds of joins on the cluster. Duplicate links change
   * no component. Spark drops them before its shuffle as well as after it, and the links are few
   * next to the band keys shuffled to make them.
   */
  static Dataset<Row> links(Dataset<Row> bandKeys) {
    MapPartitionsFunction<Row, Row> link =
        rows ->
            new Lookahead(rows) {
              private int band = -1;
              private long key;
              private String first;

              @Override
              Row next(Row r) {
                int b = r.getInt(0);
                long k = r.getLong(1);
                String id = r.getString(2);
                if (b != band || k != key || first == null) {
                  band = b;
                  key = k;
                  first = id;
                  return null;
                }
                return RowFactory.create(first, id);
              }
            };
    return bandKeys
        .select("band", "key", "id")
        .repartition(col("band"), col("key"))
        .sortWithinPartitions("band", "key", "id")
        .mapPartitions(link, Encoders.row(LINKS))
        .distinct();
  }

  /**
   * {@code id}, {@code kept}, {@code similarity} ({@link Survivors#REMOVED}) of every document
   * removed. {@code collapsed} as {@link NearDuplicateSearch#collapse} gives it; {@code groups}
   * {@code id}, {@code cluster} for the representatives that share a bucket with another;
   * {@code lengths} {@code id}, {@code length}, read with {@link Survivors.Keep#LONGEST} only.
   * {@code compared} counts the signatures compared.
   */
  static Dataset<Row> removed(
      Dataset<Row> collapsed,
      Dataset<Row> groups,
      Dataset<Row> lengths,
      Survivors.Keep keep,
      Banding banding,
      double threshold,
      LongAccumulator compared) {
    MapPartitionsFunction<Row, Row> clean =
        rows -> new Cleaner(rows, banding, threshold, compared);
    return inSurvivorOrder(collapsed, groups, lengths, keep)
        .mapPartitions(clean, Encoders.row(Survivors.REMOVED));
  }

  /**
   * {@code group}, {@code id}, {@code representative}, {@code signature} (null for copies of a page
   * that shares no bucket): each group's documents in one partition, together and in survivor
   * order. The arguments as for {@link #removed}.
   */
  static Dataset<Row> inSurvivorOrder(
      Dataset<Row> collapsed, Dataset<Row> groups, Dataset<Row> lengths, Survivors.Keep keep) {
    Dataset<Row> members =
        collapsed.join(
            groups.toDF("representative", "linked"), new String[] {"representative"}, "left");
    // Copies of a page that shares no bucket are a group of their own, and need no signature:
    // nothing is compared with them.
    Column group = coalesce(col("linked"), col("representative"));
    Column signature = when(col("linked").isNotNull(), col("signature"));
    List<Column> order = new ArrayList<>(List.of(col("group")));
    if (keep == Survivors.Keep.LONGEST) {
      members = members.join(lengths, "id");
      order.add(col("length").desc());
    }
    order.add(col("id"));
    return members
        .select(group.as("group"), col("id"), col("representative"), signature.as("signature"))
        .repartition(col("group"))
        .sortWithinPartitions(order.toArray(Column[]::new));
  }

  /**
   * The rule over a stream of ({@code group}, {@code id}, {@code representative}, {@code
   * signature}) rows, each group's rows together and in survivor order.
   */
  private static final class Cleaner extends Lookahead {
    private final Banding banding;
    private final double threshold;
    private final LongAccumulator compared;
    private String group;
    // For each group of copies (by representative), the one of its documents kept.
    private final Map<String, String> keptFor = new HashMap<>();
    private final List<Map<Long, List<Kept>>> buckets = new ArrayList<>();
    private int rank;
    private int visit;

    Cleaner(Iterator<Row> rows, Banding banding, double threshold, LongAccumulator compared) {
      super(rows);
      this.banding = banding;
      this.threshold = threshold;
      this.compared = compared;
      for (int band = 0; band < banding.bands(); band++) {
        buckets.add(new HashMap<>());
      }
    }

    @Override
    Row next(Row r) {
      if (!r.getString(0).equals(group)) {
        group = r.getString(0);
        keptFor.clear();
        buckets.forEach(Map::clear);
      }
      String id = r.getString(1);
      String copies = r.getString(2);
      int at = rank++;
      String kept = keptFor.get(copies);
      if (kept != null) {
        return RowFactory.create(id, kept, 1.0);
      }
      if (r.isNullAt(3)) {
        keptFor.put(copies, id);
        return null;
      }
      long[] slots = ExecutorSide.decode((byte[]) r.get(3));
      long[] keys = banding.bandKeys(slots);
      // A kept document met in several buckets is compared once.
      visit++;
      Kept best = null;
      double bestSimilarity = 0;
      long comparisons = 0;
      for (int band = 0; band < keys.length; band++) {
        for (Kept k : buckets.get(band).getOrDefault(keys[band], List.of())) {
          if (k.visit == visit) {
            continue;
          }
          k.visit = visit;
          comparisons++;
          double s = VornText.similarity(slots, k.slots);
          boolean better =
              best == null || s > bestSimilarity || (s == bestSimilarity && k.rank < best.rank);
          if (s >= threshold && better) {
            best = k;
            bestSimilarity = s;
          }
        }
      }
      compared.add(comparisons);
      if (best != null) {
        return RowFactory.create(id, best.id, bestSimilarity);
      }
      keptFor.put(copies, id);
      Kept k = new Kept(id, at, slots);
      for (int band = 0; band < keys.length; band++) {
        buckets.get(band).computeIfAbsent(keys[band], x -> new ArrayList<>(1)).add(k);
      }
      return null;
    }
  }

  /** A document kept, as the ones after it are compared with it. */
  private static final class Kept {
    final String id;
    final int rank;
    final long[] slots;
    int visit;

    Kept(String id, int rank, long[] slots) {
      this.id = id;
      this.rank = rank;
      this.slots = slots;
    }
  }

  /** Rows mapped to at most one row each, lazily, so a partition never sits in memory. */
  private abstract static class Lookahead implements Iterator<Row> {
    private final Iterator<Row> rows;
    private Row ahead;

    Lookahead(Iterator<Row> rows) {
      this.rows = rows;
    }

    /** What {@code row} gives, or null for nothing. */
    abstract Row next(Row row);

    @Override
    public boolean hasNext() {
      while (ahead == null && rows.hasNext()) {
        ahead = next(rows.next());
      }
      return ahead != null;
    }

    @Override
    public Row next() {
      if (!hasNext()) {
        throw new NoSuchElementException();
      }
      Row out = ahead;
      ahead = null;
      return out;
    }
  }
}
