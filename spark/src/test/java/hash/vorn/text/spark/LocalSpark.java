package hash.vorn.text.spark;

import java.io.File;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.apache.spark.sql.SparkSession;

/**
 * One Spark session for every test class, in {@code local-cluster[2,1,1024]} mode: a master and two
 * workers inside the test JVM, and one executor JVM of its own per worker, loopback only. So the
 * job's closures are serialized for real and each executor loads the native library itself, as on
 * a cluster.
 *
 * <p>Workers start executors from a Spark installation's {@code jars} folder; the tests build one
 * out of their own class path (links to the jars Maven resolved), and hand the module's class
 * folders and the JVM's {@code --add-opens} flags to the executors.
 */
final class LocalSpark {
  private static SparkSession session;

  private LocalSpark() {}

  static synchronized SparkSession session() {
    if (session == null) {
      List<String> folders = new ArrayList<>();
      Path home = sparkHome(folders);
      // The workers run inside this JVM and find the installation through these two properties.
      System.setProperty("spark.testing", "true");
      System.setProperty("spark.test.home", home.toString());
      session =
          SparkSession.builder()
              .master("local-cluster[2,1,1024]")
              .appName("vorn-text tests")
              .config("spark.ui.enabled", false)
              .config("spark.driver.host", "127.0.0.1")
              .config("spark.driver.bindAddress", "127.0.0.1")
              .config("spark.sql.shuffle.partitions", 2)
              .config("spark.executor.memory", "1024m")
              .config("spark.executor.extraClassPath", String.join(File.pathSeparator, folders))
              .config("spark.executor.extraJavaOptions", jvmFlags())
              .getOrCreate();
    }
    return session;
  }

  /**
   * A folder with {@code jars/} linking every jar of the class path; the class path's folders go to
   * {@code folders}.
   */
  private static Path sparkHome(List<String> folders) {
    String classPath = System.getProperty("surefire.test.class.path");
    if (classPath == null || classPath.isBlank()) {
      classPath = System.getProperty("java.class.path");
    }
    try {
      Path home = Files.createTempDirectory("vorn-spark-home");
      Path jars = Files.createDirectories(home.resolve("jars"));
      Files.createDirectories(home.resolve("launcher/target/scala-2.13"));
      int n = 0;
      for (String entry : classPath.split(File.pathSeparator)) {
        Path path = Path.of(entry).toAbsolutePath();
        if (Files.isDirectory(path)) {
          folders.add(path.toString());
        } else if (entry.endsWith(".jar") && Files.isRegularFile(path)) {
          // Numbered: two artifacts may share a file name.
          Files.createSymbolicLink(jars.resolve(n++ + "-" + path.getFileName()), path);
        }
      }
      home.toFile().deleteOnExit();
      return home;
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  /** The flags this JVM was started with that open JDK internals to Spark. */
  private static String jvmFlags() {
    List<String> flags = new ArrayList<>();
    for (String arg : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
      if (arg.startsWith("--add-opens")
          || arg.startsWith("-Djdk.reflect")
          || arg.startsWith("-Dio.netty")) {
        flags.add(arg);
      }
    }
    return String.join(" ", flags);
  }
}
