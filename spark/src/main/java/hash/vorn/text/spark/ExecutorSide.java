package hash.vorn.text.spark;

import hash.vorn.text.Fingerprint;
import hash.vorn.text.VornText;
import hash.vorn.text.VornTextException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * What runs on the executors, row by row. Every call goes through static methods of {@link
 * VornText}, which loads the native library the first time an executor JVM needs it and never
 * again, so no per-row or per-partition setup exists and nothing native is serialized.
 */
final class ExecutorSide {
  /** A fingerprinted document: its word and shingle counts and signature, or why it has none. */
  record Signed(Long words, Long shingles, byte[] signature, String reason) {}

  private ExecutorSide() {}

  static Signed sign(byte[] text) {
    Fingerprint fingerprint;
    try {
      fingerprint = VornText.fingerprint(text);
    } catch (VornTextException e) {
      return new Signed(null, null, null, e.getMessage());
    }
    return new Signed(
        fingerprint.wordCount(),
        fingerprint.shingleCount(),
        encode(fingerprint.signature()),
        null);
  }

  /** Slot values as 8-byte little-endian values, as at the end of a fingerprint blob. */
  static byte[] encode(long[] signature) {
    ByteBuffer bytes = ByteBuffer.allocate(8 * signature.length).order(ByteOrder.LITTLE_ENDIAN);
    bytes.asLongBuffer().put(signature);
    return bytes.array();
  }

  static long[] decode(byte[] signature) {
    long[] slots = new long[signature.length / 8];
    ByteBuffer.wrap(signature).order(ByteOrder.LITTLE_ENDIAN).asLongBuffer().get(slots);
    return slots;
  }

  static double similarity(byte[] a, byte[] b) {
    return VornText.similarity(decode(a), decode(b));
  }
}
