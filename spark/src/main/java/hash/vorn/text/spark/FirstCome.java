package hash.vorn.text.spark;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;

/**
 * Which of a run's documents are new when each meets only the new ones before it, in id order: a
 * document duplicates the most similar earlier new document it was paired with (the smallest id
 * among equally similar ones), and is new when there is none. This is how the command line's
 * index dedups a collection against itself, one document after the other; the answer depends on
 * the order, so it is worked out per connected component of the pairs, where the order can
 * matter, rather than for the whole graph at once.
 */
final class FirstCome {
  /** {@code id}, {@code status}, {@code of}, {@code similarity}, {@code indexed}. */
  static final StructType STATUS =
      new StructType()
          .add("id", DataTypes.StringType, false)
          .add("status", DataTypes.StringType, false)
          .add("of", DataTypes.StringType)
          .add("similarity", DataTypes.DoubleType)
          .add("indexed", DataTypes.BooleanType);

  private static final Comparator<String> UTF8_ORDER = DriverClusters.UTF8_ORDER;

  private FirstCome() {}

  /** A confirmed pair of representatives. */
  record Pair(String a, String b, double similarity) {}

  /**
   * The status of every document named in {@code pairs} (between representatives) or {@code
   * copies} (each copy mapped to its representative, the smallest id holding its signature).
   */
  static List<Row> resolve(List<Pair> pairs, Map<String, String> copies) {
    Map<String, List<Pair>> around = new HashMap<>();
    Set<String> members = new TreeSet<>(UTF8_ORDER);
    for (Pair p : pairs) {
      around.computeIfAbsent(p.a(), k -> new ArrayList<>()).add(p);
      around.computeIfAbsent(p.b(), k -> new ArrayList<>()).add(p);
      members.add(p.a());
      members.add(p.b());
    }
    members.addAll(copies.keySet());
    members.addAll(copies.values());
    Set<String> kept = new HashSet<>();
    List<Row> out = new ArrayList<>(members.size());
    for (String id : members) {
      String representative = copies.getOrDefault(id, id);
      // A copy sees what its representative saw, and the representative too when it was kept:
      // documents with one signature share every band and pair.
      if (kept.contains(representative)) {
        out.add(duplicate(id, representative, 1.0));
        continue;
      }
      String best = null;
      double bestSimilarity = 0;
      for (Pair p : around.getOrDefault(representative, List.of())) {
        String other = p.a().equals(representative) ? p.b() : p.a();
        if (kept.contains(other)
            && (best == null
                || p.similarity() > bestSimilarity
                || (p.similarity() == bestSimilarity && UTF8_ORDER.compare(other, best) < 0))) {
          best = other;
          bestSimilarity = p.similarity();
        }
      }
      if (best != null) {
        out.add(duplicate(id, best, bestSimilarity));
      } else {
        kept.add(id);
        out.add(fresh(id));
      }
    }
    return out;
  }

  static Row fresh(String id) {
    return RowFactory.create(id, "new", null, null, null);
  }

  private static Row duplicate(String id, String of, double similarity) {
    return RowFactory.create(id, "duplicate", of, similarity, false);
  }
}
