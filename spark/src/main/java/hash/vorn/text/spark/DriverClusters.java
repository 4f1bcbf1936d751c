package hash.vorn.text.spark;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;

/**
 * The clusters of a pair graph small enough for the driver, and the rows the job writes about
 * them, in the order it writes them. A union-find takes milliseconds where each round of the
 * distributed search costs seconds, and the outputs then need no shuffle or sort on the cluster.
 */
final class DriverClusters {
  static final StructType PAIRS =
      new StructType()
          .add("a", DataTypes.StringType)
          .add("b", DataTypes.StringType)
          .add("similarity", DataTypes.DoubleType, false)
          .add("cluster", DataTypes.StringType);
  static final StructType CLUSTERS =
      new StructType()
          .add("cluster", DataTypes.StringType)
          .add("size", DataTypes.LongType, false)
          .add("documents", DataTypes.createArrayType(DataTypes.StringType));

  /** Spark's order of strings: by their UTF-8 bytes, which is the order of their code points. */
  static final Comparator<String> UTF8_ORDER =
      (a, b) -> {
        int i = 0;
        int j = 0;
        while (i < a.length() && j < b.length()) {
          int ca = a.codePointAt(i);
          int cb = b.codePointAt(j);
          if (ca != cb) {
            return Integer.compare(ca, cb);
          }
          i += Character.charCount(ca);
          j += Character.charCount(cb);
        }
        return Integer.compare(a.length() - i, b.length() - j);
      };

  private final Map<String, String> clusterOf;

  private DriverClusters(Map<String, String> clusterOf) {
    this.clusterOf = clusterOf;
  }

  /** Joins up {@code pairs} ({@code a}, {@code b}, ...). */
  static DriverClusters of(List<Row> pairs) {
    Map<String, String> parent = new HashMap<>();
    for (Row pair : pairs) {
      String a = root(parent, pair.getString(0));
      String b = root(parent, pair.getString(1));
      // The smaller root wins, so each root is its component's smallest id.
      int order = UTF8_ORDER.compare(a, b);
      if (order < 0) {
        parent.put(b, a);
      } else if (order > 0) {
        parent.put(a, b);
      }
    }
    Map<String, String> clusterOf = new HashMap<>(parent.size());
    for (String id : parent.keySet()) {
      clusterOf.put(id, root(parent, id));
    }
    return new DriverClusters(clusterOf);
  }

  private static String root(Map<String, String> parent, String id) {
    String root = id;
    for (String up; (up = parent.get(root)) != null && !up.equals(root); ) {
      root = up;
    }
    parent.putIfAbsent(id, id);
    // Path compression keeps later look-ups short.
    for (String at = id; !at.equals(root); ) {
      String up = parent.get(at);
      parent.put(at, root);
      at = up;
    }
    return root;
  }

  /** {@code id}, {@code cluster} for every document in a pair. */
  List<Row> labels() {
    List<Row> rows = new ArrayList<>(clusterOf.size());
    clusterOf.forEach((id, cluster) -> rows.add(RowFactory.create(id, cluster)));
    return rows;
  }

  /** The ids in a cluster. */
  List<String> members() {
    return new ArrayList<>(clusterOf.keySet());
  }

  /** The pairs with their cluster, by {@code a} then {@code b}. */
  List<Row> pairs(List<Row> pairs) {
    List<Row> rows = new ArrayList<>(pairs.size());
    for (Row p : pairs) {
      rows.add(RowFactory.create(p.get(0), p.get(1), p.get(2), clusterOf.get(p.getString(0))));
    }
    rows.sort(
        Comparator.comparing((Row r) -> r.getString(0), UTF8_ORDER)
            .thenComparing(r -> r.getString(1), UTF8_ORDER));
    return rows;
  }

  /** {@code cluster}, {@code size}, {@code documents} (sorted), by cluster. */
  List<Row> clusters() {
    Map<String, List<String>> members = new TreeMap<>(UTF8_ORDER);
    clusterOf.forEach(
        (id, cluster) -> members.computeIfAbsent(cluster, k -> new ArrayList<>()).add(id));
    List<Row> rows = new ArrayList<>(members.size());
    members.forEach(
        (cluster, ids) -> {
          ids.sort(UTF8_ORDER);
          rows.add(RowFactory.create(cluster, (long) ids.size(), ids.toArray(String[]::new)));
        });
    return rows;
  }
}
