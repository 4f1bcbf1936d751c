package hash.vorn.text.spark;

import hash.vorn.text.Fingerprint;
import hash.vorn.text.VornText;
import java.util.Arrays;

/**
 * The set of shingles a signature samples, for the exact Jaccard similarity: the FNV-1a 64 hashes
 * of every window of three consecutive words (of all words, when a text has fewer), sorted and
 * without repeats. The words are those the library hashed: it splits the canonical form of the
 * blob's canonical text, so that form is taken once more here.
 */
final class ShingleSet {
  private static final int WINDOW = 3;
  private static final long FNV_OFFSET = 0xcbf29ce484222325L;
  private static final long FNV_PRIME = 0x100000001b3L;

  private ShingleSet() {}

  /** The sorted shingle hashes of a UTF-8 text, 8 bytes each (little-endian); null if refused. */
  static byte[] of(byte[] text) {
    Fingerprint once;
    try {
      once = VornText.fingerprint(text);
    } catch (RuntimeException e) {
      return null;
    }
    byte[] canonical = VornText.fingerprint(once.canonicalTextUtf8()).canonicalTextUtf8();
    int[][] words = words(canonical);
    int n = words.length;
    if (n == 0) {
      return ExecutorSide.encode(new long[0]);
    }
    int k = Math.min(n, WINDOW);
    long[] hashes = new long[n - k + 1];
    for (int j = 0; j + k <= n; j++) {
      long h = FNV_OFFSET;
      for (int w = j; w < j + k; w++) {
        if (w > j) {
          h = (h ^ 0x20) * FNV_PRIME;
        }
        for (int i = words[w][0]; i < words[w][1]; i++) {
          h = (h ^ (canonical[i] & 0xff)) * FNV_PRIME;
        }
      }
      hashes[j] = h;
    }
    long[] sorted = Arrays.stream(hashes).sorted().distinct().toArray();
    return ExecutorSide.encode(sorted);
  }

  /** |A ∩ B| / |A ∪ B| of two sets from {@link #of}, which sorted them as signed values. */
  static double jaccard(byte[] a, byte[] b) {
    long[] x = ExecutorSide.decode(a);
    long[] y = ExecutorSide.decode(b);
    int i = 0;
    int j = 0;
    long common = 0;
    while (i < x.length && j < y.length) {
      if (x[i] == y[j]) {
        common++;
        i++;
        j++;
      } else if (x[i] < y[j]) {
        i++;
      } else {
        j++;
      }
    }
    long union = x.length + y.length - common;
    return union == 0 ? 0.0 : (double) common / union;
  }

  /** Start and end byte offsets of each maximal run of non-white-space characters. */
  private static int[][] words(byte[] utf8) {
    java.util.List<int[]> out = new java.util.ArrayList<>();
    int start = -1;
    int i = 0;
    while (i < utf8.length) {
      int b = utf8[i] & 0xff;
      int length = b < 0x80 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : 4;
      int cp = codePoint(utf8, i, length);
      if (isWhiteSpace(cp)) {
        if (start >= 0) {
          out.add(new int[] {start, i});
          start = -1;
        }
      } else if (start < 0) {
        start = i;
      }
      i += length;
    }
    if (start >= 0) {
      out.add(new int[] {start, utf8.length});
    }
    return out.toArray(new int[0][]);
  }

  private static int codePoint(byte[] s, int i, int length) {
    if (length == 1) {
      return s[i];
    }
    int cp = s[i] & (0xff >> (length + 1));
    for (int k = 1; k < length; k++) {
      cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    return cp;
  }

  /** The 25 code points of the Unicode White_Space property. */
  static boolean isWhiteSpace(int cp) {
    return (cp >= 0x09 && cp <= 0x0d)
        || cp == 0x20
        || cp == 0x85
        || cp == 0xa0
        || cp == 0x1680
        || (cp >= 0x2000 && cp <= 0x200a)
        || cp == 0x2028
        || cp == 0x2029
        || cp == 0x202f
        || cp == 0x205f
        || cp == 0x3000;
  }
}
