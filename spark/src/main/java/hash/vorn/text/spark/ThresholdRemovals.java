package hash.vorn.text.spark;

import hash.vorn.text.Banding;
import hash.vorn.text.VornText;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Map;
import org.apache.spark.api.java.function.FlatMapFunction;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;

/**
 * How many documents the cleaning rule would remove at each of several thresholds, over the band
 * buckets this run made: as a run at that threshold with the same bands removes. The rule of
 * {@link GroupCleaning}, one pass per threshold over each group on the executors, each document
 * estimating its similarity to a kept one once for all the passes that look at it; the driver
 * receives one count per threshold from each partition.
 *
 * <p>A threshold that keeps thousands of near duplicates apart has each look at every kept one,
 * which costs more than the run itself: at {@link #ESTIMATES} estimates per compared document a
 * pass stops, and its count is unknown.
 */
final class ThresholdRemovals {
  static final long ESTIMATES = 8;

  private ThresholdRemovals() {}

  /**
   * One count per threshold, -1 where the pass went over its bound. {@code ordered} as {@link
   * GroupCleaning#inSurvivorOrder} gives it; {@code compared} the documents with words.
   */
  static long[] count(Dataset<Row> ordered, List<Double> thresholds, Banding banding, long compared) {
    double[] ts = thresholds.stream().mapToDouble(Double::doubleValue).toArray();
    long budget = ESTIMATES * (compared + 1);
    FlatMapFunction<Iterator<Row>, long[]> passes =
        rows -> List.of(new Passes(ts, banding, budget).run(rows)).iterator();
    long[] total =
        ordered
            .javaRDD()
            .mapPartitions(passes)
            .fold(
                new long[ts.length * 2],
                (a, b) -> {
                  long[] sum = new long[a.length];
                  for (int k = 0; k < a.length; k++) {
                    sum[k] = a[k] < 0 || b[k] < 0 ? -1 : a[k] + b[k];
                  }
                  return sum;
                });
    long[] out = new long[ts.length];
    for (int j = 0; j < ts.length; j++) {
      long estimates = total[ts.length + j];
      out[j] = estimates < 0 || estimates >= budget ? -1 : total[j];
    }
    return out;
  }

  /** The passes over one partition: removals, then estimates (-1: over the bound), per threshold. */
  private static final class Passes {
    private final double[] thresholds;
    private final Banding banding;
    private final long budget;
    private final List<Map<String, String>> keptFor = new ArrayList<>();
    private final List<List<Map<Long, List<Kept>>>> buckets = new ArrayList<>();
    private final long[] removed;
    private final long[] estimates;

    Passes(double[] thresholds, Banding banding, long budget) {
      this.thresholds = thresholds;
      this.banding = banding;
      this.budget = budget;
      removed = new long[thresholds.length];
      estimates = new long[thresholds.length];
      for (int j = 0; j < thresholds.length; j++) {
        keptFor.add(new HashMap<>());
        List<Map<Long, List<Kept>>> bands = new ArrayList<>();
        for (int band = 0; band < banding.bands(); band++) {
          bands.add(new HashMap<>());
        }
        buckets.add(bands);
      }
    }

    long[] run(Iterator<Row> rows) {
      String group = null;
      int rank = 0;
      int visit = 0;
      while (rows.hasNext()) {
        Row r = rows.next();
        if (!r.getString(0).equals(group)) {
          group = r.getString(0);
          keptFor.forEach(Map::clear);
          buckets.forEach(bands -> bands.forEach(Map::clear));
        }
        String id = r.getString(1);
        String copies = r.getString(2);
        int at = rank++;
        long[] slots = r.isNullAt(3) ? null : ExecutorSide.decode((byte[]) r.get(3));
        long[] keys = slots == null ? null : banding.bandKeys(slots);
        visit++;
        Kept mine = null;
        for (int j = 0; j < thresholds.length; j++) {
          if (estimates[j] < 0) {
            continue;
          }
          if (keptFor.get(j).get(copies) != null) {
            removed[j]++;
            continue;
          }
          if (slots == null) {
            keptFor.get(j).put(copies, id);
            continue;
          }
          Kept best = null;
          double bestSimilarity = 0;
          for (int band = 0; band < keys.length && estimates[j] >= 0; band++) {
            for (Kept k : buckets.get(j).get(band).getOrDefault(keys[band], List.of())) {
              if (k.seen[j] == visit) {
                continue;
              }
              k.seen[j] = visit;
              if (++estimates[j] >= budget) {
                estimates[j] = -1;
                break;
              }
              // Estimated once for all the passes.
              if (k.estimatedAt != visit) {
                k.estimatedAt = visit;
                k.estimate = VornText.similarity(slots, k.slots);
              }
              double s = k.estimate;
              boolean better =
                  best == null || s > bestSimilarity || (s == bestSimilarity && k.rank < best.rank);
              if (s >= thresholds[j] && better) {
                best = k;
                bestSimilarity = s;
              }
            }
          }
          if (estimates[j] < 0) {
            continue;
          }
          if (best != null) {
            removed[j]++;
            continue;
          }
          keptFor.get(j).put(copies, id);
          if (mine == null) {
            mine = new Kept(at, slots, thresholds.length);
          }
          for (int band = 0; band < keys.length; band++) {
            buckets.get(j).get(band).computeIfAbsent(keys[band], x -> new ArrayList<>(1)).add(mine);
          }
        }
      }
      long[] out = new long[thresholds.length * 2];
      for (int j = 0; j < thresholds.length; j++) {
        out[j] = estimates[j] < 0 ? -1 : removed[j];
        out[thresholds.length + j] = estimates[j];
      }
      return out;
    }
  }

  /** A document kept by some pass, as the ones after it are compared with it. */
  private static final class Kept {
    final int rank;
    final long[] slots;
    final int[] seen;
    int estimatedAt;
    double estimate;

    Kept(int rank, long[] slots, int passes) {
      this.rank = rank;
      this.slots = slots;
      this.seen = new int[passes];
    }
  }
}
