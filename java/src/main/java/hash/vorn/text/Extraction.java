package hash.vorn.text;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

/**
 * Puts the bundled library on disk so that the JVM can load it, only ever inside a {@link
 * PrivateFolder}. Files are never written in place: each writer fills a file of its own under a
 * fresh name, with owner-only permissions, and renames it over the target, so JVMs and class
 * loaders that extract at the same moment never see each other's half-written files. The name
 * returned is the name that was checked byte for byte, and it is the one to load: nobody else can
 * change the folder, so nothing can stand in for the file between the check and the load.
 */
final class Extraction {

  private Extraction() {}

  /**
   * Returns {@code fileName} in {@code dir}, holding exactly {@code image}. A file already there
   * that passes every check is reused as it is; anything else there is replaced, never loaded.
   */
  static Path extract(byte[] image, PrivateFolder dir, String fileName) throws IOException {
    Path target = dir.resolve(fileName);
    if (dir.holds(fileName, image)) return target;
    Path part = dir.newFile("." + fileName + ".", ".part", image);
    try {
      Files.move(part, target, StandardCopyOption.ATOMIC_MOVE);
    } catch (IOException e) {
      // Windows refuses to replace a library that some process has loaded. That file came out of
      // the same image when it has the same bytes, and then it serves as well as ours.
      if (!dir.holds(fileName, image)) throw e;
    } finally {
      Files.deleteIfExists(part);
    }
    if (!dir.holds(fileName, image)) {
      throw new IOException(target + " does not hold the bundled library after extraction");
    }
    return target;
  }

  /**
   * Writes {@code image} into a new folder of its own inside {@code dir}, for a class loader that
   * cannot load the shared file because another class loader of this JVM already holds it.
   */
  static Path privateCopy(byte[] image, PrivateFolder dir, String fileName) throws IOException {
    return extract(image, dir.newFolder("loader-"), fileName);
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
}
