package hash.vorn.text;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;

/**
 * Repeats every path through the two bindings a few thousand times with 64 KiB inputs and prints
 * how much the process's resident memory grew on each. Run with a fixed, pre-touched Java heap so
 * that only native memory can grow; one buffer left behind per call would add over 100 MiB.
 */
public final class LeakProbe {

  private static final int ROUNDS = 2000;

  private LeakProbe() {}

  public static void main(String[] args) throws IOException {
    VornText.loadLibrary();
    // Sixteen long words: large buffers, little hashing.
    byte[] text = ("a".repeat(4095) + " ").repeat(16).getBytes(StandardCharsets.US_ASCII);
    byte[] malformed = text.clone();
    malformed[malformed.length - 1] = (byte) 0xFF;
    long[] sig = new long[8192];
    for (int i = 0; i < sig.length; i++) sig[i] = i * 0x9E3779B97F4A7C15L;

    Map<String, Runnable> paths = new LinkedHashMap<>();
    paths.put("fingerprint", () -> VornText.fingerprintNative(text, new int[1]));
    paths.put("fingerprint malformed", () -> VornText.fingerprintNative(malformed, new int[1]));
    paths.put("fingerprint null", () -> VornText.fingerprintNative(null, new int[1]));
    paths.put(
        "fingerprint empty status",
        () -> expectIndexError(() -> VornText.fingerprintNative(text, new int[0])));
    paths.put(
        "fingerprint malformed empty status",
        () -> expectIndexError(() -> VornText.fingerprintNative(malformed, new int[0])));
    paths.put("jaccard", () -> VornText.jaccardNative(sig, sig, new int[1]));
    paths.put("jaccard null second", () -> VornText.jaccardNative(sig, null, new int[1]));
    paths.put(
        "jaccard empty status",
        () -> expectIndexError(() -> VornText.jaccardNative(sig, sig, new int[0])));
    paths.put(
        "jaccard null second empty status",
        () -> expectIndexError(() -> VornText.jaccardNative(sig, null, new int[0])));

    for (Runnable path : paths.values()) repeat(path, ROUNDS / 4);
    for (Map.Entry<String, Runnable> path : paths.entrySet()) {
      long before = residentKiB();
      repeat(path.getValue(), ROUNDS);
      System.out.println("grew " + (residentKiB() - before) + " KiB: " + path.getKey());
    }
  }

  private static void repeat(Runnable path, int times) {
    for (int i = 0; i < times; i++) path.run();
  }

  private static void expectIndexError(Runnable call) {
    try {
      call.run();
    } catch (ArrayIndexOutOfBoundsException expected) {
      return;
    }
    throw new AssertionError("no ArrayIndexOutOfBoundsException");
  }

  private static long residentKiB() throws IOException {
    for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
      if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
    }
    throw new IOException("no VmRSS in /proc/self/status");
  }
}
