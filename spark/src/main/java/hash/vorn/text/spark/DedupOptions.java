package hash.vorn.text.spark;

import hash.vorn.text.Banding;
import java.io.Serializable;
import java.util.ArrayList;
import java.util.List;

/** The job's command line. */
record DedupOptions(
    List<String> inputs,
    String output,
    double threshold,
    Banding banding,
    OutputFormat format,
    boolean jsonLines,
    String idField,
    String textField,
    String inputFormat,
    String keptRows,
    Show show,
    boolean overwrite,
    boolean linear,
    Survivors.Keep keep,
    boolean verifyExact,
    long driverComponents,
    String against,
    boolean verbose,
    boolean quiet,
    boolean report)
    implements Serializable {

  static final double DEFAULT_THRESHOLD = 0.8;
  /** How far below the threshold the bands reach with {@code --verify exact}. */
  static final double EXACT_REACH = 0.1;
  static final long DEFAULT_DRIVER_COMPONENTS = 1_000_000;

  enum OutputFormat {
    JSONL,
    PARQUET
  }

  /** What the run writes besides the removals and the kept documents. */
  enum Show {
    /** Pairs and clusters too. */
    ALL,
    /** Nothing more: a cleaning run, which never lists the pairs. */
    REMOVED
  }

  /** The formats of Spark's own readers that {@code --input-format} takes. */
  static final List<String> INPUT_FORMATS = List.of("parquet", "orc", "json", "csv", "avro");

  static final String USAGE =
      String.join(
          "\n",
          "usage: NearDuplicateJob --output DIR [OPTIONS] PATH...",
          "",
          "Finds near-duplicate documents under PATH (files, or folders walked recursively)",
          "and writes the pairs whose similarity is at least the threshold to DIR/pairs, the",
          "clusters they form (connected components) to DIR/clusters, one row per removed",
          "document to DIR/removed, the ids of all other documents to DIR/kept, and the",
          "documents that could not be fingerprinted to DIR/failed. Documents without words",
          "take no part. Copies with the same signature pair with the smallest id among them",
          "only. The signatures and band keys of every document go to DIR/index, for a later",
          "run's --against.",
          "",
          "Documents are taken in survivor order (see --keep); each one is removed for the",
          "most similar kept document it pairs with (ties to the one that came first), with",
          "that similarity, or else kept. So a removal always names a document at or above",
          "the threshold, even where a cluster chains documents that are not. Copies stay or",
          "go together, for the first of them to come.",
          "",
          "  -o, --output DIR    where the results go (must not exist unless --overwrite)",
          "  -t, --threshold T   0 < T <= 1, default " + DEFAULT_THRESHOLD,
          "      --bands B       use B bands ...",
          "      --rows R        ... of R slots each (both or neither; B x R <= 128); by default",
          "                      chosen from the threshold as docs/banding.md describes",
          "      --format F      jsonl (JSON lines, the default) or parquet",
          "      --jsonl         each input line is a JSON record instead of each file a document",
          "      --id-field NAME with --jsonl: the field naming the record (required)",
          "      --text-field NAME  with --jsonl: the field holding the text (default text)",
          "      --input-format F  read PATH with Spark's own reader for F (parquet, orc,",
          "                      json, csv with a header line, avro when on the class path):",
          "                      one document per row, named by --id-column and taken from",
          "                      --text-column (a string or binary column)",
          "      --id-column NAME   with --input-format: the column naming each row (required;",
          "                      strings or whole numbers)",
          "      --text-column NAME with --input-format: the column holding the text (default",
          "                      text)",
          "      --write-kept-rows DIR  with --input-format: write every row that is not",
          "                      removed, all its columns, to the new folder DIR as Parquet",
          "                      (must not exist unless --overwrite)",
          "      --show WHAT     all (pairs, clusters, removals and kept, the default) or",
          "                      removed (removals and kept only): a cleaning run that never",
          "                      lists the pairs, so a group of n near-duplicates costs work",
          "                      and shuffle in n, not n x (n - 1) / 2",
          "      --overwrite     replace DIR if it exists (a folder that holds no input)",
          "      --linear        compare each band bucket's members with its smallest id only",
          "                      and take connected components: linear in the bucket sizes;",
          "                      clusters can split where all-pairs would join them",
          "                      (docs/banding.md)",
          "      --keep K        survivor order: first (by id, the default) or longest",
          "                      (longest text first, equally long ones by id)",
          "      --driver-components N  join clusters of at most N pairs on the driver",
          "                      (default "
              + DEFAULT_DRIVER_COMPONENTS
              + "; 0: always on the cluster)",
          "      --against EARLIER  dedup PATH against the documents of an earlier run's output",
          "                      EARLIER (made with the same threshold and bands): DIR/status",
          "                      says for each document whether it duplicates one of EARLIER",
          "                      or an earlier one of PATH (in id order), or is new; DIR/index",
          "                      holds EARLIER's documents and the new ones, for the next run",
          "      --verify V      confirm candidates by: estimate (the default; the 128-slot",
          "                      estimate spreads about +-0.035 around 0.8) or exact (the",
          "                      Jaccard similarity of the two shingle sets; re-reads the",
          "                      candidates' texts; the bands are then chosen for the",
          "                      threshold minus 0.1)",
          "      --report        also write DIR/report.html: one page for a reader with the",
          "                      run's counts, the candidates' similarities, what other",
          "                      thresholds would remove and a sample of clusters with their",
          "                      texts side by side (docs/report.md); not with --show",
          "                      removed, --linear, --verify exact or --against",
          "      --quiet         no progress lines on standard error",
          "      --verbose       Spark's own INFO logging on the driver (kept to warnings",
          "                      otherwise, unless a log4j2 configuration of your own is",
          "                      in place), and the stack trace of a failed run",
          "",
          "Compressed files (gzip, zstd, bzip2, xz; told by their first bytes, not their",
          "names) are read as the text they hold, as documents and as JSON lines.",
          "",
          "Exit status: 0 the run finished (documents that failed are listed in DIR/failed);",
          "1 an input, the output's place or --against cannot be used, or the run failed;",
          "2 a bad command line, or DIR exists without --overwrite. These are checked",
          "before Spark starts.");

  /** A bad command line; the message says what is wrong. */
  static final class UsageException extends IllegalArgumentException {
    private static final long serialVersionUID = 1L;

    UsageException(String message) {
      super(message);
    }
  }

  static DedupOptions parse(String... args) {
    List<String> inputs = new ArrayList<>();
    String output = null;
    double threshold = DEFAULT_THRESHOLD;
    Integer bands = null;
    Integer rows = null;
    OutputFormat format = OutputFormat.JSONL;
    boolean jsonLines = false;
    String idField = null;
    String textField = null;
    String inputFormat = null;
    String idColumn = null;
    String textColumn = null;
    String keptRows = null;
    Show show = Show.ALL;
    boolean overwrite = false;
    boolean linear = false;
    Survivors.Keep keep = Survivors.Keep.FIRST;
    boolean verifyExact = false;
    long driverComponents = DEFAULT_DRIVER_COMPONENTS;
    String against = null;
    boolean verbose = false;
    boolean quiet = false;
    boolean report = false;
    boolean optionsDone = false;
    for (int i = 0; i < args.length; i++) {
      String arg = args[i];
      if (optionsDone || !arg.startsWith("-")) {
        inputs.add(arg);
        continue;
      }
      String name = arg.equals("-t") ? "--threshold" : arg.equals("-o") ? "--output" : arg;
      String inline = null;
      int eq = arg.indexOf('=');
      if (eq > 0) {
        name = arg.substring(0, eq);
        inline = arg.substring(eq + 1);
      }
      switch (name) {
        case "--" -> optionsDone = true;
        case "--jsonl" -> jsonLines = flag(name, inline);
        case "--overwrite" -> overwrite = flag(name, inline);
        case "--linear" -> linear = flag(name, inline);
        case "--verbose" -> verbose = flag(name, inline);
        case "--quiet" -> quiet = flag(name, inline);
        case "--report" -> report = flag(name, inline);
        case "--output",
            "--threshold",
            "--bands",
            "--rows",
            "--format",
            "--id-field",
            "--text-field",
            "--input-format",
            "--id-column",
            "--text-column",
            "--write-kept-rows",
            "--show",
            "--keep",
            "--verify",
            "--against",
            "--driver-components" -> {
          String value = inline;
          if (value == null) {
            if (i + 1 == args.length) {
              throw new UsageException("option " + name + " needs a value");
            }
            value = args[++i];
          }
          switch (name) {
            case "--output" -> output = value;
            case "--threshold" -> threshold = threshold(value);
            case "--bands" -> bands = slots(name, value);
            case "--rows" -> rows = slots(name, value);
            case "--format" -> format = format(value);
            case "--id-field" -> idField = value;
            case "--keep" -> keep = keep(value);
            case "--verify" -> verifyExact = verify(value);
            case "--driver-components" -> driverComponents = count(name, value);
            case "--against" -> against = value;
            case "--input-format" -> inputFormat = inputFormat(value);
            case "--id-column" -> idColumn = value;
            case "--text-column" -> textColumn = value;
            case "--write-kept-rows" -> keptRows = value;
            case "--show" -> show = show(value);
            default -> textField = value;
          }
        }
        default -> throw new UsageException("unknown option " + name);
      }
    }
    if (output == null || output.isEmpty()) {
      throw new UsageException("--output is required");
    }
    if (inputs.isEmpty()) {
      throw new UsageException("no input path given");
    }
    if (jsonLines && (idField == null || idField.isEmpty())) {
      // Spark reads a JSON-lines file in splits and cannot tell line
      // numbers, so records must name themselves.
      throw new UsageException("--jsonl needs --id-field");
    }
    if (!jsonLines && (idField != null || textField != null)) {
      throw new UsageException("--text-field and --id-field go with --jsonl");
    }
    if (inputFormat == null) {
      if (idColumn != null || textColumn != null || keptRows != null) {
        throw new UsageException(
            "--id-column, --text-column and --write-kept-rows go with --input-format");
      }
    } else {
      if (jsonLines) {
        throw new UsageException(
            "--jsonl and --input-format do not go together"
                + " (--input-format json reads JSON lines with Spark's reader)");
      }
      if (idColumn == null || idColumn.isEmpty()) {
        // Rows have no names of their own that survive a re-read in another split.
        throw new UsageException("--input-format needs --id-column");
      }
      if (textColumn != null && textColumn.isEmpty()) {
        throw new UsageException("--text-column needs a name");
      }
      idField = idColumn;
      textField = textColumn;
    }
    if (keptRows != null && keptRows.isEmpty()) {
      throw new UsageException("--write-kept-rows needs a folder");
    }
    if (against != null && (show != Show.ALL || keptRows != null)) {
      throw new UsageException("--against goes with neither --show nor --write-kept-rows");
    }
    if (against != null
        && (against.isEmpty() || linear || verifyExact || keep != Survivors.Keep.FIRST)) {
      // Against an earlier run, each document meets the ones before it in id order, as the
      // command line's index does; clusters and exact confirmation have no part in that.
      throw new UsageException(
          against.isEmpty()
              ? "--against needs a folder"
              : "--against goes with neither --linear, --keep longest nor --verify exact");
    }
    if (report && (show != Show.ALL || linear || verifyExact || against != null)) {
      // The page's histogram and table read every candidate pair this run scores by the estimate
      // over its band buckets; those runs never list them.
      throw new UsageException(
          "--report goes with neither --show removed, --linear, --verify exact nor --against");
    }
    Banding banding;
    if (bands != null || rows != null) {
      if (bands == null || rows == null) {
        throw new UsageException("--bands and --rows go together");
      }
      if (bands * rows > Banding.SIGNATURE_LEN) {
        throw new UsageException("--bands x --rows exceeds " + Banding.SIGNATURE_LEN + " slots");
      }
      banding = Banding.of(bands, rows);
    } else {
      // Exact confirmation turns down every false candidate, so the bands can reach lower and
      // miss fewer pairs just above the threshold; the command line does the same.
      double reach = verifyExact ? Math.max(0.0, threshold - EXACT_REACH) : threshold;
      banding = Banding.forThreshold(reach);
    }
    return new DedupOptions(
        List.copyOf(inputs),
        output,
        threshold,
        banding,
        format,
        jsonLines,
        idField,
        textField == null ? "text" : textField,
        inputFormat,
        keptRows,
        show,
        overwrite,
        linear,
        keep,
        verifyExact,
        driverComponents,
        against,
        verbose,
        quiet,
        report);
  }

  private static boolean flag(String name, String inline) {
    if (inline != null) {
      throw new UsageException("option " + name + " takes no value");
    }
    return true;
  }

  private static double threshold(String value) {
    double t;
    try {
      t = Double.parseDouble(value);
    } catch (NumberFormatException e) {
      throw new UsageException("--threshold needs a number, not '" + value + "'");
    }
    if (!(t > 0 && t <= 1)) {
      throw new UsageException("--threshold must be above 0 and at most 1, not '" + value + "'");
    }
    return t;
  }

  private static int slots(String name, String value) {
    try {
      int n = Integer.parseInt(value);
      if (n >= 1 && n <= Banding.SIGNATURE_LEN) {
        return n;
      }
    } catch (NumberFormatException e) {
      // reported below
    }
    throw new UsageException(
        name
            + " needs a whole number from 1 to "
            + Banding.SIGNATURE_LEN
            + ", not '"
            + value
            + "'");
  }

  private static long count(String name, String value) {
    try {
      long n = Long.parseLong(value);
      if (n >= 0) {
        return n;
      }
    } catch (NumberFormatException e) {
      // reported below
    }
    throw new UsageException(name + " needs a whole number of at least 0, not '" + value + "'");
  }

  private static Survivors.Keep keep(String value) {
    return switch (value) {
      case "first" -> Survivors.Keep.FIRST;
      case "longest" -> Survivors.Keep.LONGEST;
      default -> throw new UsageException("--keep must be first or longest, not '" + value + "'");
    };
  }

  private static boolean verify(String value) {
    return switch (value) {
      case "estimate" -> false;
      case "exact" -> true;
      default ->
          throw new UsageException("--verify must be estimate or exact, not '" + value + "'");
    };
  }

  private static String inputFormat(String value) {
    if (!INPUT_FORMATS.contains(value)) {
      throw new UsageException(
          "--input-format must be one of "
              + String.join(", ", INPUT_FORMATS)
              + ", not '"
              + value
              + "'");
    }
    return value;
  }

  private static Show show(String value) {
    return switch (value) {
      case "all" -> Show.ALL;
      case "removed" -> Show.REMOVED;
      default -> throw new UsageException("--show must be all or removed, not '" + value + "'");
    };
  }

  private static OutputFormat format(String value) {
    return switch (value) {
      case "jsonl" -> OutputFormat.JSONL;
      case "parquet" -> OutputFormat.PARQUET;
      default -> throw new UsageException("--format must be jsonl or parquet, not '" + value + "'");
    };
  }
}
