package hash.vorn.text;

import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CoderResult;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;

/**
 * Near-duplicate fingerprints of text, computed by the native library {@code vorn_text}.
 *
 * <pre>{@code
 * Fingerprint a = VornText.fingerprint("The quick brown fox jumps over the lazy dog");
 * Fingerprint b = VornText.fingerprint("the quick brown fox jumped over the lazy dog");
 * double similarity = a.similarity(b);   // fraction of the 128 signature slots that agree
 * }</pre>
 *
 * <p>Every method is stateless and thread-safe: any number of threads may fingerprint and compare
 * at once, with nothing shared but the loaded library. Fingerprints are the same in every process
 * and on every platform, so they may be stored ({@link Fingerprint#blob()}) and compared later.
 *
 * <p>Input the library refuses raises a {@link VornTextException} carrying the library's status:
 *
 * <pre>{@code
 * try {
 *   VornText.fingerprint(bytesFromSomewhere);
 * } catch (MalformedUtf8Exception e) {
 *   log("not UTF-8 at byte " + e.offset());    // e.status() == VornText.STATUS_MALFORMED_UTF8
 * }
 * }</pre>
 *
 * <p>The native library is loaded on first use, once per class loader; {@link #loadLibrary()}
 * does it up front. By default it comes out of this jar; these system properties choose another:
 *
 * <ul>
 *   <li>{@code vorn.text.library.path=/path/to/libvorn_text.so}: load exactly this file, nothing
 *       else;
 *   <li>{@code vorn.text.use.system.library=true}: try {@code vorn_text} on {@code
 *       java.library.path} first;
 *   <li>{@code vorn.text.tmpdir}: the folder under which the bundled library is extracted
 *       (default {@code java.io.tmpdir}), into a subfolder only this user may change.
 * </ul>
 *
 * <p>{@code docs/java.md} in the source tree describes the loading and its checks in full.
 */
public final class VornText {

  /** The number of slots of a signature. */
  public static final int SIGNATURE_LEN = 128;

  /** Status: success. */
  public static final int STATUS_OK = 0;

  /** Status: a required array is null. */
  public static final int STATUS_INVALID_ARGUMENT = -1;

  /**
   * Status: the text is not well-formed UTF-8. The fingerprint binding also reports it when the
   * JVM cannot create the result array; the JVM's own error then reaches the caller as well.
   */
  public static final int STATUS_MALFORMED_UTF8 = -2;

  private VornText() {}

  /**
   * Loads the native library into this class loader, unless that has happened already.
   *
   * @return the file it was loaded from
   * @throws UnsatisfiedLinkError naming the platform, every place tried and the temporary folder
   */
  public static String loadLibrary() {
    return NativeLoader.ensureLoaded();
  }

  /**
   * Fingerprints a string, through its UTF-8 form.
   *
   * @throws InvalidArgumentException if {@code text} is null
   * @throws MalformedUtf8Exception if {@code text} holds an unpaired surrogate
   */
  public static Fingerprint fingerprint(String text) {
    return text == null ? fingerprint((byte[]) null) : fingerprint(utf8(text));
  }

  /**
   * Fingerprints UTF-8 bytes. A NUL byte and a byte order mark are ordinary characters.
   *
   * @throws InvalidArgumentException if {@code utf8} is null
   * @throws MalformedUtf8Exception if the bytes are not well-formed UTF-8
   * @throws OutOfMemoryError if the JVM cannot hold the fingerprint
   */
  public static Fingerprint fingerprint(byte[] utf8) {
    NativeLoader.ensureLoaded();
    int[] status = {STATUS_OK};
    byte[] blob = fingerprintNative(utf8, status);
    if (blob != null) return new Fingerprint(blob);
    switch (status[0]) {
      case STATUS_INVALID_ARGUMENT:
        throw new InvalidArgumentException("text is null");
      case STATUS_MALFORMED_UTF8:
        long at = firstMalformedByte(utf8);
        // The library also answers -2 for a blob no Java array can hold: its canonical text can
        // outgrow the input. Well-formed input tells the two apart.
        if (at < 0) {
          throw new OutOfMemoryError(
              "the fingerprint of " + utf8.length + " bytes exceeds the largest Java array");
        }
        throw new MalformedUtf8Exception("text is not well-formed UTF-8 at byte " + at, at);
      default:
        throw new IllegalStateException("unexpected status " + status[0] + " from vorn_text");
    }
  }

  /**
   * The fraction of signature slots, among the first {@code min(a.length, b.length)}, whose values
   * are equal; 1.0 when either is empty. Two 128-slot signatures give a multiple of 1/128.
   *
   * @throws InvalidArgumentException if either array is null
   */
  public static double similarity(long[] a, long[] b) {
    NativeLoader.ensureLoaded();
    int[] status = {STATUS_OK};
    double similarity = jaccardNative(a, b, status);
    if (status[0] == STATUS_OK) return similarity;
    if (status[0] == STATUS_INVALID_ARGUMENT) {
      throw new InvalidArgumentException(
          (a == null ? "first" : "second") + " signature is null");
    }
    throw new IllegalStateException("unexpected status " + status[0] + " from vorn_text");
  }

  /**
   * The fraction of signature slots in which two fingerprints agree.
   *
   * @throws InvalidArgumentException if either fingerprint is null
   */
  public static double similarity(Fingerprint a, Fingerprint b) {
    return similarity(
        a == null ? null : a.signatureArray(), b == null ? null : b.signatureArray());
  }

  /**
   * The JNI entry point: the UTF-8 bytes of a text in, a new array holding its fingerprint blob
   * out. Writes the status into {@code status[0]} and touches no other element: 0 and the blob on
   * success, -1 and null for a null text, -2 and null for text that is not well-formed UTF-8 or
   * when the JVM cannot create the array (the JVM's OutOfMemoryError is then thrown too). A null
   * {@code status} gets null and no write; an empty one makes the JVM throw
   * ArrayIndexOutOfBoundsException.
   */
  static native byte[] fingerprintNative(byte[] text, int[] status);

  /**
   * The JNI entry point: the similarity of two signatures given as their slot values. Writes the
   * status into {@code status[0]} only: 0 on success, -1 (and a result of 0.0) when {@code a} or
   * {@code b} is null. A null {@code status} gets 0.0 and no write.
   */
  static native double jaccardNative(long[] a, long[] b, int[] status);

  private static byte[] utf8(String text) {
    for (int i = 0; i < text.length(); i++) {
      if (Character.isSurrogate(text.charAt(i))) return strictUtf8(text);
    }
    return text.getBytes(StandardCharsets.UTF_8);
  }

  // getBytes would silently put '?' in place of an unpaired surrogate.
  private static byte[] strictUtf8(String text) {
    CharsetEncoder encoder =
        StandardCharsets.UTF_8
            .newEncoder()
            .onMalformedInput(CodingErrorAction.REPORT)
            .onUnmappableCharacter(CodingErrorAction.REPORT);
    try {
      ByteBuffer out = encoder.encode(CharBuffer.wrap(text));
      byte[] bytes = new byte[out.remaining()];
      out.get(bytes);
      return bytes;
    } catch (CharacterCodingException e) {
      int at = 0;
      while (at < text.length()) {
        int cp = text.codePointAt(at);
        if (Character.isSurrogate((char) cp) && Character.charCount(cp) == 1) break;
        at += Character.charCount(cp);
      }
      throw new MalformedUtf8Exception(
          "text has an unpaired surrogate at index " + at + " and so no UTF-8 form", at);
    }
  }

  /** The offset of the first ill-formed UTF-8 sequence, or -1 if there is none. */
  private static long firstMalformedByte(byte[] utf8) {
    CharsetDecoder decoder =
        StandardCharsets.UTF_8
            .newDecoder()
            .onMalformedInput(CodingErrorAction.REPORT)
            .onUnmappableCharacter(CodingErrorAction.REPORT);
    ByteBuffer in = ByteBuffer.wrap(utf8);
    CharBuffer out = CharBuffer.allocate(8192);
    while (true) {
      // At the end of input a cut-short sequence is an error too.
      CoderResult r = decoder.decode(in, out, true);
      if (r.isError()) return in.position();
      if (!r.isOverflow()) return -1;
      out.clear();
    }
  }
}
