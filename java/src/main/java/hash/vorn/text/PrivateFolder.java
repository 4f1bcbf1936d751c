package hash.vorn.text;

import java.io.IOException;
import java.io.InputStream;
import java.nio.channels.Channels;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;
import java.util.Map;
import java.util.Set;

/**
 * A folder under the temporary directory that nobody but this JVM's user can change, so that a
 * file checked in it is still the same file when the JVM loads it.
 *
 * <p>Where the file system knows owners and modes (every Unix), each folder from the temporary
 * directory down must be a real folder, not a symbolic link, owned by the user whose files this
 * JVM creates, and writable by nobody else; a folder that exists and fails any of this is refused,
 * never repaired or used, since another user may already hold files or open handles in it. The
 * temporary directory itself must belong to that user or to root, and it and the folders above it
 * may be shared (as {@code /tmp} is) only with the sticky bit, which stops other users from
 * renaming or removing our entries. The owners of the folders above it are trusted as much as
 * whoever chose that directory for this JVM (on a cluster node, the service that launched it).
 *
 * <p>Windows reports neither owners nor modes here. There the folder lives in the temporary
 * directory of the user (under the user's profile, which other users cannot write by default),
 * links and junctions on the way are refused all the same, and files are still written under fresh
 * names, checked and loaded by the name that was checked.
 */
final class PrivateFolder {

  /** The owner recorded where the file system has none (Windows). */
  private static final int NO_OWNER = -1;

  private static final LinkOption NOFOLLOW = LinkOption.NOFOLLOW_LINKS;
  private static final int OTHERS_WRITE = 0022;
  private static final int STICKY = 01000;

  private final Path path;
  private final int uid;

  private PrivateFolder(Path path, int uid) {
    this.path = path;
    this.uid = uid;
  }

  /**
   * Returns the folder {@code base/names[0]/names[1]/...}, making the missing ones with owner-only
   * permissions, after checking {@code base}, the folders above it and each folder below it.
   *
   * @throws IOException naming the folder that failed a check and why
   */
  static PrivateFolder open(Path base, String... names) throws IOException {
    if (!Files.exists(base)) Files.createDirectories(base, ownerOnly());
    Path dir = base.toRealPath();
    boolean unix = hasOwners();
    int uid = NO_OWNER;
    if (unix) {
      for (Path p = dir; p != null; p = p.getParent()) checkShared(p);
      uid = ownerOfNewFiles(dir);
      // Whoever owns a folder can rename what is in it, sticky bit or not.
      int owner = (Integer) unixAttributes(dir, "uid").get("uid");
      if (owner != uid && owner != 0) {
        String who = "neither to this JVM's user (uid " + uid + ") nor to root";
        throw refused(dir, "belongs to uid " + owner + ", " + who);
      }
    }
    for (String name : names) {
      dir = dir.resolve(name);
      try {
        Files.createDirectory(dir, ownerOnly());
      } catch (FileAlreadyExistsException e) {
        // Checked below like one we made.
      }
      check(dir, uid, true);
    }
    return new PrivateFolder(dir, uid);
  }

  Path resolve(String fileName) {
    return path.resolve(fileName);
  }

  /** A new, empty folder inside this one, under a name no one has used. */
  PrivateFolder newFolder(String prefix) throws IOException {
    Path dir = Files.createTempDirectory(path, prefix, ownerOnly());
    check(dir, uid, true);
    return new PrivateFolder(dir, uid);
  }

  /** A new file inside this one, under a name no one has used, holding {@code bytes}. */
  Path newFile(String prefix, String suffix, byte[] bytes) throws IOException {
    Path file = Files.createTempFile(path, prefix, suffix, ownerOnly());
    try {
      Files.write(file, bytes, StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS);
    } catch (IOException e) {
      Files.deleteIfExists(file);
      throw e;
    }
    return file;
  }

  /**
   * Whether {@code fileName} here is a regular file (not a link) of this user, writable by nobody
   * else, with exactly the bytes of {@code image}. Nobody else can change the folder, so the file
   * stays as checked.
   */
  boolean holds(String fileName, byte[] image) {
    Path file = path.resolve(fileName);
    try {
      check(file, uid, false);
      try (InputStream in =
          Channels.newInputStream(
              Files.newByteChannel(
                  file, Set.of(StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS)))) {
        return Arrays.equals(in.readNBytes(image.length + 1), image);
      }
    } catch (IOException e) {
      return false;
    }
  }

  /**
   * Checks that {@code p} is a folder (or a regular file) itself, not a link to one, and where
   * owners are known, that it belongs to {@code uid} and nobody else can write it.
   */
  private static void check(Path p, int uid, boolean folder) throws IOException {
    String kind = folder ? "folder" : "file";
    BasicFileAttributes a = Files.readAttributes(p, BasicFileAttributes.class, NOFOLLOW);
    if (a.isSymbolicLink()) throw refused(p, "is a symbolic link, not a " + kind);
    if (a.isOther() || (folder ? !a.isDirectory() : !a.isRegularFile())) {
      throw refused(p, "is not a plain " + kind);
    }
    if (uid == NO_OWNER) return;
    Map<String, Object> u = unixAttributes(p, "uid,mode");
    int owner = (Integer) u.get("uid");
    int mode = (Integer) u.get("mode");
    if (owner != uid) {
      throw refused(p, "belongs to uid " + owner + ", not to this JVM's user (uid " + uid + ")");
    }
    if ((mode & OTHERS_WRITE) != 0) {
      throw refused(p, "can be written by other users (mode " + octal(mode) + ")");
    }
  }

  /** A folder that others can write lets them rename our entries, unless it is sticky. */
  private static void checkShared(Path p) throws IOException {
    int mode = (Integer) unixAttributes(p, "mode").get("mode");
    if ((mode & OTHERS_WRITE) != 0 && (mode & STICKY) == 0) {
      throw refused(
          p,
          "can be written by other users without the sticky bit (mode "
              + octal(mode)
              + "), so they could replace what is in it");
    }
  }

  /**
   * The uid this JVM's files get, read off a file it creates: the user whose files the kernel
   * writes is the one that matters, whatever {@code user.name} says.
   */
  private static int ownerOfNewFiles(Path dir) throws IOException {
    Path probe;
    try {
      probe = Files.createTempFile(dir, ".vorn_text-", ".owner", ownerOnly());
    } catch (IOException e) {
      throw new IOException("cannot create a file in " + dir + ": " + e, e);
    }
    try {
      return (Integer) unixAttributes(probe, "uid").get("uid");
    } finally {
      Files.deleteIfExists(probe);
    }
  }

  private static IOException refused(Path p, String why) {
    return new IOException("refusing " + p + ": it " + why);
  }

  private static String octal(int mode) {
    return String.format("%04o", mode & 07777);
  }

  private static boolean hasOwners() {
    return FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
  }

  /** Reads {@code unix:} attributes, which every Unix JDK has where it has POSIX ones. */
  private static Map<String, Object> unixAttributes(Path p, String names) throws IOException {
    try {
      return Files.readAttributes(p, "unix:" + names, NOFOLLOW);
    } catch (UnsupportedOperationException | IllegalArgumentException e) {
      throw new IOException("cannot read the owner and mode of " + p + ": " + e.getMessage(), e);
    }
  }

  /** rwx------ where the file system has modes; nothing to ask for elsewhere. */
  private static FileAttribute<?>[] ownerOnly() {
    if (!hasOwners()) return new FileAttribute<?>[0];
    return new FileAttribute<?>[] {
      PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------"))
    };
  }
}
