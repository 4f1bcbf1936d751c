package hash.vorn.text;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * The packaged jar, run as root, against a shared temporary directory where another user (uid
 * 65534, through {@code setpriv}) got there first. The other user's library writes a marker file
 * when it is loaded; the marker's folder is root's, so only a loaded library can make it.
 *
 * <p>Needs root, {@code setpriv} and a C compiler; the build asks for it with {@code
 * -Dvorn.test.second.uid=required}, and without that the tests are skipped where they cannot run.
 */
class HostileFolderIT {

  private static final int ATTACKER = 65534;

  @TempDir Path tmp;

  private Path shared;
  private Path marker;
  private Path evil;

  @BeforeEach
  void sharedTemporaryDirectory() throws Exception {
    boolean possible = ownUid() == 0 && Files.isExecutable(Path.of("/usr/bin/setpriv"));
    if ("required".equals(System.getProperty("vorn.test.second.uid"))) {
      assertTrue(possible, "these tests run as root with setpriv");
    } else {
      assumeTrue(possible, "needs root and setpriv to act as a second user");
    }
    // The other user must reach the shared folder, as it reaches /tmp.
    Files.setAttribute(tmp, "unix:mode", 0755);
    shared = Files.createDirectory(tmp.resolve("shared"));
    Files.setAttribute(shared, "unix:mode", 01777);
    marker = tmp.resolve("marker");
    evil = tmp.resolve("evil.so");
    Path source = tmp.resolve("evil.c");
    Files.writeString(
        source,
        "#include <stdio.h>\n"
            + "__attribute__((constructor)) static void mark(void) {\n"
            + "  FILE *f = fopen(\""
            + marker
            + "\", \"w\");\n"
            + "  if (f) fclose(f);\n"
            + "}\n");
    run(List.of("cc", "-shared", "-fPIC", "-o", evil.toString(), source.toString()), 0);
    Files.setAttribute(evil, "unix:mode", 0755);
  }

  // Proves the marker: the other user's library, named explicitly, leaves it.
  @Test
  void theOtherUsersLibraryLeavesAMarkerWhenLoaded() throws Exception {
    ForkedJvm.Result r = probe("-Dvorn.text.library.path=" + evil);
    assertNotEquals(0, r.exitCode(), r::toString);
    assertTrue(Files.exists(marker), r::toString);
  }

  /**
   * Each script runs as the other user, with U the user folder the JVM will want, V its version
   * folder, F the library's file name, EVIL the other user's library, A a folder of that user and
   * S the shared temporary directory (none of them holds a space). OPEN first makes U as the
   * JVM's user, open to everyone.
   */
  @ParameterizedTest
  @CsvSource(
      delimiter = '|',
      value = {
        "mkdir -m 0777 $U $U/$V && cp $EVIL $U/$V/$F | belongs to uid 65534",
        "mkdir -m 0755 $U $U/$V && cp $EVIL $U/$V/$F | belongs to uid 65534",
        "mkdir -p $A/v/$V && cp $EVIL $A/v/$V/$F && ln -s $A/v $U | is a symbolic link",
        "OPEN mkdir $U/$V && cp $EVIL $U/$V/$F | can be written by other users (mode 0777)",
      })
  void aFolderTheOtherUserMadeOrCanWriteIsRefused(String script, String why) throws Exception {
    Path user = userFolder();
    if (script.startsWith("OPEN ")) {
      // The JVM's user's own folder, left open to everyone.
      Files.createDirectory(user);
      Files.setAttribute(user, "unix:mode", 0777);
      script = script.substring("OPEN ".length());
    }
    asAttacker(script, 0);

    ForkedJvm.Result r = probe();
    assertEquals(1, r.exitCode(), r::toString);
    assertTrue(r.err().contains("refusing " + user), r::toString);
    assertTrue(r.err().contains(why), r::toString);
    assertFalse(Files.exists(marker), "the other user's library was loaded\n" + r);
  }

  // A temporary directory named by the user but reached through the other
  // user's link, into a folder of theirs where they could rename anything.
  @Test
  void aTemporaryDirectoryOfTheOtherUserIsRefused() throws Exception {
    String user = userFolder().getFileName().toString();
    String planted = "$A/t/" + user + "/$V";
    asAttacker("mkdir -p " + planted + " && cp $EVIL " + planted + "/$F && ln -s $A/t $S/t", 0);
    ForkedJvm.Result r = probe("-Dvorn.text.tmpdir=" + shared.resolve("t"));
    assertEquals(1, r.exitCode(), r::toString);
    assertTrue(r.err().contains("refusing " + tmp.resolve("attacker/t")), r::toString);
    assertTrue(r.err().contains("belongs to uid 65534, neither to this JVM's user"), r::toString);
    assertFalse(Files.exists(marker), "the other user's library was loaded\n" + r);
  }

  // A folder the JVM made is the user's alone: the other user can neither
  // replace, remove nor add a file in it, so the next run loads the same file.
  @Test
  void theFolderTheJvmMadeStaysItsOwn() throws Exception {
    ForkedJvm.Result first = probe();
    assertEquals(0, first.exitCode(), first::toString);
    Path file = userFolder().resolve(versionFolder()).resolve(System.mapLibraryName("vorn_text"));
    assertTrue(first.out().contains("loaded " + file), first::toString);

    for (String attempt :
        List.of(
            "cp $EVIL $U/$V/$F",
            "rm -f $U/$V/$F",
            "cp $EVIL $U/$V/x",
            "mv $U $A/moved",
            "rm -rf $U",
            "chmod 0777 $U")) {
      assertNotEquals(0, asAttacker(attempt, -1), attempt + " succeeded");
    }

    ForkedJvm.Result second = probe();
    assertEquals(0, second.exitCode(), second::toString);
    assertTrue(second.out().contains("loaded " + file), second::toString);
    assertFalse(Files.exists(marker), second::toString);
  }

  private ForkedJvm.Result probe(String... options) throws Exception {
    return ForkedJvm.jarProbe(shared, "load", options);
  }


  private Path userFolder() {
    return shared.resolve(
        "vorn_text-" + System.getProperty("user.name").replaceAll("[^A-Za-z0-9._-]", "_"));
  }

  private static String versionFolder() throws IOException {
    try (InputStream in =
        NativeLoader.class.getResourceAsStream(Platform.current().resourcePath())) {
      assertTrue(in != null, "the jar carries a library for " + Platform.current());
      return NativeLoader.folderName(in.readAllBytes());
    }
  }

  /** Runs {@code script} with sh as the other user; returns its exit status. */
  private int asAttacker(String script, int expected) throws Exception {
    Path home = tmp.resolve("attacker");
    if (!Files.exists(home)) {
      Files.createDirectory(home);
      Files.setAttribute(home, "unix:uid", ATTACKER);
      Files.setAttribute(home, "unix:gid", ATTACKER);
    }
    String env =
        String.format(
            "U='%s' V='%s' F='%s' EVIL='%s' A='%s' S='%s'; ",
            userFolder(), versionFolder(), System.mapLibraryName("vorn_text"), evil, home, shared);
    return run(
        List.of(
            "setpriv",
            "--reuid=" + ATTACKER,
            "--regid=" + ATTACKER,
            "--clear-groups",
            "sh",
            "-c",
            env + script),
        expected);
  }

  private static int run(List<String> command, int expected) throws Exception {
    Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
    String out = new String(p.getInputStream().readAllBytes());
    assertTrue(p.waitFor(1, TimeUnit.MINUTES), command::toString);
    if (expected >= 0) assertEquals(expected, p.exitValue(), command + "\n" + out);
    return p.exitValue();
  }

  private static int uid(Path p) throws IOException {
    return (Integer) Files.getAttribute(p, "unix:uid", LinkOption.NOFOLLOW_LINKS);
  }

  private int ownUid() throws IOException {
    Path probe = Files.createTempFile(tmp, "uid", "");
    try {
      return uid(probe);
    } finally {
      Files.delete(probe);
    }
  }
}
