package hash.vorn.text;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * The fingerprint of one text: an immutable value over the blob that the native library returns.
 *
 * <p>The blob holds the word count and the shingle count (4 bytes each, big-endian, low 32 bits of
 * the counts), the canonical text (UTF-8, ending in a line feed), then the 128 signature slots of 8
 * bytes each, little-endian, in its last 1,024 bytes. It is the form to store: {@link #blob()}
 * hands it out and {@link #fromBlob(byte[])} takes it back. Equal blobs make equal fingerprints.
 *
 * <pre>{@code
 * Fingerprint fp = VornText.fingerprint("The  Quick brown fox ");
 * fp.wordCount();         // 4
 * fp.canonicalText();     // "the  quick brown fox\n"
 * byte[] stored = fp.blob();
 * Fingerprint again = Fingerprint.fromBlob(stored);
 * again.similarity(fp);   // 1.0; again.equals(fp)
 * }</pre>
 *
 * <p>Instances are immutable and safe to share between threads.
 */
public final class Fingerprint {

  private static final int HEADER_BYTES = 8;
  private static final int SIGNATURE_BYTES = 8 * VornText.SIGNATURE_LEN;
  /** The length of the smallest blob, the empty text's: header, one line feed, signature. */
  public static final int MIN_BLOB_LENGTH = HEADER_BYTES + 1 + SIGNATURE_BYTES;

  private final byte[] blob;
  private final long[] signature;

  /** Takes ownership of a blob that the native library produced. */
  Fingerprint(byte[] blob) {
    this.blob = blob;
    this.signature = new long[VornText.SIGNATURE_LEN];
    ByteBuffer.wrap(blob, blob.length - SIGNATURE_BYTES, SIGNATURE_BYTES)
        .order(ByteOrder.LITTLE_ENDIAN)
        .asLongBuffer()
        .get(signature);
  }

  /**
   * Reads back a blob that {@link #blob()} gave out, for example one that was stored. The array is
   * copied.
   *
   * @throws IllegalArgumentException if the array is null, shorter than {@value #MIN_BLOB_LENGTH}
   *     bytes, or its canonical text does not end in a line feed
   */
  public static Fingerprint fromBlob(byte[] blob) {
    if (blob == null) throw new IllegalArgumentException("blob is null");
    if (blob.length < MIN_BLOB_LENGTH) {
      throw new IllegalArgumentException(
          "a fingerprint blob has at least " + MIN_BLOB_LENGTH + " bytes, this one " + blob.length);
    }
    if (blob[blob.length - SIGNATURE_BYTES - 1] != '\n') {
      throw new IllegalArgumentException(
          "not a fingerprint blob: its canonical text does not end in a line feed");
    }
    return new Fingerprint(blob.clone());
  }

  /** The number of words of the canonical text (low 32 bits), as an unsigned value. */
  public long wordCount() {
    return Integer.toUnsignedLong(ByteBuffer.wrap(blob).getInt(0));
  }

  /** The number of three-word shingles (low 32 bits), as an unsigned value. */
  public long shingleCount() {
    return Integer.toUnsignedLong(ByteBuffer.wrap(blob).getInt(4));
  }

  /** The canonical text: normalized, lowercased, trailing white space replaced by a line feed. */
  public String canonicalText() {
    return new String(
        blob, HEADER_BYTES, blob.length - HEADER_BYTES - SIGNATURE_BYTES, StandardCharsets.UTF_8);
  }

  /** The canonical text as the library wrote it, in UTF-8. */
  public byte[] canonicalTextUtf8() {
    return Arrays.copyOfRange(blob, HEADER_BYTES, blob.length - SIGNATURE_BYTES);
  }

  /**
   * The 128 signature slots. Each long carries an unsigned 64-bit value bit for bit: the slot value
   * 0xFFFFFFFFFFFFFFFF of a text without words is -1.
   */
  public long[] signature() {
    return signature.clone();
  }

  /** One signature slot, 0 to 127. */
  public long signatureSlot(int slot) {
    return signature[slot];
  }

  /** The blob, a copy. */
  public byte[] blob() {
    return blob.clone();
  }

  /** The blob's length in bytes: the canonical text's length plus 1,032. */
  public int blobLength() {
    return blob.length;
  }

  /** The fraction of signature slots in which this fingerprint and {@code other} agree. */
  public double similarity(Fingerprint other) {
    return VornText.similarity(this, other);
  }

  /** The signature without a copy, for the library's own calls. */
  long[] signatureArray() {
    return signature;
  }

  @Override
  public boolean equals(Object o) {
    return o instanceof Fingerprint f && Arrays.equals(blob, f.blob);
  }

  @Override
  public int hashCode() {
    return Arrays.hashCode(signature);
  }

  @Override
  public String toString() {
    return "Fingerprint[words="
        + wordCount()
        + ", shingles="
        + shingleCount()
        + ", canonical text of "
        + (blob.length - HEADER_BYTES - SIGNATURE_BYTES)
        + " bytes]";
  }
}
