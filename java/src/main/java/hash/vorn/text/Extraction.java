package hash.vorn.text;

import java.io.IOException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;

/**
 * Puts the bundled library on disk so that the JVM can load it. Files are never written in place:
 * each writer fills a temporary file of its own and renames it over the target, so JVMs and class
 * loaders that extract at the same moment never see each other's half-written files, and whatever
 * file ends up in place is checked byte for byte against the bundled image before it is used.
 */
final class Extraction {

  private Extraction() {}

  /**
   * Returns {@code dir/fileName} holding exactly {@code image}. A file already there with the same
   * bytes is reused as it is; anything else there is replaced.
   */
  static Path extract(byte[] image, Path dir, String fileName) throws IOException {
    Path target = dir.resolve(fileName);
    if (holds(target, image)) return target;
    createPrivateDirectories(dir);
    Path part = writeTemporary(image, dir, fileName);
    try {
      Files.move(part, target, StandardCopyOption.ATOMIC_MOVE);
    } catch (IOException e) {
      // Windows refuses to replace a library that some process has loaded. That file came out of
      // the same image when it has the same bytes, and then it serves as well as ours.
      if (!holds(target, image)) throw e;
    } finally {
      Files.deleteIfExists(part);
    }
    if (!holds(target, image)) {
      throw new IOException(target + " does not hold the bundled library after extraction");
    }
    return target;
  }

  /**
   * Writes {@code image} into a new folder of its own under {@code dir}, for a class loader that
   * cannot load the shared file because another class loader of this JVM already holds it.
   */
  static Path privateCopy(byte[] image, Path dir, String fileName) throws IOException {
    createPrivateDirectories(dir);
    Path own = Files.createTempDirectory(dir, "loader-");
    Path part = writeTemporary(image, own, fileName);
    Path target = own.resolve(fileName);
    Files.move(part, target, StandardCopyOption.ATOMIC_MOVE);
    if (!holds(target, image)) {
      throw new IOException(target + " does not hold the bundled library after extraction");
    }
    return target;
  }

  /**
   * Removes a private copy and its folder. Outside Windows a loaded library stays mapped after its
   * file is gone; Windows keeps a loaded DLL's file locked, so there it goes at exit if it can.
   */
  static void discard(Path copy) {
    Path folder = copy.getParent();
    try {
      Files.deleteIfExists(copy);
      Files.deleteIfExists(folder);
    } catch (IOException | SecurityException e) {
      folder.toFile().deleteOnExit();
      copy.toFile().deleteOnExit();
    }
  }

  /** Whether {@code file} is a regular file with exactly the bytes of {@code image}. */
  static boolean holds(Path file, byte[] image) {
    try {
      return Files.isRegularFile(file)
          && Files.size(file) == image.length
          && Arrays.equals(Files.readAllBytes(file), image);
    } catch (IOException e) {
      return false;
    }
  }

  private static Path writeTemporary(byte[] image, Path dir, String fileName) throws IOException {
    Path part = Files.createTempFile(dir, "." + fileName + ".", ".part", ownerOnly());
    try {
      Files.write(part, image);
    } catch (IOException e) {
      Files.deleteIfExists(part);
      throw e;
    }
    return part;
  }

  // Owner-only folders, one tree per user, so that one user's files neither block nor serve
  // another user on a shared temporary directory.
  private static void createPrivateDirectories(Path dir) throws IOException {
    Files.createDirectories(dir, ownerOnly());
  }

  private static FileAttribute<?>[] ownerOnly() {
    if (!FileSystems.getDefault().supportedFileAttributeViews().contains("posix")) {
      return new FileAttribute<?>[0];
    }
    return new FileAttribute<?>[] {
      PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------"))
    };
  }
}
