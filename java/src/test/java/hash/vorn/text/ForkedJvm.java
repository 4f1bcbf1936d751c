package hash.vorn.text;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/** Runs a main class in a JVM of its own and collects what it printed. */
final class ForkedJvm {

  record Result(int exitCode, String out, String err) {
    @Override
    public String toString() {
      return "exit " + exitCode + "\n--- stdout\n" + out + "\n--- stderr\n" + err;
    }
  }

  private ForkedJvm() {}

  /** A required system property of the test run, set by the Maven build. */
  static String setting(String name) {
    String value = System.getProperty(name);
    assertTrue(value != null && !value.isBlank(), "the build sets -D" + name);
    return value;
  }

  /**
   * Runs {@code JarProbe mode} against the packaged jar with only its bundled library to find,
   * extracting into {@code tmpdir}; a later -D in {@code options} wins.
   */
  static Result jarProbe(Path tmpdir, String mode, String... options)
      throws IOException, InterruptedException {
    List<String> jvm =
        new ArrayList<>(List.of("-Djava.library.path=", "-Dvorn.text.tmpdir=" + tmpdir));
    jvm.addAll(List.of(options));
    return run(
        setting("vorn.test.jar") + File.pathSeparator + setting("vorn.test.probes"),
        jvm,
        JarProbe.class.getName(),
        mode);
  }

  static Result run(String classpath, List<String> jvmOptions, String mainClass, String... args)
      throws IOException, InterruptedException {
    List<String> command = new ArrayList<>();
    command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
    command.addAll(jvmOptions);
    command.add("-cp");
    command.add(classpath);
    command.add(mainClass);
    command.addAll(List.of(args));
    Path out = Files.createTempFile("forked-jvm", ".out");
    Path err = Files.createTempFile("forked-jvm", ".err");
    try {
      Process p =
          new ProcessBuilder(command)
              .redirectOutput(out.toFile())
              .redirectError(err.toFile())
              .start();
      if (!p.waitFor(5, TimeUnit.MINUTES)) {
        p.destroyForcibly();
        throw new AssertionError("forked JVM did not finish: " + command);
      }
      return new Result(
          p.exitValue(),
          Files.readString(out, StandardCharsets.UTF_8),
          Files.readString(err, StandardCharsets.UTF_8));
    } finally {
      Files.deleteIfExists(out);
      Files.deleteIfExists(err);
    }
  }
}
