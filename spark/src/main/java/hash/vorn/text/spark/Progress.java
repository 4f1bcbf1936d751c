package hash.vorn.text.spark;

import java.util.Locale;

/**
 * One line on standard error as each phase of a run ends, with its counts and the time since the
 * start, so that a long run shows it is moving and a wrong input shows early. Standard output keeps
 * the summary alone.
 */
final class Progress {
  private final boolean quiet;
  private final long start = System.nanoTime();

  Progress(boolean quiet) {
    this.quiet = quiet;
  }

  /** Says {@code format} with {@code args}, numbers grouped by thousands. */
  void say(String format, Object... args) {
    if (!quiet) {
      double seconds = (System.nanoTime() - start) / 1e9;
      System.err.println(
          "vorn-text: "
              + String.format(Locale.ROOT, format, args)
              + String.format(Locale.ROOT, " (%.1f s)", seconds));
    }
  }

  /** A line that is said even when quiet: what went wrong is not progress. */
  static void warn(String line) {
    System.err.println("vorn-text: " + line);
  }
}
