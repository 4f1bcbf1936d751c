package hash.vorn.text;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The two native methods called directly: the blob format and the errors they report. */
class NativeBindingTest {

  @BeforeAll
  static void load() {
    VornText.loadLibrary();
  }

  static byte[] bytes(int... values) {
    byte[] b = new byte[values.length];
    for (int i = 0; i < values.length; i++) b[i] = (byte) values[i];
    return b;
  }

  static long slot(byte[] blob, int i) {
    return ByteBuffer.wrap(blob, blob.length - 1024 + 8 * i, 8)
        .order(ByteOrder.LITTLE_ENDIAN)
        .getLong();
  }

  @Test
  void emptyTextGivesTheBlobOfNoWords() {
    int[] status = {99};
    byte[] blob = VornText.fingerprintNative(new byte[0], status);
    byte[] want = new byte[1033];
    want[8] = '\n';
    Arrays.fill(want, 9, want.length, (byte) 0xFF);
    assertArrayEquals(want, blob);
    assertEquals(0, status[0]);
  }

  // Success overwrites whatever element 0 held and leaves the rest alone; the
  // blob carries exactly the bytes of the array (a length off by one would
  // change the text and every count).
  @Test
  void successWritesZeroIntoElementZeroOnly() {
    int[] status = {-2, 5, 6};
    byte[] blob =
        VornText.fingerprintNative(
            "The quick brown fox".getBytes(StandardCharsets.US_ASCII), status);
    assertArrayEquals(new int[] {0, 5, 6}, status);
    assertEquals(1052, blob.length);
    assertArrayEquals(bytes(0, 0, 0, 4, 0, 0, 0, 2), Arrays.copyOf(blob, 8));
    assertEquals(
        "the quick brown fox\n",
        new String(blob, 8, blob.length - 1032, StandardCharsets.US_ASCII));
    assertEquals(0xD4004A692A122D3CL, slot(blob, 0));
    assertEquals(0xABF7423C84882ABDL, slot(blob, 1));
    assertEquals(0x560D7BC06028E699L, slot(blob, 127));
  }

  static Stream<Arguments> fingerprintFailures() {
    return Stream.of(
        arguments("null text", null, -1),
        arguments("lone 0xFF", bytes(0xFF), -2),
        arguments("sequence cut short at the end", bytes('a', 0xE2, 0x82), -2));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource
  void fingerprintFailures(String name, byte[] text, int want) {
    int[] status = {7, 11, 13};
    assertNull(VornText.fingerprintNative(text, status));
    assertArrayEquals(new int[] {want, 11, 13}, status);
  }

  static long[] iota(int n, long base) {
    long[] s = new long[n];
    for (int i = 0; i < n; i++) s[i] = base + i;
    return s;
  }

  static Stream<Arguments> jaccardCases() {
    long[] sig = iota(128, 1000);
    long[] topBit = sig.clone();
    for (int i = 0; i < topBit.length; i++) topBit[i] ^= Long.MIN_VALUE;
    long[] half = sig.clone();
    for (int i = 0; i < 64; i++) half[2 * i] ^= 1;
    long[] noWords = new long[128];
    Arrays.fill(noWords, -1L);
    long[] emptyTextSignature = new long[128];
    byte[] emptyBlob = VornText.fingerprintNative(new byte[0], new int[1]);
    for (int i = 0; i < 128; i++) emptyTextSignature[i] = slot(emptyBlob, i);
    return Stream.of(
        arguments("both empty", new long[0], new long[0], 0, 1.0),
        arguments("empty against full", new long[0], sig, 0, 1.0),
        arguments("equal", sig, sig.clone(), 0, 1.0),
        arguments("half the slots", sig, half, 0, 0.5),
        arguments("only the top bit differs", sig, topBit, 0, 0.0),
        arguments("against its own first half", sig, Arrays.copyOf(sig, 64), 0, 1.0),
        arguments("Java -1 is slot 0xFFFFFFFFFFFFFFFF", noWords, emptyTextSignature, 0, 1.0),
        arguments("first null", null, sig, -1, 0.0),
        arguments("second null after the first was copied", sig, null, -1, 0.0),
        arguments("both null", null, null, -1, 0.0));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("jaccardCases")
  void jaccard(String name, long[] a, long[] b, int wantStatus, double want) {
    int[] status = {42, 43};
    double got = VornText.jaccardNative(a, b, status);
    assertEquals(Double.doubleToRawLongBits(want), Double.doubleToRawLongBits(got));
    assertArrayEquals(new int[] {wantStatus, 43}, status);
  }

  @Test
  void nullStatusArrayGetsNoWriteAndNoException() {
    assertNull(VornText.fingerprintNative(bytes('a'), null));
    assertNull(VornText.fingerprintNative(null, null));
    assertEquals(0.0, VornText.jaccardNative(iota(4, 0), iota(4, 0), null));
    assertEquals(0.0, VornText.jaccardNative(null, null, null));
  }

  static Stream<Arguments> emptyStatusArrayCalls() {
    int[] none = new int[0];
    return Stream.of(
        arguments("fingerprint", (Executable) () -> VornText.fingerprintNative(bytes('a'), none)),
        arguments(
            "fingerprint of bad UTF-8",
            (Executable) () -> VornText.fingerprintNative(bytes(0xFF), none)),
        arguments("fingerprint of null", (Executable) () -> VornText.fingerprintNative(null, none)),
        arguments(
            "jaccard", (Executable) () -> VornText.jaccardNative(iota(3, 0), iota(3, 0), none)),
        arguments(
            "jaccard of null", (Executable) () -> VornText.jaccardNative(iota(3, 0), null, none)));
  }

  // The binding does not look at the status array's length: the VM's own
  // exception reaches the caller. LeakProbe repeats these paths by the
  // thousand to show they release everything.
  @ParameterizedTest(name = "{0}")
  @MethodSource
  void emptyStatusArrayCalls(String name, Executable call) {
    assertThrows(ArrayIndexOutOfBoundsException.class, call);
  }
}
