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
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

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

  // The table of docs/banding.md, worked out independently of this class and
  // of the command-line tool.
  @ParameterizedTest(name = "threshold {0} gives {1} x {2}")
  @CsvSource({
    "0.0, 128, 1",
    "0.05, 75, 1",
    "0.1, 36, 1",
    "0.2, 64, 2",
    "0.3, 32, 2",
    "0.4, 42, 3",
    "0.5, 32, 4",
    "0.6, 25, 5",
    "0.7, 20, 6",
    "0.75, 16, 8",
    "0.8, 14, 9",
    "0.85, 11, 11",
    "0.9, 8, 16",
    "0.95, 5, 25",
    "1.0, 1, 128",
  })
  void choosesBandsAndRowsForThreshold(double threshold, int bands, int rows) {
    Banding banding = Banding.forThreshold(threshold);
    assertEquals(Banding.of(bands, rows), banding);
    assertEquals(bands, banding.bands());
    assertEquals(rows, banding.rows());
  }

  @Test
  void bandKeysMatchTheDefinition() {
    long[] ones = new long[Banding.SIGNATURE_LEN];
    Arrays.fill(ones, -1L); // the signature of a text without words
    long[] ramp = ramp();
    assertEquals(0x5d61f1b2ccc0e3cdL, Banding.of(14, 9).bandKey(ones, 0));
    assertEquals(0x8e97f5039116d729L, Banding.of(14, 9).bandKey(ramp, 13));
    assertEquals(0xfc3df50f17439632L, Banding.of(1, 128).bandKey(ramp, 0));
    assertEquals(0x1eb7fe59d69a3d2L, Banding.of(128, 1).bandKey(ramp, 127));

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
