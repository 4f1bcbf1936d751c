package hash.vorn.text.spark;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.SplittableRandom;

/**
 * A reproducible collection of documents with planted near-duplicates: base texts drawn from an
 * invented vocabulary, and variants of some of them that are exact copies, differ only in case and
 * spacing (identical canonical text), or have a share of their words replaced. A few odd documents
 * ride along: empty, blank, one or two words, non-Latin scripts, bytes that are not UTF-8, and
 * names starting with a dot or an underscore.
 *
 * <p>Run as a program to write a large collection for a measurement: {@code SyntheticCollection DIR
 * BASES [SEED]}.
 */
final class SyntheticCollection {
  /** One document: its path relative to the collection root and its bytes. */
  record Doc(String name, byte[] bytes) {
    boolean isUtf8Text() {
      try {
        StandardCharsets.UTF_8.newDecoder().decode(ByteBuffer.wrap(bytes));
        return true;
      } catch (CharacterCodingException e) {
        return false;
      }
    }
  }

  private static final String[] SYLLABLES = {
    "ka", "lo", "mi", "nu", "re", "sa", "te", "vo", "zi", "bra", "den", "fal", "gor", "hin", "jum",
    "kel", "mor", "nep", "ost", "pra", "qui", "rul", "sil", "tor", "ung", "vex", "wal", "yor"
  };

  private SyntheticCollection() {}

  static List<Doc> generate(int bases, long seed) {
    SplittableRandom random = new SplittableRandom(seed);
    String[] vocabulary = vocabulary(random, 5000);
    List<Doc> docs = new ArrayList<>();
    for (int i = 0; i < bases; i++) {
      String name = String.format(Locale.ROOT, "base-%05d", i);
      List<String> words = new ArrayList<>();
      int length = 30 + random.nextInt(220);
      for (int w = 0; w < length; w++) {
        words.add(vocabulary[random.nextInt(vocabulary.length)]);
      }
      docs.add(text(name + ".txt", layout(words, random, false)));
      int kind = random.nextInt(10);
      switch (kind) {
        case 0 -> docs.add(text("variants/" + name + "-copy.txt", layout(words, random, false)));
        case 1 -> docs.add(text("variants/" + name + "-spaced.txt", layout(words, random, true)));
        case 2, 3 ->
            docs.add(
                text("variants/" + name + "-light.txt", edit(words, 0.03, vocabulary, random)));
        case 4 ->
            docs.add(
                text("variants/" + name + "-heavy.txt", edit(words, 0.12, vocabulary, random)));
        case 5 -> {
          // A chain: each variant is a light edit of the previous one, so
          // the ends can be further apart than the threshold.
          List<String> current = words;
          for (int step = 1; step <= 3; step++) {
            current = replace(current, 0.04, vocabulary, random);
            docs.add(
                text("variants/" + name + "-chain" + step + ".txt", String.join(" ", current)));
          }
        }
        default -> {}
      }
    }
    docs.addAll(oddDocuments());
    return docs;
  }

  private static List<Doc> oddDocuments() {
    List<Doc> docs = new ArrayList<>();
    docs.add(new Doc("odd/empty.txt", new byte[0]));
    docs.add(text("odd/blank.txt", " \t\n\u3000\n"));
    docs.add(text("odd/one-word.txt", "solitary"));
    docs.add(text("odd/two-words.txt", "solitary pair\n"));
    docs.add(
        text(
            "odd/greek.txt",
            "Η Σοφία διαβάζει ένα βιβλίο για τους αρχαίους φιλοσόφους της Αθήνας κάθε βράδυ\n"));
    docs.add(
        text(
            "odd/greek-upper.txt",
            "Η ΣΟΦΙΑ ΔΙΑΒΑΖΕΙ ΕΝΑ ΒΙΒΛΙΟ ΓΙΑ ΤΟΥΣ ΑΡΧΑΙΟΥΣ ΦΙΛΟΣΟΦΟΥΣ ΤΗΣ ΑΘΗΝΑΣ ΚΑΘΕ ΒΡΑΔΥ\n"));
    docs.add(
        text(
            "odd/cyrillic.txt",
            "Мы шли вдоль реки до старой мельницы и там остановились на ночлег у костра\n"));
    docs.add(
        text(
            "odd/cyrillic-copy.txt",
            "Мы  шли вдоль реки до старой мельницы\nи там остановились на ночлег у костра   \n"));
    String korean = "오늘 아침 우리는 시장에 가서 사과와 배를 샀고 점심에는 국수를 먹었다";
    docs.add(text("odd/korean.txt", korean + "\n"));
    docs.add(new Doc("odd/not-utf8.txt", new byte[] {'a', 'b', ' ', (byte) 0xFF, ' ', 'c'}));
    // Names that Spark's own file sources would pass over.
    docs.add(text("odd/.dotted.txt", korean));
    docs.add(text("odd/_underscored.txt", korean + "\t\n"));
    return docs;
  }

  /** Words joined by single spaces and line feeds, or by a mess of white space and capitals. */
  private static String layout(List<String> words, SplittableRandom random, boolean messy) {
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < words.size(); i++) {
      String word = words.get(i);
      if (messy && random.nextInt(4) == 0) {
        word = word.toUpperCase(Locale.ROOT);
      }
      if (i > 0) {
        if (messy) {
          out.append(random.nextBoolean() ? "  " : "\t");
        } else {
          out.append(i % 12 == 0 ? "\n" : " ");
        }
      }
      out.append(word);
    }
    out.append(messy ? " \n\n  " : "\n");
    return out.toString();
  }

  private static String edit(
      List<String> words, double share, String[] vocabulary, SplittableRandom random) {
    return String.join(" ", replace(words, share, vocabulary, random)) + "\n";
  }

  private static List<String> replace(
      List<String> words, double share, String[] vocabulary, SplittableRandom random) {
    List<String> out = new ArrayList<>(words);
    int changes = Math.max(1, (int) Math.round(words.size() * share));
    for (int c = 0; c < changes; c++) {
      out.set(random.nextInt(out.size()), vocabulary[random.nextInt(vocabulary.length)]);
    }
    return out;
  }

  private static String[] vocabulary(SplittableRandom random, int size) {
    String[] words = new String[size];
    for (int i = 0; i < size; i++) {
      StringBuilder word = new StringBuilder();
      int syllables = 1 + random.nextInt(3);
      for (int s = 0; s < syllables; s++) {
        word.append(SYLLABLES[random.nextInt(SYLLABLES.length)]);
      }
      words[i] = word.toString();
    }
    return words;
  }

  private static Doc text(String name, String text) {
    return new Doc(name, text.getBytes(StandardCharsets.UTF_8));
  }

  static void writeFiles(List<Doc> docs, Path root) {
    try {
      for (Doc doc : docs) {
        Path file = root.resolve(doc.name());
        Files.createDirectories(file.getParent());
        Files.write(file, doc.bytes());
      }
    } catch (IOException e) {
      throw new UncheckedIOException(e);
    }
  }

  public static void main(String[] args) {
    if (args.length < 2) {
      System.err.println("usage: SyntheticCollection DIR BASES [SEED]");
      System.exit(2);
    }
    long seed = args.length > 2 ? Long.parseLong(args[2]) : 1;
    List<Doc> docs = generate(Integer.parseInt(args[1]), seed);
    writeFiles(docs, Path.of(args[0]));
    System.out.println(docs.size() + " documents in " + args[0]);
  }
}
