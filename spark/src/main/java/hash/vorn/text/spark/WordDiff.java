package hash.vorn.text.spark;

import hash.vorn.text.MalformedUtf8Exception;
import hash.vorn.text.VornText;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * Word-level differences between two texts, as a reader compares them: the words (runs between
 * white space) in common, found as a longest common subsequence, and those only one text has.
 * Words are compared in their canonical form (the one the fingerprints hash, as the library gives
 * it), so a change of case or of Unicode normalization is no difference. The cost is the product
 * of the two word counts: callers cut the texts first.
 */
final class WordDiff {
  /** A word of a text: its bytes from {@code from} to {@code to}, and whether the other lacks it. */
  record Word(int from, int to, boolean changed) {}

  // Canonical forms of words already seen, shared between diffs.
  private final Map<ByteBuffer, ByteBuffer> canonical = new HashMap<>();

  /** The words of {@code a} and of {@code b}, those not in common marked. */
  List<List<Word>> diff(byte[] a, byte[] b) {
    List<int[]> wa = split(a);
    List<int[]> wb = split(b);
    int n = wa.size();
    int m = wb.size();
    ByteBuffer[] ka = new ByteBuffer[n];
    ByteBuffer[] kb = new ByteBuffer[m];
    for (int i = 0; i < n; i++) {
      ka[i] = canonical(a, wa.get(i));
    }
    for (int j = 0; j < m; j++) {
      kb[j] = canonical(b, wb.get(j));
    }
    // lcs[i][j]: the longest common subsequence of a's words from i and b's from j.
    int[] lcs = new int[(n + 1) * (m + 1)];
    for (int i = n - 1; i >= 0; i--) {
      for (int j = m - 1; j >= 0; j--) {
        lcs[i * (m + 1) + j] =
            ka[i].equals(kb[j])
                ? lcs[(i + 1) * (m + 1) + j + 1] + 1
                : Math.max(lcs[(i + 1) * (m + 1) + j], lcs[i * (m + 1) + j + 1]);
      }
    }
    boolean[] ca = new boolean[n];
    boolean[] cb = new boolean[m];
    int i = 0;
    int j = 0;
    while (i < n && j < m) {
      if (ka[i].equals(kb[j])) {
        i++;
        j++;
      } else if (lcs[(i + 1) * (m + 1) + j] >= lcs[i * (m + 1) + j + 1]) {
        ca[i++] = true;
      } else {
        cb[j++] = true;
      }
    }
    Arrays.fill(ca, i, n, true);
    Arrays.fill(cb, j, m, true);
    return List.of(words(wa, ca), words(wb, cb));
  }

  private static List<Word> words(List<int[]> spans, boolean[] changed) {
    List<Word> out = new ArrayList<>(spans.size());
    for (int k = 0; k < spans.size(); k++) {
      out.add(new Word(spans.get(k)[0], spans.get(k)[1], changed[k]));
    }
    return out;
  }

  private static boolean space(byte c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == 0x0B;
  }

  private static List<int[]> split(byte[] text) {
    List<int[]> words = new ArrayList<>();
    int i = 0;
    while (i < text.length) {
      if (space(text[i])) {
        i++;
        continue;
      }
      int start = i;
      while (i < text.length && !space(text[i])) {
        i++;
      }
      words.add(new int[] {start, i});
    }
    return words;
  }

  private ByteBuffer canonical(byte[] text, int[] span) {
    ByteBuffer word = ByteBuffer.wrap(Arrays.copyOfRange(text, span[0], span[1]));
    return canonical.computeIfAbsent(
        word,
        w -> {
          try {
            byte[] form = VornText.fingerprint(w.array()).canonicalTextUtf8();
            int length = form.length > 0 && form[form.length - 1] == '\n' ? form.length - 1 : form.length;
            return ByteBuffer.wrap(Arrays.copyOf(form, length));
          } catch (MalformedUtf8Exception e) {
            return w; // refused: compared as it is
          }
        });
  }
}
