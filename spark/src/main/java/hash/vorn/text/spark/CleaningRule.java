package hash.vorn.text.spark;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;

/**
 * Which documents of a pair graph a cleaning run removes, and for which kept document. The
 * documents are taken in survivor order, and each one is removed for the most similar document
 * already kept that it is confirmed against (ties to the kept one that came first), or else kept.
 * A removal therefore always names a kept document it resembles at or above the threshold, however
 * the components of the graph chain: a–b and b–c confirmed with a–c far apart keep a and c.
 *
 * <p>Copies (documents with one signature) stay or go together: the first of them to come in
 * survivor order decides, and if it stays the others go for it at similarity 1. Their confirmed
 * pairs are those of their representative, the smallest id among them.
 *
 * <p>The rule only looks along confirmed pairs, so it may run over the whole graph on the driver or
 * over each connected component on its own: the answers are the same.
 */
final class CleaningRule {
  /**
   * A confirmed pair. With {@code copy}, {@code b} holds the same signature as {@code a}, its
   * representative: the pair joins the two into one group instead of counting as a confirmation.
   */
  record Pair(String a, String b, double similarity, boolean copy) {}

  /** {@code id} goes, for {@code kept}, to which it has {@code similarity}. */
  record Removal(String id, String kept, double similarity) {}

  private CleaningRule() {}

  /**
   * The removals among the documents of {@code pairs}, by id. {@code lengths} (each document's
   * text length) puts the longest texts first in survivor order; without it, or among equal
   * lengths, ids go in Spark's order of strings.
   */
  static List<Removal> removals(Iterable<Pair> pairs, Map<String, Long> lengths) {
    Map<String, String> representative = new HashMap<>();
    Set<String> ids = new LinkedHashSet<>();
    for (Pair p : pairs) {
      ids.add(p.a());
      ids.add(p.b());
      if (p.copy()) {
        representative.put(p.b(), p.a());
      }
    }
    // Each group's confirmed neighbours, both ways; pairs inside a group confirm nothing.
    Map<String, List<Neighbour>> near = new HashMap<>();
    for (Pair p : pairs) {
      String a = representative.getOrDefault(p.a(), p.a());
      String b = representative.getOrDefault(p.b(), p.b());
      if (p.copy() || a.equals(b)) {
        continue;
      }
      near.computeIfAbsent(a, k -> new ArrayList<>()).add(new Neighbour(b, p.similarity()));
      near.computeIfAbsent(b, k -> new ArrayList<>()).add(new Neighbour(a, p.similarity()));
    }

    List<String> order = new ArrayList<>(ids);
    order.sort(survivorOrder(lengths));
    Map<String, Integer> rank = new HashMap<>(order.size() * 2);
    for (int r = 0; r < order.size(); r++) {
      rank.put(order.get(r), r);
    }
    // The document kept for each group, once one is.
    Map<String, String> keptFor = new HashMap<>();
    List<Removal> out = new ArrayList<>();
    for (String d : order) {
      String group = representative.getOrDefault(d, d);
      String kept = keptFor.get(group);
      if (kept != null) {
        out.add(new Removal(d, kept, 1.0));
        continue;
      }
      String best = null;
      double bestSimilarity = 0;
      for (Neighbour n : near.getOrDefault(group, List.of())) {
        String k = keptFor.get(n.group());
        if (k != null
            && (best == null
                || n.similarity() > bestSimilarity
                || (n.similarity() == bestSimilarity && rank.get(k) < rank.get(best)))) {
          best = k;
          bestSimilarity = n.similarity();
        }
      }
      if (best != null) {
        out.add(new Removal(d, best, bestSimilarity));
      } else {
        keptFor.put(group, d);
      }
    }
    out.sort(Comparator.comparing(Removal::id, DriverClusters.UTF8_ORDER));
    return out;
  }

  /** Longest text first when {@code lengths} is given, then by id. */
  private static Comparator<String> survivorOrder(Map<String, Long> lengths) {
    if (lengths == null) {
      return DriverClusters.UTF8_ORDER;
    }
    Comparator<String> longest =
        Comparator.comparingLong(
            id -> {
              Long length = lengths.get(id);
              if (length == null) {
                throw new IllegalStateException("no text length for " + id);
              }
              return -length;
            });
    return longest.thenComparing(DriverClusters.UTF8_ORDER);
  }

  private record Neighbour(String group, double similarity) {}
}
