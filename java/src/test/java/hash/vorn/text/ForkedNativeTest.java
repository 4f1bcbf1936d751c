package hash.vorn.text;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/**
 * The bindings in JVMs of their own, under -Xcheck:jni, which reports any JNI call made while an
 * exception is pending.
 */
class ForkedNativeTest {

  private static ForkedJvm.Result probe(String heap, String mainClass, String... args)
      throws Exception {
    ForkedJvm.Result r =
        ForkedJvm.run(
            ForkedJvm.setting("vorn.test.classpath"),
            List.of(
                "-Xms" + heap,
                "-Xmx" + heap,
                "-XX:+AlwaysPreTouch",
                // Not left to ergonomics, which pick another collector on small machines.
                "-XX:+UseG1GC",
                "-Xcheck:jni",
                "-Dvorn.text.tmpdir=" + ForkedJvm.setting("vorn.text.tmpdir")),
            mainClass,
            args);
    assertEquals(0, r.exitCode(), r::toString);
    assertFalse(r.err().contains("WARNING in native method"), r::toString);
    return r;
  }

  // A 64 MiB heap holds the 40 MiB text but not a second 40 MiB array for
  // its blob: status[0] reads -2, element 1 is untouched, and the caller gets
  // the VM's own OutOfMemoryError.
  @Test
  void failedResultArrayGivesMinusTwoAndTheVmsError() throws Exception {
    ForkedJvm.Result r = probe("64m", OutOfMemoryProbe.class.getName(), "40");
    assertTrue(r.out().contains("OutOfMemoryError status -2 9\n"), r::toString);
    assertTrue(r.out().contains("afterwards 1035 bytes status 0\n"), r::toString);
  }

  @Test
  void noPathKeepsMemory() throws Exception {
    assumeTrue(System.getProperty("os.name").startsWith("Linux"), "reads /proc/self/status");
    ForkedJvm.Result r = probe("96m", LeakProbe.class.getName());
    Matcher m = Pattern.compile("grew (-?\\d+) KiB: (.+)").matcher(r.out());
    int paths = 0;
    while (m.find()) {
      paths++;
      assertTrue(Long.parseLong(m.group(1)) < 32 * 1024, m.group(2) + " keeps memory\n" + r);
    }
    assertEquals(9, paths, r::toString);
  }
}
