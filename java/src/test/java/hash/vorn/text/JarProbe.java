package hash.vorn.text;

import java.lang.reflect.Method;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.HexFormat;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

/**
 * Uses the jar the way an application does, in a JVM of its own. {@code load}: load the library
 * and fingerprint a text. {@code loaders}: the application's class loader and two more, each with
 * its own copy of the classes, load and fingerprint from several threads at once. {@code vectors
 * FILE}: every input of the shared blob vector table (tests/data/blob_vectors.txt) through the
 * loaded library, by status and SHA-256 of the blob; exits 1 on any difference.
 */
public final class JarProbe {

  private static final String TEXT = "The quick brown fox";

  private JarProbe() {}

  public static void main(String[] args) throws Exception {
    if (args[0].equals("load")) {
      System.out.println("loaded " + VornText.loadLibrary());
      Fingerprint f = VornText.fingerprint(TEXT);
      System.out.printf(
          "fingerprint %d %d %016x%n", f.wordCount(), f.shingleCount(), f.signatureSlot(0));
    } else if (args[0].equals("vectors")) {
      System.out.println("loaded " + VornText.loadLibrary());
      System.exit(vectors(Path.of(args[1])));
    } else {
      loaders();
    }
  }

  private static int vectors(Path table) throws Exception {
    int checked = 0;
    List<String> wrong = new ArrayList<>();
    for (String line : Files.readAllLines(table, StandardCharsets.UTF_8)) {
      if (line.isBlank() || line.startsWith("#")) continue;
      String[] f = line.trim().split("\\s+");
      byte[] input = f[1].equals("-") ? new byte[0] : HexFormat.of().parseHex(f[1]);
      String got;
      try {
        byte[] blob = VornText.fingerprint(input).blob();
        String digest =
            HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(blob));
        got = "0 " + blob.length + " " + digest;
      } catch (VornTextException e) {
        got = e.status() + " - -";
      }
      String want = f[2] + " " + f[3] + " " + f[4];
      if (!got.equals(want)) wrong.add(f[0] + ": want " + want + ", got " + got);
      checked++;
    }
    wrong.forEach(System.out::println);
    System.out.println("blob vectors: " + (checked - wrong.size()) + " of " + checked + " match");
    return wrong.isEmpty() && checked > 0 ? 0 : 1;
  }

  private static void loaders() throws Exception {
    URL jar = VornText.class.getProtectionDomain().getCodeSource().getLocation();
    List<ClassLoader> loaders = new ArrayList<>();
    loaders.add(JarProbe.class.getClassLoader());
    for (int i = 0; i < 2; i++) {
      loaders.add(new URLClassLoader(new URL[] {jar}, ClassLoader.getPlatformClassLoader()));
    }
    int perLoader = 4;
    CyclicBarrier start = new CyclicBarrier(loaders.size() * perLoader);
    ExecutorService pool = Executors.newFixedThreadPool(loaders.size() * perLoader);
    List<Future<Object[]>> results = new ArrayList<>();
    for (ClassLoader loader : loaders) {
      for (int t = 0; t < perLoader; t++) {
        results.add(
            pool.submit(
                () -> {
                  start.await();
                  Class<?> api = Class.forName("hash.vorn.text.VornText", true, loader);
                  Object fingerprint =
                      api.getMethod("fingerprint", String.class).invoke(null, TEXT);
                  Method blob = fingerprint.getClass().getMethod("blob");
                  String from = (String) api.getMethod("loadLibrary").invoke(null);
                  return new Object[] {api, from, blob.invoke(fingerprint)};
                }));
      }
    }
    Set<Class<?>> classes = new HashSet<>();
    Set<String> files = new HashSet<>();
    byte[] first = null;
    for (Future<Object[]> r : results) {
      Object[] got = r.get();
      classes.add((Class<?>) got[0]);
      files.add((String) got[1]);
      byte[] blob = (byte[]) got[2];
      if (first == null) first = blob;
      if (!Arrays.equals(first, blob)) throw new AssertionError("blobs differ between loaders");
    }
    pool.shutdown();
    System.out.println(
        "loaders " + classes.size() + " files " + files.size() + " calls " + results.size());
  }
}
