package hash.vorn.text.spark;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Deque;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.stream.Stream;
import org.apache.hadoop.conf.Configuration;
import org.apache.hadoop.fs.FileStatus;
import org.apache.hadoop.fs.FileSystem;
import org.apache.hadoop.fs.Path;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;

/**
 * The driver's listing of the input paths, by the command line's rules: a folder's entries sorted
 * by name as bytes, depth first; links to files followed, links to folders not (so no walk can go
 * round in a circle); every entry that is not a document reported with the reason; a file reached
 * by several paths counted once, under the first name in that order. Local paths are walked with
 * the JDK, which tells links apart; other file systems through Hadoop, guarded against a folder
 * that contains itself.
 */
final class FolderWalk {
  /** How the reason of an entry left out on purpose starts. */
  static final String SKIPPED = "skipped: ";

  private final Configuration conf;
  private final List<Row> found = new ArrayList<>();
  // Files by what they are (their real path), entries by where they are (their folder's real path
  // and name), so that neither is read or reported twice.
  private final Set<String> seen = new HashSet<>();
  private final Set<String> places = new HashSet<>();

  FolderWalk(Configuration conf) {
    this.conf = conf;
  }

  /** {@code id}, {@code path}, {@code length}, {@code error} of every entry, in walk order. */
  List<Row> found() {
    return found;
  }

  void operand(String input) {
    Path root = new Path(input);
    try {
      FileSystem fs = root.getFileSystem(conf);
      if (fs.getUri().getScheme().equals("file")) {
        local(input, java.nio.file.Path.of(fs.makeQualified(root).toUri()));
        return;
      }
      FileStatus status = fs.getFileStatus(root);
      if (status.isDirectory()) {
        Deque<Path> stack = new ArrayDeque<>();
        hadoop(fs, status, input.endsWith("/") ? input : input + "/", stack);
      } else {
        file(input, status.getPath().toString(), status.getLen(), status.getPath().toString());
      }
    } catch (IOException e) {
      throw DocumentReader.unreadable(input, e);
    }
  }

  private void local(String input, java.nio.file.Path path) throws IOException {
    BasicFileAttributes attributes;
    try {
      attributes = Files.readAttributes(path, BasicFileAttributes.class);
    } catch (FileSystemException e) {
      throw new IOException(reason(e), e);
    }
    if (attributes.isDirectory()) {
      localFolder(path, input.endsWith("/") ? input : input + "/");
    } else {
      localEntry(input, path, attributes);
    }
  }

  private void localFolder(java.nio.file.Path folder, String prefix) {
    List<java.nio.file.Path> names;
    try (Stream<java.nio.file.Path> listing = Files.list(folder)) {
      names = new ArrayList<>(listing.toList());
    } catch (IOException | java.io.UncheckedIOException e) {
      String id = prefix.substring(0, prefix.length() - 1);
      found.add(RowFactory.create(id, null, null, "cannot list folder: " + e.getMessage()));
      return;
    }
    names.sort((a, b) -> Arrays.compareUnsigned(bytes(a), bytes(b)));
    for (java.nio.file.Path entry : names) {
      String id = prefix + entry.getFileName();
      try {
        // An entry reached again through another path is neither read nor reported twice.
        if (!places.add(entry.getParent().toRealPath().resolve(entry.getFileName()).toString())) {
          continue;
        }
        BasicFileAttributes own =
            Files.readAttributes(entry, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        BasicFileAttributes target;
        try {
          target =
              own.isSymbolicLink() ? Files.readAttributes(entry, BasicFileAttributes.class) : own;
        } catch (NoSuchFileException e) {
          found.add(RowFactory.create(id, null, null, "cannot read: broken symbolic link"));
          continue;
        } catch (FileSystemException e) {
          found.add(RowFactory.create(id, null, null, "cannot read: " + reason(e)));
          continue;
        }
        if (target.isDirectory()) {
          if (own.isSymbolicLink()) {
            String why = SKIPPED + "a symbolic link to a folder is not followed";
            found.add(RowFactory.create(id, null, null, why));
          } else {
            localFolder(entry, id + "/");
          }
        } else {
          localEntry(id, entry, target);
        }
      } catch (IOException e) {
        found.add(RowFactory.create(id, null, null, "cannot read: " + e.getMessage()));
      }
    }
  }

  private void localEntry(String id, java.nio.file.Path path, BasicFileAttributes attributes)
      throws IOException {
    if (!attributes.isRegularFile()) {
      found.add(RowFactory.create(id, null, null, SKIPPED + "not a regular file"));
      return;
    }
    // In Hadoop's form, which the readers' Path(String) parses back: the URI's own string holds
    // escapes (%3C for <) that it would escape once more and so name another file.
    file(id, new Path(path.toUri()).toString(), attributes.size(), path.toRealPath().toString());
  }

  private static byte[] bytes(java.nio.file.Path entry) {
    return entry.getFileName().toString().getBytes(StandardCharsets.UTF_8);
  }

  /** The message for a file system error, "symbolic link loop" for ELOOP. */
  private static String reason(FileSystemException e) {
    String why = Preflight.reason(e);
    return why.contains("Too many levels of symbolic links") ? "symbolic link loop" : why;
  }

  private void hadoop(FileSystem fs, FileStatus folder, String prefix, Deque<Path> stack)
      throws IOException {
    Path real = fs.resolvePath(folder.getPath());
    if (stack.contains(real)) {
      String id = prefix.substring(0, prefix.length() - 1);
      found.add(RowFactory.create(id, null, null, "cannot read: symbolic link loop"));
      return;
    }
    stack.push(real);
    FileStatus[] entries = fs.listStatus(folder.getPath());
    Arrays.sort(
        entries,
        (a, b) ->
            Arrays.compareUnsigned(
                a.getPath().getName().getBytes(StandardCharsets.UTF_8),
                b.getPath().getName().getBytes(StandardCharsets.UTF_8)));
    for (FileStatus entry : entries) {
      String id = prefix + entry.getPath().getName();
      if (entry.isDirectory()) {
        hadoop(fs, entry, id + "/", stack);
      } else if (entry.isFile()) {
        if (places.add(entry.getPath().toString())) {
          String identity = fs.resolvePath(entry.getPath()).toString();
          file(id, entry.getPath().toString(), entry.getLen(), identity);
        }
      } else {
        found.add(RowFactory.create(id, null, null, SKIPPED + "not a regular file"));
      }
    }
    stack.pop();
  }

  /** A document, unless the same file was reached before by another path. */
  private void file(String id, String path, long length, String identity) {
    if (seen.add(identity)) {
      found.add(RowFactory.create(id, path, length, null));
    }
  }
}
