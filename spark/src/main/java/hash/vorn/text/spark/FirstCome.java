package hash.vorn.text.spark;

import java.util.ArrayList;
import java.util.HashMap;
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
 * document duplicates the most similar earlier new document it was paired with (the first among
 * equally similar ones), and is new when there is none: {@link CleaningRule} in id order. This is
 * how the command line's index dedups a collection against itself, one document after the other;
 * the answer depends on the order, so it is worked out per connected component of the pairs, where
 * the order can matter, rather than for the whole graph at once.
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

  private FirstCome() {}

  /**
   * The status of every document named in {@code pairs} (confirmed pairs of representatives) or
   * {@code copies} (each copy mapped to its representative, the smallest id holding its
   * signature): in id order, this is the cleaning rule's answer.
   */
  static List<Row> resolve(List<CleaningRule.Pair> pairs, Map<String, String> copies) {
    List<CleaningRule.Pair> all = new ArrayList<>(pairs);
    copies.forEach(
        (copy, representative) -> all.add(new CleaningRule.Pair(representative, copy, 1.0, true)));
    Map<String, CleaningRule.Removal> removed = new HashMap<>();
    for (CleaningRule.Removal r : CleaningRule.removals(all, null)) {
      removed.put(r.id(), r);
    }
    Set<String> members = new TreeSet<>(DriverClusters.UTF8_ORDER);
    for (CleaningRule.Pair p : all) {
      members.add(p.a());
      members.add(p.b());
    }
    List<Row> out = new ArrayList<>(members.size());
    for (String id : members) {
      CleaningRule.Removal r = removed.get(id);
      out.add(r == null ? fresh(id) : duplicate(id, r.kept(), r.similarity()));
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
