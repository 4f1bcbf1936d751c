package hash.vorn.text.spark;

import java.io.FileNotFoundException;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.file.AccessDeniedException;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.NotDirectoryException;
import java.nio.file.attribute.BasicFileAttributes;
import org.apache.hadoop.conf.Configuration;
import org.apache.hadoop.fs.FileStatus;
import org.apache.hadoop.fs.FileSystem;
import org.apache.hadoop.fs.Path;
import org.apache.spark.SparkConf;
import scala.Tuple2;

/**
 * What can be known wrong before any work: an output that would be overwritten, inputs that do not
 * exist or cannot be read, an earlier run that is none. Checked before Spark starts, so a mistake
 * costs a second and one line instead of the whole run and a stack trace.
 */
final class Preflight {
  /** Status 2: the command asks for something it may not have. */
  static final int USAGE = 2;
  /** Status 1: an input or the output's place cannot be used. */
  static final int INPUT = 1;

  /** Why the run cannot start, and the exit status that says which kind of reason it is. */
  static final class Refused extends RuntimeException {
    private static final long serialVersionUID = 1L;
    final int status;

    Refused(int status, String message) {
      super(message);
      this.status = status;
    }
  }

  private Preflight() {}

  /**
   * The Hadoop configuration the run will have: Hadoop's defaults and site files, and the {@code
   * spark.hadoop.*} settings that spark-submit passes on.
   */
  static Configuration hadoopConfiguration() {
    Configuration conf = new Configuration();
    for (Tuple2<String, String> entry : new SparkConf().getAll()) {
      if (entry._1().startsWith("spark.hadoop.")) {
        conf.set(entry._1().substring("spark.hadoop.".length()), entry._2());
      }
    }
    return conf;
  }

  static void check(DedupOptions options, Configuration conf) {
    Path output = new Path(options.output());
    Path qualifiedOutput = qualified(output, conf);
    for (String input : options.inputs()) {
      readable(input, conf);
      if (options.overwrite() && isWithin(qualified(new Path(input), conf), qualifiedOutput)) {
        throw new Refused(
            USAGE, "--overwrite would delete the input " + input + " inside " + options.output());
      }
    }
    if (options.against() != null) {
      if (qualified(new Path(options.against()), conf).equals(qualifiedOutput)) {
        throw new Refused(USAGE, "--against and --output name the same folder");
      }
      try {
        DocumentSet.checkSettings(conf, options.against(), options);
      } catch (UncheckedIOException e) {
        throw new Refused(INPUT, e.getMessage());
      }
    }
    writable(options.output(), "--output", options.overwrite(), conf);
    if (options.keptRows() != null) {
      Path rows = qualified(new Path(options.keptRows()), conf);
      if (isWithin(rows, qualifiedOutput) || isWithin(qualifiedOutput, rows)) {
        throw new Refused(
            USAGE, "--write-kept-rows and --output must be apart, not one inside the other");
      }
      for (String input : options.inputs()) {
        Path in = qualified(new Path(input), conf);
        if (isWithin(rows, in) || isWithin(in, rows)) {
          throw new Refused(
              USAGE, "--write-kept-rows " + options.keptRows() + " overlaps the input " + input);
        }
      }
      writable(options.keptRows(), "--write-kept-rows", options.overwrite(), conf);
    }
  }

  private static void writable(String name, String option, boolean overwrite, Configuration conf) {
    Path output = new Path(name);
    try {
      FileSystem fs = output.getFileSystem(conf);
      FileStatus status = statusOrNull(fs, output);
      if (status != null) {
        if (!overwrite) {
          throw new Refused(
              USAGE,
              name + " already exists; give --overwrite to replace it, or another " + option);
        }
        if (!status.isDirectory()) {
          throw new Refused(
              USAGE, name + " is a file; --overwrite replaces a folder of results only");
        }
        return;
      }
      // The results are written at the end: a folder that cannot be made must be found now.
      Path parent = output.getParent();
      while (parent != null && statusOrNull(fs, parent) == null) {
        parent = parent.getParent();
      }
      if (parent == null) {
        return;
      }
      FileStatus place = fs.getFileStatus(parent);
      if (!place.isDirectory()) {
        throw new Refused(INPUT, "cannot write " + name + ": " + parent + " is a file");
      }
      if (fs.getUri().getScheme().equals("file")) {
        java.nio.file.Path local = java.nio.file.Path.of(fs.makeQualified(parent).toUri());
        if (!Files.isWritable(local)) {
          throw new Refused(
              INPUT, "cannot write " + name + ": " + local + ": Permission denied");
        }
      }
    } catch (IOException e) {
      throw new Refused(INPUT, "cannot write " + name + ": " + e.getMessage());
    }
  }

  private static FileStatus statusOrNull(FileSystem fs, Path path) throws IOException {
    try {
      return fs.getFileStatus(path);
    } catch (FileNotFoundException e) {
      return null;
    }
  }

  /**
   * Refuses an input that does not exist, or a file or folder that cannot be opened, with the
   * operating system's reason. Entries further down a folder are not visited here: the walk reports
   * each of those with the other failed documents.
   */
  static void readable(String input, Configuration conf) {
    Path path = new Path(input);
    try {
      FileSystem fs = path.getFileSystem(conf);
      if (!fs.getUri().getScheme().equals("file")) {
        fs.getFileStatus(path);
        return;
      }
      java.nio.file.Path local = java.nio.file.Path.of(fs.makeQualified(path).toUri());
      BasicFileAttributes attributes = Files.readAttributes(local, BasicFileAttributes.class);
      if (attributes.isDirectory()) {
        try (DirectoryStream<java.nio.file.Path> listing = Files.newDirectoryStream(local)) {
          listing.iterator().hasNext();
        }
      } else if (attributes.isRegularFile()) {
        // Opening a pipe would wait for a writer; the walk reports those.
        try (InputStream in = Files.newInputStream(local)) {
          in.read();
        }
      }
    } catch (FileNotFoundException e) {
      throw new Refused(INPUT, "cannot read " + input + ": No such file or directory");
    } catch (FileSystemException e) {
      throw new Refused(INPUT, "cannot read " + input + ": " + reason(e));
    } catch (IOException | UncheckedIOException e) {
      throw new Refused(INPUT, "cannot read " + input + ": " + e.getMessage());
    }
  }

  /** The operating system's words for a failed file operation, which the JDK keeps apart. */
  static String reason(FileSystemException e) {
    if (e.getReason() != null) {
      return e.getReason();
    }
    if (e instanceof NoSuchFileException) {
      return "No such file or directory";
    }
    if (e instanceof AccessDeniedException) {
      return "Permission denied";
    }
    if (e instanceof NotDirectoryException) {
      return "Not a directory";
    }
    return e.getClass().getSimpleName();
  }

  private static Path qualified(Path path, Configuration conf) {
    try {
      return path.getFileSystem(conf).makeQualified(path);
    } catch (IOException e) {
      throw new Refused(INPUT, "cannot resolve " + path + ": " + e.getMessage());
    }
  }

  /** Whether {@code path} is {@code folder} or lies below it. */
  private static boolean isWithin(Path path, Path folder) {
    for (Path p = path; p != null; p = p.getParent()) {
      if (p.equals(folder)) {
        return true;
      }
    }
    return false;
  }
}
