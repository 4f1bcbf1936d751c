package hash.vorn.text;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import org.junit.jupiter.api.Test;

/** Many threads fingerprinting and comparing at once see what one thread sees. */
class ConcurrencyTest {

  private static final int THREADS = 8;
  private static final int ROUNDS = 20;

  private static List<String> texts() {
    Random random = new Random(20240611);
    String[] words = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing"};
    List<String> texts = new ArrayList<>(List.of("", " \t\n", "one", "one two"));
    for (int t = 0; t < 28; t++) {
      StringBuilder sb = new StringBuilder();
      int n = 3 + random.nextInt(400);
      for (int i = 0; i < n; i++) sb.append(words[random.nextInt(words.length)]).append(' ');
      texts.add(sb.toString());
    }
    return texts;
  }

  /** Every fingerprint, then the similarity of each text to the next one. */
  private static List<Object> work(List<String> texts, int rotate) {
    int n = texts.size();
    Fingerprint[] fps = new Fingerprint[n];
    for (int k = 0; k < n; k++) {
      int i = (k + rotate) % n;
      fps[i] = VornText.fingerprint(texts.get(i));
    }
    List<Object> results = new ArrayList<>(List.of(fps));
    for (int i = 0; i < n; i++) results.add(VornText.similarity(fps[i], fps[(i + 1) % n]));
    assertThrows(
        MalformedUtf8Exception.class, () -> VornText.fingerprint(new byte[] {'x', (byte) 0xFF}));
    return results;
  }

  @Test
  void threadsAgreeWithOneThread() throws Exception {
    List<String> texts = texts();
    List<Object> expected = work(texts, 0);
    ExecutorService pool = Executors.newFixedThreadPool(THREADS);
    try {
      CyclicBarrier start = new CyclicBarrier(THREADS);
      List<Future<List<List<Object>>>> futures = new ArrayList<>();
      for (int t = 0; t < THREADS; t++) {
        int offset = t;
        futures.add(
            pool.submit(
                () -> {
                  start.await();
                  List<List<Object>> all = new ArrayList<>();
                  for (int r = 0; r < ROUNDS; r++) all.add(work(texts, offset * 7 + r));
                  return all;
                }));
      }
      for (Future<List<List<Object>>> f : futures) {
        for (List<Object> round : f.get()) assertEquals(expected, round);
      }
    } finally {
      pool.shutdownNow();
    }
  }
}
