package hash.vorn.text;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Collections;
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
import org.junit.jupiter.params.provider.EnumSource;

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
  /** The jar's resources the loader sees; by default the Linux x86-64 library alone. */
  private final Map<String, byte[]> jar = new HashMap<>(Map.of(LINUX.resourcePath(), IMAGE));

  /** Records each load; refuses the paths (or "system") in {@link #refused}. */
  private final NativeLoader.Linker linker =
      new NativeLoader.Linker() {
        @Override
        public void load(String absolutePath) {
          calls.add(absolutePath);
          if (refused.contains(absolutePath) || refused.contains("*")) {
            throw new UnsatisfiedLinkError("refused " + absolutePath);
          }
          Path file = Path.of(absolutePath);
          if (file.startsWith(tmp.resolve("vorn_text-tester"))) {
            // What the JVM would map: the bundled bytes, in a file only this user can write.
            assertFalse(Files.isSymbolicLink(file), absolutePath);
            assertTrue(privateFile(file), absolutePath);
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
        path -> jar.containsKey(path) ? new ByteArrayInputStream(jar.get(path)) : null,
        platform,
        linker);
  }

  private boolean privateFile(Path file) {
    try {
      byte[] bytes = Files.readAllBytes(file);
      return Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)
          && jar.values().stream().anyMatch(image -> Arrays.equals(image, bytes))
          && Collections.disjoint(
              Files.getPosixFilePermissions(file, LinkOption.NOFOLLOW_LINKS),
              Set.of(PosixFilePermission.GROUP_WRITE, PosixFilePermission.OTHERS_WRITE));
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  private Path userFolder() {
    return tmp.resolve("vorn_text-tester");
  }

  private Path sharedFile() {
    return userFolder()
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

  private static final int NOBODY = 65534;

  /**
   * Folders on the way to the library that another user could have made or could change. Each
   * holds a file with the bundled bytes where the loader would look, as an attacker would leave it
   * to swap after the check; none may be loaded, touched or written into.
   */
  enum Hostile {
    USER_FOLDER_OPEN_TO_OTHERS("can be written by other users (mode 0777)"),
    VERSION_FOLDER_OPEN_TO_GROUP("can be written by other users (mode 0770)"),
    USER_FOLDER_IS_A_LINK("is a symbolic link"),
    VERSION_FOLDER_IS_A_LINK("is a symbolic link"),
    USER_FOLDER_IS_A_FILE("is not a plain folder"),
    USER_FOLDER_OF_ANOTHER_USER("belongs to uid 65534, not to this JVM's user"),
    SHARED_BASE_WITHOUT_STICKY_BIT("without the sticky bit (mode 0777)"),
    BASE_OF_ANOTHER_USER("belongs to uid 65534, neither to this JVM's user");

    final String why;

    Hostile(String why) {
      this.why = why;
    }
  }

  @ParameterizedTest
  @EnumSource(Hostile.class)
  void hostileFoldersAreRefusedAndNothingInThemIsLoaded(Hostile h) throws IOException {
    if (h == Hostile.USER_FOLDER_OF_ANOTHER_USER || h == Hostile.BASE_OF_ANOTHER_USER) {
      assumeTrue(uid(tmp) == 0, "giving a folder to another user takes root");
    }
    Path base = tmp;
    Path planted = tmp.resolve("planted");
    Path version = userFolder().resolve(NativeLoader.folderName(IMAGE));
    switch (h) {
      case USER_FOLDER_OPEN_TO_OTHERS, USER_FOLDER_OF_ANOTHER_USER -> {
        Files.createDirectories(version);
        plant(version);
        if (h == Hostile.USER_FOLDER_OF_ANOTHER_USER) {
          Files.setAttribute(userFolder(), "unix:uid", NOBODY);
        } else {
          setMode(userFolder(), "rwxrwxrwx");
        }
      }
      case VERSION_FOLDER_OPEN_TO_GROUP -> {
        Files.createDirectories(version);
        plant(version);
        setMode(version, "rwxrwx---");
      }
      case USER_FOLDER_IS_A_LINK -> {
        Files.createDirectories(planted.resolve(version.getFileName()));
        plant(planted.resolve(version.getFileName()));
        Files.createSymbolicLink(userFolder(), planted);
      }
      case VERSION_FOLDER_IS_A_LINK -> {
        Files.createDirectories(planted);
        plant(planted);
        Files.createDirectories(userFolder());
        Files.createSymbolicLink(version, planted);
      }
      case USER_FOLDER_IS_A_FILE -> Files.write(userFolder(), IMAGE);
      case SHARED_BASE_WITHOUT_STICKY_BIT, BASE_OF_ANOTHER_USER -> {
        base = tmp.resolve("shared");
        Files.createDirectories(base);
        if (h == Hostile.BASE_OF_ANOTHER_USER) {
          Files.setAttribute(base, "unix:mode", 01777);
          Files.setAttribute(base, "unix:uid", NOBODY);
        } else {
          setMode(base, "rwxrwxrwx");
        }
        props.put(NativeLoader.TMPDIR_PROPERTY, base.toString());
      }
    }
    Map<Path, byte[]> before = snapshot(tmp);

    String m = assertThrows(UnsatisfiedLinkError.class, () -> loader(LINUX).load()).getMessage();
    assertTrue(m.contains(h.why), m);
    assertTrue(m.contains("refusing " + base), m);
    assertEquals(List.of(), calls, "nothing is loaded");
    Map<Path, byte[]> after = snapshot(tmp);
    assertEquals(before.keySet(), after.keySet(), "nothing is written");
    for (Path p : before.keySet()) assertArrayEquals(before.get(p), after.get(p), p.toString());
  }

  /** A library file that is not this loader's own, where it would look for its own. */
  private void plant(Path folder) throws IOException {
    Files.write(folder.resolve(LINUX.fileName()), IMAGE);
  }

  /**
   * What may sit at the library's own name in the user's own folders: no such file is loaded; it
   * is replaced by a fresh private copy, which is.
   */
  enum Leftover {
    OTHER_BYTES,
    LINK_TO_THE_SAME_BYTES,
    SAME_BYTES_WRITABLE_BY_OTHERS,
    SAME_BYTES_OF_ANOTHER_USER,
    FOLDER
  }

  @ParameterizedTest
  @EnumSource(Leftover.class)
  void aFileThatFailsAnyCheckIsReplacedNotLoaded(Leftover l) throws IOException {
    if (l == Leftover.SAME_BYTES_OF_ANOTHER_USER) {
      assumeTrue(uid(tmp) == 0, "giving a file to another user takes root");
    }
    loader(LINUX).load();
    calls.clear();
    Path file = sharedFile();
    Files.delete(file);
    Path elsewhere = tmp.resolve("elsewhere");
    switch (l) {
      case OTHER_BYTES -> Files.write(file, new byte[] {0x7F, 'E', 'L'});
      case LINK_TO_THE_SAME_BYTES -> {
        Files.write(elsewhere, IMAGE);
        Files.createSymbolicLink(file, elsewhere);
      }
      case SAME_BYTES_WRITABLE_BY_OTHERS -> {
        Files.write(file, IMAGE);
        setMode(file, "rw-rw-rw-");
      }
      case SAME_BYTES_OF_ANOTHER_USER -> {
        Files.write(file, IMAGE);
        setMode(file, "rw-------");
        Files.setAttribute(file, "unix:uid", NOBODY);
      }
      case FOLDER -> Files.createDirectory(file);
    }

    if (l == Leftover.FOLDER) {
      String m = assertThrows(UnsatisfiedLinkError.class, () -> loader(LINUX).load()).getMessage();
      assertTrue(m.contains(file.toString()), m);
      assertEquals(List.of(), calls);
      return;
    }
    assertEquals(file.toString(), loader(LINUX).load());
    assertEquals(List.of(file.toString()), calls);
    assertTrue(privateFile(file));
    assertEquals(uid(tmp), uid(file));
    if (l == Leftover.LINK_TO_THE_SAME_BYTES) {
      assertArrayEquals(IMAGE, Files.readAllBytes(elsewhere), "the link's target is not written");
    }
  }

  private static void setMode(Path p, String mode) throws IOException {
    Files.setPosixFilePermissions(p, PosixFilePermissions.fromString(mode));
  }

  private static int uid(Path p) throws IOException {
    return (Integer) Files.getAttribute(p, "unix:uid", LinkOption.NOFOLLOW_LINKS);
  }

  /** Every file under {@code root} (links not followed) with its bytes. */
  private static Map<Path, byte[]> snapshot(Path root) throws IOException {
    Map<Path, byte[]> files = new HashMap<>();
    try (Stream<Path> all = Files.walk(root)) {
      for (Path p : (Iterable<Path>) all::iterator) {
        boolean file = Files.isRegularFile(p, LinkOption.NOFOLLOW_LINKS);
        files.put(p, file ? Files.readAllBytes(p) : new byte[0]);
      }
    }
    return files;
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

  /**
   * A jar with the three libraries a release carries: each JVM gets the one built for its OS and
   * processor, and a JVM none fits is told which platforms the jar serves.
   */
  @Test
  void choosesByOsAndArchitectureAndNamesWhatTheJarCarries() throws IOException {
    byte[] arm = {0x7F, 'E', 'L', 'F', 'a', 'r', 'm'};
    byte[] windows = {'M', 'Z', 9};
    Platform linuxArm =
        new Platform("Linux", Platform.normalizeArch("aarch64"), "libvorn_text.so");
    Platform win = new Platform("Windows", "x86_64", "vorn_text.dll");
    jar.put(linuxArm.resourcePath(), arm);
    jar.put(win.resourcePath(), windows);
    jar.put(
        Platform.PLATFORMS_RESOURCE,
        "Linux/aarch64\nLinux/x86_64\nWindows/x86_64\n".getBytes(StandardCharsets.UTF_8));

    Path loaded = Path.of(loader(linuxArm).load());
    assertArrayEquals(arm, Files.readAllBytes(loaded));
    assertEquals("libvorn_text.so", loaded.getFileName().toString());
    assertArrayEquals(IMAGE, Files.readAllBytes(Path.of(loader(LINUX).load())));
    assertArrayEquals(windows, Files.readAllBytes(Path.of(loader(win).load())));

    for (Platform none :
        List.of(
            new Platform("Linux", "riscv64", "libvorn_text.so"),
            new Platform("Mac", "aarch64", "libvorn_text.dylib"))) {
      String m = assertThrows(UnsatisfiedLinkError.class, () -> loader(none).load()).getMessage();
      assertTrue(
          m.contains(
              "carries libraries for Linux/aarch64, Linux/x86_64, Windows/x86_64 only"),
          m);
      assertTrue(m.contains("no library for " + none), m);
    }
  }

  @Test
  void aJarWithoutAListStillSaysWhatIsMissing() {
    Platform arm = new Platform("Linux", "aarch64", "libvorn_text.so");
    String m = assertThrows(UnsatisfiedLinkError.class, () -> loader(arm).load()).getMessage();
    assertTrue(m.contains("carries no library for Linux/aarch64; it carries no native library"), m);
  }
}
