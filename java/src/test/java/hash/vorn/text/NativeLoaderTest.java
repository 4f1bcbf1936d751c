package hash.vorn.text;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The search order, extraction and failure report of the loader, with the JVM's loading replaced
 * by a recording stand-in. Loading the real library, from the jar, is BundledJarIT's job.
 */
class NativeLoaderTest {

  private static final Platform LINUX = new Platform("Linux", "x86_64", "libvorn_text.so");
  private static final byte[] IMAGE = {0x7F, 'E', 'L', 'F', 1, 2, 3};

  @TempDir Path tmp;

  private final Map<String, String> props = new HashMap<>();
  private final List<String> calls = new ArrayList<>();
  private final Set<String> refused = new HashSet<>();

  /** Records each load; refuses the paths (or "system") in {@link #refused}. */
  private final NativeLoader.Linker linker =
      new NativeLoader.Linker() {
        @Override
        public void load(String absolutePath) {
          calls.add(absolutePath);
          if (refused.contains(absolutePath) || refused.contains("*")) {
            throw new UnsatisfiedLinkError("refused " + absolutePath);
          }
        }

        @Override
        public void loadLibrary(String name) {
          calls.add("system " + name);
          if (refused.contains("system")) throw new UnsatisfiedLinkError("no " + name);
        }
      };

  private NativeLoader loader(Platform platform) {
    props.putIfAbsent(NativeLoader.TMPDIR_PROPERTY, tmp.toString());
    props.putIfAbsent("user.name", "tester");
    return new NativeLoader(
        props::get,
        path -> path.equals(LINUX.resourcePath()) ? new ByteArrayInputStream(IMAGE) : null,
        platform,
        linker);
  }

  private Path sharedFile() {
    return tmp.resolve("vorn_text-tester")
        .resolve(NativeLoader.folderName(IMAGE))
        .resolve("libvorn_text.so");
  }

  @ParameterizedTest
  @CsvSource({
    "Linux, amd64, Linux/x86_64",
    "Linux, x86_64, Linux/x86_64",
    "Windows 10, amd64, Windows/x86_64",
    "Windows Server 2022, x86_64, Windows/x86_64",
    "Mac OS X, aarch64, Mac/aarch64",
    "Linux, arm64, Linux/aarch64"
  })
  void platformNames(String osName, String osArch, String folder) {
    assertEquals(
        folder, Platform.normalizeOs(osName) + "/" + Platform.normalizeArch(osArch));
  }

  @Test
  void bundledLibraryIsExtractedOnceAndReused() throws IOException {
    String first = loader(LINUX).load();
    assertEquals(sharedFile().toString(), first);
    assertArrayEquals(IMAGE, Files.readAllBytes(sharedFile()));
    Object fileKey = Files.readAttributes(sharedFile(), BasicFileAttributes.class).fileKey();

    assertEquals(first, loader(LINUX).load());
    assertEquals(fileKey, Files.readAttributes(sharedFile(), BasicFileAttributes.class).fileKey());
    assertEquals(List.of(first, first), calls);
    try (Stream<Path> left = Files.list(sharedFile().getParent())) {
      assertEquals(List.of(sharedFile()), left.toList(), "no temporary files stay behind");
    }
  }

  @Test
  void aFileWithOtherBytesIsReplaced() throws IOException {
    Files.createDirectories(sharedFile().getParent());
    Files.write(sharedFile(), new byte[] {0x7F, 'E', 'L'});
    loader(LINUX).load();
    assertArrayEquals(IMAGE, Files.readAllBytes(sharedFile()));
  }

  // What a second class loader of one JVM meets: the shared file is bound
  // to the first, so this one loads a copy of its own, which then goes away.
  @Test
  void refusedSharedFileFallsBackToAPrivateCopy() {
    refused.add(sharedFile().toString());
    String own = loader(LINUX).load();
    assertNotEquals(sharedFile().toString(), own);
    assertEquals(sharedFile().getParent(), Path.of(own).getParent().getParent());
    assertTrue(Path.of(own).getParent().getFileName().toString().startsWith("loader-"));
    assertEquals(List.of(sharedFile().toString(), own), calls);
    assertFalse(Files.exists(Path.of(own)), "the loaded copy is removed");
  }

  @Test
  void concurrentExtractionsAgree() throws Exception {
    int threads = 8;
    ExecutorService pool = Executors.newFixedThreadPool(threads);
    try {
      CyclicBarrier start = new CyclicBarrier(threads);
      List<Future<String>> paths = new ArrayList<>();
      for (int t = 0; t < threads; t++) {
        paths.add(
            pool.submit(
                () -> {
                  start.await();
                  return loader(LINUX).load();
                }));
      }
      for (Future<String> p : paths) assertEquals(sharedFile().toString(), p.get());
    } finally {
      pool.shutdownNow();
    }
    assertArrayEquals(IMAGE, Files.readAllBytes(sharedFile()));
    try (Stream<Path> left = Files.list(sharedFile().getParent())) {
      assertEquals(1, left.count());
    }
  }

  @Test
  void explicitFileIsTheOnlyOneTried() {
    Path file = tmp.resolve("elsewhere/libvorn_text.so");
    props.put(NativeLoader.PATH_PROPERTY, file.toString());
    props.put(NativeLoader.SYSTEM_PROPERTY, "true");
    assertEquals(file.toString(), loader(LINUX).load());
    assertEquals(List.of(file.toString()), calls);

    calls.clear();
    refused.add(file.toString());
    UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class, () -> loader(LINUX).load());
    assertEquals(List.of(file.toString()), calls, "no fallback");
    assertTrue(e.getMessage().contains(file.toString()), e.getMessage());
    assertFalse(Files.exists(sharedFile()));
  }

  @Test
  void systemLibraryComesBeforeTheBundledOne() {
    props.put(NativeLoader.SYSTEM_PROPERTY, "true");
    assertEquals("system library libvorn_text.so", loader(LINUX).load());
    assertEquals(List.of("system vorn_text"), calls);

    calls.clear();
    refused.add("system");
    assertEquals(sharedFile().toString(), loader(LINUX).load());
    assertEquals(List.of("system vorn_text", sharedFile().toString()), calls);
  }

  @Test
  void failureNamesPlatformPathsAndTemporaryDirectory() {
    props.put(NativeLoader.SYSTEM_PROPERTY, "true");
    props.put("java.library.path", "/opt/libs");
    refused.add("system");
    Platform plan9 = new Platform("Plan9", "mips", "vorn_text.so");
    String m = assertThrows(UnsatisfiedLinkError.class, () -> loader(plan9).load()).getMessage();
    for (String part :
        List.of(
            "Plan9/mips",
            "/opt/libs",
            "/hash/vorn/text/native/Plan9/mips/vorn_text.so",
            tmp.toString(),
            "noexec")) {
      assertTrue(m.contains(part), "missing " + part + " in\n" + m);
    }

    // Extracted but refused twice (the folder cannot hold loadable files):
    // both files are named.
    refused.add("*");
    m = assertThrows(UnsatisfiedLinkError.class, () -> loader(LINUX).load()).getMessage();
    assertTrue(m.contains(sharedFile().toString()), m);
    assertTrue(m.contains("loader-"), m);
  }
}
