package hash.vorn.text;

import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.Properties;
import java.util.function.UnaryOperator;

/**
 * Finds and loads the native library, once per class loader. In order it tries:
 *
 * <ol>
 *   <li>the file named by {@value #PATH_PROPERTY}, when that property is set, and nothing else;
 *   <li>the system library {@code vorn_text} on {@code java.library.path}, when {@value
 *       #SYSTEM_PROPERTY} is {@code true};
 *   <li>the library bundled in the jar for this platform, extracted under {@value
 *       #TMPDIR_PROPERTY} (default {@code java.io.tmpdir}) into {@code
 *       vorn_text-<user>/<version>-<hash>/}, where later runs find and reuse it. Those folders
 *       must be this user's alone ({@link PrivateFolder}); one that another user owns or can
 *       write, or a link on the way, is refused and nothing in it is loaded.
 * </ol>
 *
 * <p>The JVM binds a library file to the first class loader that loads it; a second class loader
 * of the same JVM (another web application, another Spark session) then gets a private copy.
 */
final class NativeLoader {

  /** An explicit library file; when set, it is the only file tried. */
  static final String PATH_PROPERTY = "vorn.text.library.path";
  /** {@code true}: try {@code System.loadLibrary("vorn_text")} before the bundled library. */
  static final String SYSTEM_PROPERTY = "vorn.text.use.system.library";
  /** The folder under which the bundled library is extracted. */
  static final String TMPDIR_PROPERTY = "vorn.text.tmpdir";

  /** The two ways the JVM loads a library; tests stand in for them. */
  interface Linker {
    void load(String absolutePath);

    void loadLibrary(String name);
  }

  /** Opens a resource of the jar, or returns null when there is none. */
  interface Resources {
    InputStream open(String path) throws IOException;
  }

  private static final Object LOCK = new Object();
  private static volatile String loadedFrom;

  private final UnaryOperator<String> properties;
  private final Resources resources;
  private final Platform platform;
  private final Linker linker;

  NativeLoader(
      UnaryOperator<String> properties, Resources resources, Platform platform, Linker linker) {
    this.properties = properties;
    this.resources = resources;
    this.platform = platform;
    this.linker = linker;
  }

  /**
   * Loads the library into this class loader unless that has happened already, and says where it
   * came from. A failed attempt leaves nothing behind, so a later call tries again.
   *
   * @throws UnsatisfiedLinkError naming the platform, every place tried and the temporary folder
   */
  static String ensureLoaded() {
    String from = loadedFrom;
    if (from != null) return from;
    synchronized (LOCK) {
      if (loadedFrom == null) {
        loadedFrom =
            new NativeLoader(
                    System::getProperty,
                    NativeLoader.class::getResourceAsStream,
                    Platform.current(),
                    new Linker() {
                      // Both calls are made from this class, so the JVM binds the library to
                      // this class's loader, the one that defines VornText.
                      @Override
                      public void load(String absolutePath) {
                        System.load(absolutePath);
                      }

                      @Override
                      public void loadLibrary(String name) {
                        System.loadLibrary(name);
                      }
                    })
                .load();
      }
      return loadedFrom;
    }
  }

  /** Runs the search once and returns the file (or library name) that was loaded. */
  String load() {
    List<String> tried = new ArrayList<>();

    String explicit = properties.apply(PATH_PROPERTY);
    if (explicit != null && !explicit.isBlank()) {
      String file;
      try {
        file = Path.of(explicit).toAbsolutePath().toString();
      } catch (InvalidPathException e) {
        tried.add("-D" + PATH_PROPERTY + "=" + explicit + ": not a path: " + e.getMessage());
        throw failure(tried);
      }
      try {
        linker.load(file);
        return file;
      } catch (UnsatisfiedLinkError e) {
        tried.add("-D" + PATH_PROPERTY + "=" + file + ": " + e.getMessage());
        throw failure(tried);
      }
    }

    if (Boolean.parseBoolean(properties.apply(SYSTEM_PROPERTY))) {
      try {
        linker.loadLibrary(Platform.LIBRARY_NAME);
        return "system library " + platform.fileName();
      } catch (UnsatisfiedLinkError e) {
        tried.add(
            "system library "
                + platform.fileName()
                + " on java.library.path="
                + properties.apply("java.library.path")
                + ": "
                + e.getMessage());
      }
    }

    return loadBundled(tried);
  }

  private String loadBundled(List<String> tried) {
    String resource = platform.resourcePath();
    byte[] image;
    try (InputStream in = resources.open(resource)) {
      if (in == null) {
        tried.add(
            "bundled "
                + resource
                + ": the jar carries no library for "
                + platform
                + "; it carries "
                + carriedPlatforms());
        throw failure(tried);
      }
      image = in.readAllBytes();
    } catch (IOException e) {
      tried.add("bundled " + resource + ": cannot be read: " + e);
      throw failure(tried);
    }

    Path base;
    try {
      base = temporaryDirectory();
    } catch (InvalidPathException e) {
      tried.add("bundled " + resource + ": bad temporary directory: " + e.getMessage());
      throw failure(tried);
    }
    String[] folders = {"vorn_text-" + userTag(), folderName(image)};
    PrivateFolder dir;
    Path shared;
    try {
      dir = PrivateFolder.open(base, folders);
      shared = Extraction.extract(image, dir, platform.fileName());
    } catch (IOException | SecurityException e) {
      Path under = base.resolve(String.join("/", folders));
      tried.add("bundled " + resource + " extracted under " + under + ": " + describe(e));
      throw failure(tried);
    }
    try {
      linker.load(shared.toString());
      return shared.toString();
    } catch (UnsatisfiedLinkError e) {
      tried.add("bundled " + resource + " extracted to " + shared + ": " + e.getMessage());
    }

    // Most likely another class loader of this JVM holds the shared file; a copy of our own
    // loads regardless. If the folder is the problem, the copy fails too and both are reported.
    Path own = null;
    try {
      own = Extraction.privateCopy(image, dir, platform.fileName());
      linker.load(own.toString());
      String path = own.toString();
      Extraction.discard(own);
      return path;
    } catch (IOException | SecurityException | UnsatisfiedLinkError e) {
      tried.add(
          "private copy "
              + (own != null ? own : dir.resolve("loader-*"))
              + ": "
              + (e instanceof UnsatisfiedLinkError ? e.getMessage() : e.toString()));
      if (own != null) Extraction.discard(own);
      throw failure(tried);
    }
  }

  /** The platforms whose libraries the jar carries, as its build listed them. */
  String carriedPlatforms() {
    List<String> found = new ArrayList<>();
    try (InputStream in = resources.open(Platform.PLATFORMS_RESOURCE)) {
      if (in != null) {
        for (String line : new String(in.readAllBytes(), StandardCharsets.UTF_8).split("\n")) {
          if (!line.isBlank()) found.add(line.strip());
        }
      }
    } catch (IOException e) {
      return "(its list of platforms cannot be read: " + e + ")";
    }
    if (found.isEmpty()) return "no native library at all";
    return "libraries for " + String.join(", ", found) + " only";
  }

  private Path temporaryDirectory() {
    String dir = properties.apply(TMPDIR_PROPERTY);
    if (dir == null || dir.isBlank()) dir = properties.apply("java.io.tmpdir");
    return Path.of(dir).toAbsolutePath();
  }

  private String userTag() {
    String user = properties.apply("user.name");
    if (user == null || user.isBlank()) return "user";
    return user.replaceAll("[^A-Za-z0-9._-]", "_");
  }

  /** Version and content hash: a new build never reuses an old file, an old one is never lost. */
  static String folderName(byte[] image) {
    try {
      byte[] digest = MessageDigest.getInstance("SHA-256").digest(image);
      return version() + "-" + HexFormat.of().formatHex(digest, 0, 12);
    } catch (NoSuchAlgorithmException e) {
      throw new IllegalStateException("every JVM provides SHA-256", e);
    }
  }

  private static String version() {
    Properties p = new Properties();
    try (InputStream in = NativeLoader.class.getResourceAsStream("version.properties")) {
      if (in != null) p.load(in);
    } catch (IOException e) {
      // The hash alone still tells builds apart.
    }
    return p.getProperty("version", "unversioned").replaceAll("[^A-Za-z0-9._-]", "_");
  }

  /** A refusal says all in its message; other exceptions also need their class. */
  private static String describe(Exception e) {
    return e.getClass() == IOException.class ? e.getMessage() : e.toString();
  }

  private UnsatisfiedLinkError failure(List<String> tried) {
    StringBuilder m = new StringBuilder();
    m.append("cannot load the vorn_text native library for ")
        .append(platform)
        .append(" (os.name=")
        .append(properties.apply("os.name"))
        .append(", os.arch=")
        .append(properties.apply("os.arch"))
        .append(")\n  tried, in order:");
    for (String t : tried) m.append("\n    ").append(t);
    String tmp;
    try {
      tmp = temporaryDirectory().toString();
    } catch (InvalidPathException | NullPointerException e) {
      tmp = String.valueOf(properties.apply(TMPDIR_PROPERTY));
    }
    m.append("\n  temporary directory: ")
        .append(tmp)
        .append(" (-D")
        .append(TMPDIR_PROPERTY)
        .append(", default java.io.tmpdir)")
        .append("\n  a temporary directory on a noexec mount cannot hold loadable libraries:")
        .append(" point -D")
        .append(TMPDIR_PROPERTY)
        .append(" at one that can, or name an installed copy with -D")
        .append(PATH_PROPERTY)
        .append("\n  a folder refused above belongs to, or can be written by, another user:")
        .append(" remove it or point -D")
        .append(TMPDIR_PROPERTY)
        .append(" at a folder of your own");
    return new UnsatisfiedLinkError(m.toString());
  }
}
