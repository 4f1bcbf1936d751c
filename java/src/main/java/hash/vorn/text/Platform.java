package hash.vorn.text;

import java.util.Locale;

/**
 * The operating system and processor a native library is built for, as they name the folder that
 * holds it in the jar: {@code /hash/vorn/text/native/<os>/<arch>/<file>}.
 */
record Platform(String os, String arch, String fileName) {

  static final String LIBRARY_NAME = "vorn_text";
  private static final String RESOURCE_ROOT = "/hash/vorn/text/native/";
  /** The {@code <os>/<arch>} folders the jar holds, one a line, written when the jar is built. */
  static final String PLATFORMS_RESOURCE = RESOURCE_ROOT + "platforms.txt";

  /** The platform of this JVM, with the library file name it would load. */
  static Platform current() {
    return new Platform(
        normalizeOs(System.getProperty("os.name", "")),
        normalizeArch(System.getProperty("os.arch", "")),
        System.mapLibraryName(LIBRARY_NAME));
  }

  /** Where the jar keeps this platform's library. */
  String resourcePath() {
    return RESOURCE_ROOT + os + "/" + arch + "/" + fileName;
  }

  @Override
  public String toString() {
    return os + "/" + arch;
  }

  static String normalizeOs(String osName) {
    String n = osName.toLowerCase(Locale.ROOT);
    if (n.startsWith("linux")) return "Linux";
    if (n.startsWith("windows")) return "Windows";
    if (n.startsWith("mac") || n.startsWith("darwin")) return "Mac";
    if (n.startsWith("freebsd")) return "FreeBSD";
    return osName.replaceAll("[^A-Za-z0-9]", "");
  }

  static String normalizeArch(String osArch) {
    String a = osArch.toLowerCase(Locale.ROOT);
    switch (a) {
      case "amd64":
      case "x86_64":
      case "x86-64":
      case "x64":
        return "x86_64";
      case "aarch64":
      case "arm64":
        return "aarch64";
      case "x86":
      case "i386":
      case "i486":
      case "i586":
      case "i686":
        return "x86";
      default:
        return a.replaceAll("[^a-z0-9_]", "");
    }
  }
}
