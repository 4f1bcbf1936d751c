package hash.vorn.text;

import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

/**
 * Uses the jar the way an application does, in a JVM of its own. {@code load}: load the library
 * and fingerprint a text. {@code loaders}: the application's class loader and two more, each with
 * its own copy of the classes, load and fingerprint from several threads at once.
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
    } else {
      loaders();
    }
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
