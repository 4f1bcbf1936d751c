package hash.vorn.text.spark;

import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * What one run found and what it cost. {@code libraryNanos} is the time executor threads spent
 * inside the library fingerprinting; {@code phases} holds each phase's wall-clock time, task time
 * and shuffle output.
 */
record DedupSummary(
    long documents,
    long failed,
    long skipped,
    long withoutWords,
    long compared,
    long copies,
    int bands,
    int rows,
    long candidates,
    long pairs,
    long clusters,
    long removed,
    long libraryNanos,
    Map<String, PhaseMeter.Cost> phases,
    Against against) {

  /**
   * A run against an earlier one: how many documents duplicate another, how many of those one of
   * the earlier run, and how many are new.
   */
  record Against(long duplicates, long ofEarlier, long fresh) {}

  /** Pairs and clusters of a cleaning run, which never lists them: written as null. */
  static final long UNCOUNTED = -1;

  static final List<String> PHASES = List.of("list", "fingerprint", "pairs", "clusters", "write", "report");

  /** Documents fingerprinted per second of one executor thread's time in the library. */
  double documentsPerThreadSecond() {
    return libraryNanos == 0 ? 0 : (documents - failed) * 1e9 / libraryNanos;
  }

  long shuffleBytes() {
    return phases.values().stream().mapToLong(PhaseMeter.Cost::shuffleBytes).sum();
  }

  private static String counted(long n) {
    return n == UNCOUNTED ? "null" : Long.toString(n);
  }

  /** One JSON object on one line. */
  String toJson() {
    StringBuilder out = new StringBuilder();
    out.append(
        String.format(
            Locale.ROOT,
            "{\"documents\":%d,\"failed\":%d,\"skipped\":%d,\"without_words\":%d,\"compared\":%d,"
                + "\"copies\":%d,\"bands\":%d,\"rows\":%d,\"candidates\":%d,\"pairs\":%s,"
                + "\"clusters\":%s,\"removed\":%d,"
                + "\"library_seconds\":%.3f,"
                + "\"documents_per_thread_second\":%.0f,\"shuffle_bytes\":%d,",
            documents,
            failed,
            skipped,
            withoutWords,
            compared,
            copies,
            bands,
            rows,
            candidates,
            counted(pairs),
            counted(clusters),
            removed,
            libraryNanos / 1e9,
            documentsPerThreadSecond(),
            shuffleBytes()));
    if (against != null) {
      out.append(
          String.format(
              Locale.ROOT,
              "\"duplicates\":%d,\"of_earlier\":%d,\"new\":%d,",
              against.duplicates(),
              against.ofEarlier(),
              against.fresh()));
    }
    out.append("\"phases\":{");
    String separator = "";
    for (String phase : PHASES) {
      PhaseMeter.Cost cost = phases.get(phase);
      if (cost == null) {
        continue;
      }
      out.append(
          String.format(
              Locale.ROOT,
              "%s\"%s\":{\"seconds\":%.3f,\"task_seconds\":%.3f,\"shuffle_bytes\":%d,"
                  + "\"shuffle_records\":%d}",
              separator,
              phase,
              cost.wallMillis() / 1e3,
              cost.taskMillis() / 1e3,
              cost.shuffleBytes(),
              cost.shuffleRecords()));
      separator = ",";
    }
    return out.append("}}").toString();
  }
}
