package hash.vorn.text;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The Java API: fingerprint values, comparisons and the exceptions for refused input. */
class VornTextTest {

  @Test
  void fingerprintDecodesTheBlob() {
    Fingerprint f = VornText.fingerprint("  Hello   World \t\n ");
    assertEquals(2, f.wordCount());
    assertEquals(1, f.shingleCount());
    assertEquals("  hello   world\n", f.canonicalText());
    assertArrayEquals(
        "  hello   world\n".getBytes(StandardCharsets.US_ASCII), f.canonicalTextUtf8());
    assertEquals(1048, f.blobLength());
    assertEquals(0x874ABFA79ECB4289L, f.signatureSlot(0));
    long[] signature = f.signature();
    assertEquals(VornText.SIGNATURE_LEN, signature.length);
    assertEquals(signature[0], f.signatureSlot(0));
    assertEquals(signature[127], f.signatureSlot(127));
  }

  @Test
  void stringAndBytesAndStoredBlobGiveEqualFingerprints() {
    Fingerprint s = VornText.fingerprint("The Quick Brown Fox");
    Fingerprint b = VornText.fingerprint("the quick brown fox  ".getBytes(StandardCharsets.UTF_8));
    Fingerprint stored = Fingerprint.fromBlob(s.blob());
    assertEquals(s, b);
    assertEquals(s, stored);
    assertEquals(s.hashCode(), stored.hashCode());
    assertEquals(1.0, s.similarity(stored));
    assertNotEquals(s, VornText.fingerprint("the quick brown dog"));
  }

  @Test
  void valuesHandedOutAreCopies() {
    Fingerprint f = VornText.fingerprint("one two three four");
    byte[] blob = f.blob();
    long[] signature = f.signature();
    byte[] text = f.canonicalTextUtf8();
    Arrays.fill(blob, (byte) 0);
    Arrays.fill(signature, 0);
    Arrays.fill(text, (byte) 0);
    assertEquals(Fingerprint.fromBlob(f.blob()), f);
    assertEquals(4, f.wordCount());
    assertEquals("one two three four\n", f.canonicalText());
    assertNotEquals(0, f.signatureSlot(0));
  }

  @Test
  void similarityCountsEqualSlots() {
    String common = "alpha beta gamma delta epsilon zeta eta theta iota ";
    Fingerprint a = VornText.fingerprint(common + "kappa");
    Fingerprint b = VornText.fingerprint(common + "lambda");
    long[] sa = a.signature();
    long[] sb = b.signature();
    int equal = 0;
    for (int i = 0; i < sa.length; i++) if (sa[i] == sb[i]) equal++;
    double want = equal / 128.0;
    assertEquals(want, VornText.similarity(a, b));
    assertEquals(want, VornText.similarity(sa, sb));
    assertEquals(want, b.similarity(a));
    assertEquals(1.0, VornText.similarity(new long[0], sa));
  }

  static Stream<Arguments> refusedInput() {
    Fingerprint f = VornText.fingerprint("x");
    return Stream.of(
        arguments("null string", -1, (Executable) () -> VornText.fingerprint((String) null)),
        arguments("null bytes", -1, (Executable) () -> VornText.fingerprint((byte[]) null)),
        arguments(
            "null first signature",
            -1,
            (Executable) () -> VornText.similarity(null, new long[1])),
        arguments("null second fingerprint", -1, (Executable) () -> VornText.similarity(f, null)),
        arguments(
            "ill-formed byte",
            -2,
            (Executable)
                () -> VornText.fingerprint(new byte[] {'a', 'b', (byte) 0xC0, (byte) 0x80})),
        arguments("unpaired surrogate", -2, (Executable) () -> VornText.fingerprint("ab\uD800c")));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource
  void refusedInput(String name, int status, Executable call) {
    VornTextException e = assertThrows(VornTextException.class, call);
    assertEquals(status, e.status());
    assertEquals(
        status == -1 ? InvalidArgumentException.class : MalformedUtf8Exception.class, e.getClass());
    if (e instanceof MalformedUtf8Exception m) assertEquals(2, m.offset(), e.getMessage());
  }

  @Test
  void stringsOutsideTheBasicPlaneEncodeAsUtf8() {
    String text = "a \uD83D\uDE00 b";
    assertEquals(
        VornText.fingerprint(text.getBytes(StandardCharsets.UTF_8)), VornText.fingerprint(text));
  }

  static Stream<Arguments> notABlob() {
    byte[] noLineFeed = VornText.fingerprint("x").blob();
    noLineFeed[noLineFeed.length - 1025] = 'x';
    return Stream.of(
        arguments("null", null),
        arguments("too short", new byte[Fingerprint.MIN_BLOB_LENGTH - 1]),
        arguments("text without a line feed", noLineFeed));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource
  void notABlob(String name, byte[] blob) {
    assertThrows(IllegalArgumentException.class, () -> Fingerprint.fromBlob(blob));
  }
}
