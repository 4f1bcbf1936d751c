package hash.vorn.text.spark;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.TreeMap;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class CleaningRuleTest {
  /**
   * Pairs as "a b similarity" ("a = b" for a copy b of a), lengths as "id length" (none: keep
   * first), and the removals as "id kept similarity".
   */
  static Stream<Arguments> cases() {
    return Stream.of(
        // a resembles b and b resembles c, but a and c are far apart: both stay.
        Arguments.of("chain", List.of("a b 0.9", "b c 0.9"), List.of(), List.of("b a 0.9")),
        // The middle of a chain comes first: both ends go for it.
        Arguments.of(
            "chain from the middle",
            List.of("a b 0.9", "b c 0.85"),
            List.of("a 1", "b 3", "c 2"),
            List.of("a b 0.9", "c b 0.85")),
        // The most similar kept document, not the first one.
        Arguments.of("most similar", List.of("a c 0.8", "b c 0.9"), List.of(), List.of("c b 0.9")),
        // Equally similar: the kept one that came first in survivor order.
        Arguments.of("tie", List.of("a c 0.85", "b c 0.85"), List.of(), List.of("c a 0.85")),
        Arguments.of(
            "tie, longest",
            List.of("a c 0.85", "b c 0.85"),
            List.of("a 5", "b 7", "c 1"),
            List.of("c b 0.85")),
        // Equally long: by id.
        Arguments.of(
            "equal lengths", List.of("b a 0.8"), List.of("a 4", "b 4"), List.of("b a 0.8")),
        // Copies go for the first of them to stay, at similarity 1.
        Arguments.of(
            "copies",
            List.of("a = b", "a = c", "a x 0.9"),
            List.of(),
            List.of("b a 1.0", "c a 1.0", "x a 0.9")),
        // A copy that comes first stays for its group, with its representative's pairs.
        Arguments.of(
            "a copy first",
            List.of("b = d", "b c 0.9"),
            List.of("b 3", "c 5", "d 10"),
            List.of("b d 1.0", "c d 0.9")),
        // A group whose first member goes: the others go too, each for the most similar document
        // kept by then (c, kept after b went, takes d).
        Arguments.of(
            "a group going",
            List.of("b = d", "a b 0.8", "b c 0.9", "c x 0.7"),
            List.of(),
            List.of("b a 0.8", "d c 0.9", "x c 0.7")),
        // Without the copy marks (exact confirmation), copies are documents like any other.
        Arguments.of(
            "no grouping",
            List.of("a b 1.0", "b c 1.0"),
            List.of(),
            List.of("b a 1.0")));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("cases")
  void removesForTheMostSimilarKeptDocument(
      String name, List<String> pairs, List<String> lengths, List<String> expected) {
    List<CleaningRule.Pair> input = new ArrayList<>();
    for (String p : pairs) {
      String[] f = p.split(" ");
      boolean copy = f[1].equals("=");
      input.add(
          copy
              ? new CleaningRule.Pair(f[0], f[2], 1.0, true)
              : new CleaningRule.Pair(f[0], f[1], Double.parseDouble(f[2]), false));
    }
    Map<String, Long> length = null;
    if (!lengths.isEmpty()) {
      length = new HashMap<>();
      for (String l : lengths) {
        String[] f = l.split(" ");
        length.put(f[0], Long.parseLong(f[1]));
      }
    }
    List<String> actual =
        CleaningRule.removals(input, length).stream()
            .map(r -> r.id() + " " + r.kept() + " " + r.similarity())
            .toList();
    assertEquals(expected, actual);
  }

  /**
   * Random graphs with ties in similarity and length, against the rule as stated, with every
   * document compared to every other one.
   */
  @Test
  void agreesWithThePlainRuleOnRandomGraphs() {
    Random random = new Random(20240611L);
    for (int round = 0; round < 3000; round++) {
      int n = 1 + random.nextInt(12);
      boolean grouped = random.nextBoolean();
      boolean longest = random.nextBoolean();
      // Ids whose Java order is their UTF-8 order too; shuffled, so index order means nothing.
      String[] id = new String[n];
      for (int i = 0; i < n; i++) {
        id[i] = "d" + (char) ('a' + i);
      }
      int[] group = new int[n];
      for (int i = 0; i < n; i++) {
        // A group is named by its smallest id.
        group[i] = grouped && i > 0 && random.nextInt(3) == 0 ? group[random.nextInt(i)] : i;
      }
      double[][] similarity = new double[n][n];
      for (double[] row : similarity) {
        Arrays.fill(row, Double.NaN);
      }
      List<CleaningRule.Pair> pairs = new ArrayList<>();
      for (int i = 0; i < n; i++) {
        if (group[i] != i) {
          pairs.add(new CleaningRule.Pair(id[group[i]], id[i], 1.0, true));
        }
        for (int j = i + 1; j < n; j++) {
          if (group[i] == i && group[j] == j && random.nextInt(3) == 0) {
            double s = 0.5 + random.nextInt(4) / 8.0;
            similarity[i][j] = similarity[j][i] = s;
            pairs.add(
                random.nextBoolean()
                    ? new CleaningRule.Pair(id[i], id[j], s, false)
                    : new CleaningRule.Pair(id[j], id[i], s, false));
          }
        }
      }
      long[] length = new long[n];
      Map<String, Long> lengths = longest ? new HashMap<>() : null;
      for (int i = 0; i < n; i++) {
        length[i] = random.nextInt(3);
        if (longest) {
          lengths.put(id[i], length[i]);
        }
      }
      Map<String, String> expected = plainRule(id, group, similarity, longest ? length : null);
      Map<String, String> actual = new TreeMap<>();
      for (CleaningRule.Removal r : CleaningRule.removals(pairs, lengths)) {
        actual.put(r.id(), r.kept() + " " + r.similarity());
        assertTrue(r.similarity() >= 0.5, r.toString());
      }
      assertEquals(expected, actual, "round " + round + ": " + pairs + " " + lengths);
    }
  }

  /**
   * The rule as stated: documents in survivor order; a document whose group already has a kept
   * member goes for it at 1; else it goes for the kept document it is most similar to, through
   * the groups' representatives (ties: the kept one first in survivor order), or stays.
   */
  private static Map<String, String> plainRule(
      String[] id, int[] group, double[][] similarity, long[] length) {
    int n = id.length;
    Integer[] order = new Integer[n];
    for (int i = 0; i < n; i++) {
      order[i] = i;
    }
    if (length != null) {
      Arrays.sort(
          order, (x, y) -> length[x] != length[y] ? Long.compare(length[y], length[x]) : x - y);
    }
    boolean[] kept = new boolean[n];
    Map<String, String> removed = new TreeMap<>();
    for (int at = 0; at < n; at++) {
      int d = order[at];
      String verdict = null;
      for (int before = 0; before < at && verdict == null; before++) {
        int k = order[before];
        if (kept[k] && group[k] == group[d]) {
          verdict = id[k] + " 1.0";
        }
      }
      if (verdict == null) {
        double best = Double.NaN;
        for (int before = 0; before < at; before++) {
          int k = order[before];
          double s = similarity[group[d]][group[k]];
          if (kept[k] && !Double.isNaN(s) && (Double.isNaN(best) || s > best)) {
            best = s;
            verdict = id[k] + " " + s;
          }
        }
      }
      if (verdict == null) {
        kept[d] = true;
      } else {
        removed.put(id[d], verdict);
      }
    }
    return removed;
  }
}
