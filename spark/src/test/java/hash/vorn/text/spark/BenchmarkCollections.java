package hash.vorn.text.spark;

import java.io.BufferedWriter;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.SplittableRandom;

/**
 * The three collections of the near-duplicate benchmark, as JSON lines ({@code id}, {@code text}):
 * {@code distinct} (every document its own text), {@code copies} (30% of the documents exact copies
 * of 100 pages) and {@code variants} (20% of them one-word variants of 50 pages). The other
 * documents are the same random texts in all three, and ids sort in document order.
 *
 * <p>{@code BenchmarkCollections DIR [DOCUMENTS]} writes {@code DIR/distinct.jsonl}, {@code
 * DIR/copies.jsonl} and {@code DIR/variants.jsonl}.
 */
final class BenchmarkCollections {
  private BenchmarkCollections() {}

  public static void main(String[] args) throws IOException {
    Path dir = Path.of(args[0]);
    int documents = args.length > 1 ? Integer.parseInt(args[1]) : 100_000;
    Files.createDirectories(dir);
    String[] vocabulary = vocabulary(new SplittableRandom(11), 20_000);
    write(dir.resolve("distinct.jsonl"), documents, 0, 0, false, vocabulary);
    write(dir.resolve("copies.jsonl"), documents, documents * 3 / 10, 100, false, vocabulary);
    write(dir.resolve("variants.jsonl"), documents, documents / 5, 50, true, vocabulary);
  }

  /**
   * {@code documents} lines; {@code derived} of them, spread evenly, are copies (or one-word
   * variants) of {@code pages} random pages.
   */
  private static void write(
      Path file, int documents, int derived, int pages, boolean vary, String[] vocabulary)
      throws IOException {
    SplittableRandom random = new SplittableRandom(42);
    SplittableRandom pick = new SplittableRandom(7);
    List<String[]> bases = new ArrayList<>();
    for (int p = 0; p < pages; p++) {
      bases.add(words(random, vocabulary));
    }
    int every = derived == 0 ? Integer.MAX_VALUE : documents / derived;
    try (BufferedWriter out = Files.newBufferedWriter(file, StandardCharsets.UTF_8)) {
      int made = 0;
      for (int i = 0; i < documents; i++) {
        String[] words;
        if (made < derived && i % every == every - 1) {
          words = bases.get(pick.nextInt(pages)).clone();
          if (vary) {
            words[pick.nextInt(words.length)] = vocabulary[pick.nextInt(vocabulary.length)];
          }
          made++;
        } else {
          words = words(random, vocabulary);
        }
        out.write(String.format(Locale.ROOT, "{\"id\":\"doc-%07d\",\"text\":\"", i));
        out.write(String.join(" ", words));
        out.write("\"}\n");
      }
    } catch (UncheckedIOException e) {
      throw e.getCause();
    }
  }

  private static String[] words(SplittableRandom random, String[] vocabulary) {
    String[] words = new String[80 + random.nextInt(120)];
    for (int w = 0; w < words.length; w++) {
      words[w] = vocabulary[random.nextInt(vocabulary.length)];
    }
    return words;
  }

  private static String[] vocabulary(SplittableRandom random, int size) {
    String letters = "abcdefghijklmnopqrstuvwxyz";
    String[] words = new String[size];
    for (int i = 0; i < size; i++) {
      StringBuilder word = new StringBuilder();
      int length = 3 + random.nextInt(7);
      for (int c = 0; c < length; c++) {
        word.append(letters.charAt(random.nextInt(letters.length())));
      }
      words[i] = word.toString();
    }
    return words;
  }
}
