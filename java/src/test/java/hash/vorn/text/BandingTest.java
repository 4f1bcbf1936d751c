package hash.vorn.text;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.ObjectInputStream;
import java.io.ObjectOutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class BandingTest {
  /** Slot i holds i times the golden-ratio constant: every byte position varies. */
  private static long[] ramp() {
    long[] signature = new long[Banding.SIGNATURE_LEN];
    for (int i = 0; i < signature.length; i++) {
      signature[i] = i * 0x9E3779B97F4A7C15L;
    }
    return signature;
  }

  /** The key straight from its definition: FNV-1a 64 over the bytes, laid out in a buffer. */
  private static long keyFromBytes(long[] signature, int band, int rows) {
    ByteBuffer bytes = ByteBuffer.allocate(4 + 8 * rows).order(ByteOrder.LITTLE_ENDIAN);
    bytes.putInt(band);
    for (int k = 0; k < rows; k++) {
      bytes.putLong(signature[band * rows + k]);
    }
    long h = 0xcbf29ce484222325L;
    for (byte b : bytes.array()) {
      h ^= b & 0xFF;
      h *= 0x100000001b3L;
    }
    return h;
  }

  /** The lines of the shared vector table whose first word is {@code kind}, split into words. */
  private static Stream<String[]> vectors(String kind) throws IOException {
    Path table = Path.of(System.getProperty("vorn.banding.vectors"));
    return Files.readAllLines(table).stream()
        .filter(line -> !line.isBlank() && !line.startsWith("#"))
        .map(line -> line.trim().split("\\s+"))
        .filter(words -> words[0].equals(kind))
        .toList()
        .stream();
  }

  // The table of docs/banding.md, shared with the command line's and Python's tests.
  static Stream<Arguments> choices() throws IOException {
    return vectors("choice")
        .map(w -> Arguments.of(Double.parseDouble(w[1]), Integer.parseInt(w[2]), Integer.parseInt(w[3])));
  }

  @ParameterizedTest(name = "threshold {0} gives {1} x {2}")
  @MethodSource("choices")
  void choosesBandsAndRowsForThreshold(double threshold, int bands, int rows) {
    Banding banding = Banding.forThreshold(threshold);
    assertEquals(Banding.of(bands, rows), banding);
    assertEquals(bands, banding.bands());
    assertEquals(rows, banding.rows());
  }

  @Test
  void bandKeysMatchTheSharedVectors() throws IOException {
    long[] ones = new long[Banding.SIGNATURE_LEN];
    Arrays.fill(ones, -1L); // the signature of a text without words
    List<String[]> keys = vectors("key").toList();
    assertNotEquals(0, keys.size(), "the shared table holds band keys");
    for (String[] w : keys) {
      Banding banding = Banding.of(Integer.parseInt(w[1]), Integer.parseInt(w[2]));
      long[] signature =
          switch (w[3]) {
            case "ramp" -> ramp();
            case "empty" -> ones;
            default -> throw new IllegalArgumentException("unknown signature " + w[3]);
          };
      long expected = Long.parseUnsignedLong(w[5].substring(2), 16);
      assertEquals(expected, banding.bandKey(signature, Integer.parseInt(w[4])), String.join(" ", w));
    }
  }

  @Test
  void bandKeysMatchTheDefinition() {
    long[] ramp = ramp();
    for (Banding banding : new Banding[] {Banding.of(14, 9), Banding.of(5, 25), Banding.of(3, 1)}) {
      long[] keys = banding.bandKeys(ramp);
      assertEquals(banding.bands(), keys.length);
      for (int band = 0; band < keys.length; band++) {
        assertEquals(
            keyFromBytes(ramp, band, banding.rows()), keys[band], banding + " band " + band);
        assertEquals(keys[band], banding.bandKey(ramp, band));
      }
    }
  }

  @Test
  void aBandKeyDependsOnlyOnItsOwnSlotsAndIndex() {
    Banding banding = Banding.of(14, 9);
    long[] changed = ramp();
    changed[9 * 3 + 4] ^= 1L << 63; // a slot of band 3
    changed[127] = 42; // beyond the last band: slots 126 and 127 are unused
    long[] before = banding.bandKeys(ramp());
    long[] after = banding.bandKeys(changed);
    for (int band = 0; band < banding.bands(); band++) {
      if (band == 3) {
        assertNotEquals(before[band], after[band]);
      } else {
        assertEquals(before[band], after[band], "band " + band);
      }
    }
    // Equal slots in different bands still give different keys.
    long[] flat = new long[Banding.SIGNATURE_LEN];
    long[] keys = banding.bandKeys(flat);
    assertEquals(keys.length, Arrays.stream(keys).distinct().count());
  }

  @Test
  void collisionProbabilityFollowsTheSCurve() {
    Banding banding = Banding.of(14, 9);
    assertEquals(0.0, banding.collisionProbability(0.0));
    assertEquals(1.0, banding.collisionProbability(1.0));
    double s = 0.8;
    assertEquals(1 - Math.pow(1 - Math.pow(s, 9), 14), banding.collisionProbability(s), 1e-12);
  }

  @Test
  void rejectsImpossibleArguments() {
    for (int[] br : new int[][] {{0, 1}, {1, 0}, {-1, 5}, {129, 1}, {2, 65}, {65536, 65536}}) {
      assertThrows(
          IllegalArgumentException.class, () -> Banding.of(br[0], br[1]), Arrays.toString(br));
    }
    for (double t : new double[] {-0.01, 1.01, Double.NaN, Double.POSITIVE_INFINITY}) {
      assertThrows(IllegalArgumentException.class, () -> Banding.forThreshold(t), "threshold " + t);
    }
    Banding banding = Banding.of(14, 9);
    assertThrows(IllegalArgumentException.class, () -> banding.bandKey(ramp(), 14));
    assertThrows(IllegalArgumentException.class, () -> banding.bandKey(ramp(), -1));
    assertThrows(IllegalArgumentException.class, () -> banding.bandKeys(new long[125]));
  }

  @Test
  void survivesSerialization() throws IOException, ClassNotFoundException {
    Banding banding = Banding.forThreshold(0.8);
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    try (ObjectOutputStream out = new ObjectOutputStream(bytes)) {
      out.writeObject(banding);
    }
    try (ObjectInputStream in =
        new ObjectInputStream(new ByteArrayInputStream(bytes.toByteArray()))) {
      Banding copy = (Banding) in.readObject();
      assertEquals(banding, copy);
      assertArrayEquals(banding.bandKeys(ramp()), copy.bandKeys(ramp()));
    }
  }
}
