package hash.vorn.text;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.BasicFileAttributes;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The packaged jar on a clean class path (the jar and the probe, no java.library.path), each run
 * in a JVM of its own.
 */
class BundledJarIT {

  private static final String FOX = "fingerprint 4 2 d4004a692a122d3c\n";

  @TempDir Path tmp;

  private ForkedJvm.Result probe(String mode, String... options) throws Exception {
    return ForkedJvm.jarProbe(tmp, mode, options);
  }


  private static String loadedFile(ForkedJvm.Result r) {
    assertEquals(0, r.exitCode(), r::toString);
    assertTrue(r.out().contains(FOX), r::toString);
    String line = r.out().lines().filter(l -> l.startsWith("loaded ")).findFirst().orElseThrow();
    return line.substring("loaded ".length());
  }

  @Test
  void bundledLibraryLoadsAndASecondRunReusesIt() throws Exception {
    Path file = Path.of(loadedFile(probe("load")));
    assertTrue(file.startsWith(tmp), file + " lies under " + tmp);
    assertEquals(System.mapLibraryName("vorn_text"), file.getFileName().toString());
    BasicFileAttributes before = Files.readAttributes(file, BasicFileAttributes.class);

    assertEquals(file.toString(), loadedFile(probe("load")));
    BasicFileAttributes after = Files.readAttributes(file, BasicFileAttributes.class);
    assertEquals(before.fileKey(), after.fileKey());
    assertEquals(before.lastModifiedTime(), after.lastModifiedTime());
  }

  // Three class loaders, four threads each, all loading at the same moment:
  // each loader binds its own file and every call gives the same blob.
  @Test
  void classLoadersAndThreadsLoadAtOnce() throws Exception {
    ForkedJvm.Result r = probe("loaders");
    assertEquals(0, r.exitCode(), r::toString);
    assertTrue(r.out().contains("loaders 3 files 3 calls 12"), r::toString);
  }

  @Test
  void explicitFileAndSystemLibrary() throws Exception {
    Path file = Path.of(loadedFile(probe("load")));

    assertEquals(file.toString(), loadedFile(probe("load", "-Dvorn.text.library.path=" + file)));
    assertEquals(
        "system library " + file.getFileName(),
        loadedFile(
            probe(
                "load",
                "-Dvorn.text.use.system.library=true",
                "-Djava.library.path=" + file.getParent())));

    // A missing explicit file is an error, never a reason to use another.
    Path missing = tmp.resolve("missing").resolve(file.getFileName());
    ForkedJvm.Result r = probe("load", "-Dvorn.text.library.path=" + missing);
    assertEquals(1, r.exitCode(), r::toString);
    assertTrue(r.err().contains("UnsatisfiedLinkError"), r::toString);
    assertTrue(r.err().contains(missing.toString()), r::toString);
    assertFalse(r.err().contains("bundled"), r::toString);
  }
}
