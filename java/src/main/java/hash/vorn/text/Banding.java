package hash.vorn.text;

import java.io.Serializable;

/**
 * Locality-sensitive hashing over the 128 signature slots: the slots are cut into {@code bands}
 * bands of {@code rows} consecutive slots, and two documents become a candidate pair when they hold
 * the same values in every slot of at least one band. {@code docs/banding.md} defines each step;
 * this class and the {@code vorn-text dedup} command follow it bit for bit, so a search run
 * anywhere (a Spark job, a service, the command line) picks the same bands and compares the same
 * keys.
 *
 * <pre>{@code
 * Banding banding = Banding.forThreshold(0.8);              // 14 bands of 9 rows
 * long[] keys = banding.bandKeys(fingerprint.signature());  // one key per band
 * banding.collisionProbability(0.8);                        // chance a pair at 0.8 shares a band
 * }</pre>
 *
 * <p>Instances are immutable, thread-safe and serializable, to ship to the executors of a
 * distributed job inside a closure.
 */
public final class Banding implements Serializable {
  private static final long serialVersionUID = 1L;

  /** The number of slots in a signature. */
  public static final int SIGNATURE_LEN = 128;

  // Missing a near-duplicate costs more than checking a false candidate,
  // since every candidate is confirmed with the estimate anyway.
  private static final double FALSE_POSITIVE_WEIGHT = 0.1;
  private static final double FALSE_NEGATIVE_WEIGHT = 0.9;
  private static final int INTEGRATION_STEPS = 200;

  private static final long FNV_OFFSET = 0xcbf29ce484222325L;
  private static final long FNV_PRIME = 0x100000001b3L;

  private final int bands;
  private final int rows;

  private Banding(int bands, int rows) {
    this.bands = bands;
    this.rows = rows;
  }

  /**
   * The banding for {@code bands} bands of {@code rows} slots each.
   *
   * @throws IllegalArgumentException unless both are at least 1 and {@code bands * rows <= 128}
   */
  public static Banding of(int bands, int rows) {
    if (bands < 1 || rows < 1 || (long) bands * rows > SIGNATURE_LEN) {
      throw new IllegalArgumentException(
          "bands and rows must be at least 1 with bands * rows <= "
              + SIGNATURE_LEN
              + ", not "
              + bands
              + " x "
              + rows);
    }
    return new Banding(bands, rows);
  }

  /**
   * The banding whose collision curve fits {@code threshold} best: of every (bands, rows) with
   * {@code bands * rows <= 128}, the one with the smallest 0.1 x false-positive area (the curve's
   * area below the threshold) plus 0.9 x false-negative area (the area above the curve beyond the
   * threshold), each by the midpoint rule with 200 steps; the first found wins a tie, bands
   * counting up in the outer loop and rows in the inner.
   *
   * @throws IllegalArgumentException unless {@code 0 <= threshold <= 1}
   */
  public static Banding forThreshold(double threshold) {
    if (!(threshold >= 0.0 && threshold <= 1.0)) {
      throw new IllegalArgumentException("threshold must be from 0 to 1, not " + threshold);
    }
    int bestBands = 0;
    int bestRows = 0;
    double bestError = 0.0;
    for (int b = 1; b <= SIGNATURE_LEN; ++b) {
      for (int r = 1; r <= SIGNATURE_LEN / b; ++r) {
        double fpStep = threshold / INTEGRATION_STEPS;
        double fp = 0.0;
        for (int k = 0; k < INTEGRATION_STEPS; ++k) {
          fp = fp + collisionProbability((k + 0.5) * fpStep, b, r);
        }
        fp = fp * fpStep;
        double fnStep = (1.0 - threshold) / INTEGRATION_STEPS;
        double fn = 0.0;
        for (int k = 0; k < INTEGRATION_STEPS; ++k) {
          fn = fn + (1.0 - collisionProbability(threshold + (k + 0.5) * fnStep, b, r));
        }
        fn = fn * fnStep;
        double error = FALSE_POSITIVE_WEIGHT * fp + FALSE_NEGATIVE_WEIGHT * fn;
        if (bestBands == 0 || error < bestError) {
          bestBands = b;
          bestRows = r;
          bestError = error;
        }
      }
    }
    return new Banding(bestBands, bestRows);
  }

  /** The number of bands. */
  public int bands() {
    return bands;
  }

  /** The number of consecutive signature slots in each band. */
  public int rows() {
    return rows;
  }

  /**
   * The probability that two documents of similarity {@code s} share at least one band: {@code 1 -
   * (1 - s^rows)^bands}.
   */
  public double collisionProbability(double s) {
    return collisionProbability(s, bands, rows);
  }

  // Powers by repeated multiplication, in this order, so that the choice of
  // banding comes out the same in every implementation.
  private static double collisionProbability(double s, int bands, int rows) {
    return 1.0 - power(1.0 - power(s, rows), bands);
  }

  private static double power(double x, int n) {
    double p = 1.0;
    for (int i = 0; i < n; ++i) {
      p = p * x;
    }
    return p;
  }

  /**
   * The key of band {@code band} of a signature: FNV-1a 64 over the band index as 4 little-endian
   * bytes, then the band's slots {@code band * rows .. band * rows + rows - 1} as 8 little-endian
   * bytes each. Keys are compared within a band only.
   *
   * @throws IllegalArgumentException if the band is out of range or the signature too short
   */
  public long bandKey(long[] signature, int band) {
    if (band < 0 || band >= bands) {
      throw new IllegalArgumentException("band " + band + " is not in 0.." + (bands - 1));
    }
    checkLength(signature);
    return key(signature, band);
  }

  /** The key of every band of a signature, indexed by band. */
  public long[] bandKeys(long[] signature) {
    checkLength(signature);
    long[] keys = new long[bands];
    for (int band = 0; band < bands; ++band) {
      keys[band] = key(signature, band);
    }
    return keys;
  }

  private void checkLength(long[] signature) {
    if (signature.length < bands * rows) {
      throw new IllegalArgumentException(
          "a signature of "
              + signature.length
              + " slots has no room for "
              + bands
              + " bands of "
              + rows);
    }
  }

  private long key(long[] signature, int band) {
    long h = mix(FNV_OFFSET, band, 4);
    for (int k = 0; k < rows; ++k) {
      h = mix(h, signature[band * rows + k], 8);
    }
    return h;
  }

  private static long mix(long h, long value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      h ^= (value >>> (8 * i)) & 0xFF;
      h *= FNV_PRIME;
    }
    return h;
  }

  @Override
  public boolean equals(Object other) {
    return other instanceof Banding o && o.bands == bands && o.rows == rows;
  }

  @Override
  public int hashCode() {
    return 31 * bands + rows;
  }

  @Override
  public String toString() {
    return bands + " bands x " + rows + " rows";
  }
}
