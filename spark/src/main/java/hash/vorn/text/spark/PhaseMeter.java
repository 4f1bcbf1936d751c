package hash.vorn.text.spark;

import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.apache.spark.SparkContext;
import org.apache.spark.api.java.JavaSparkContext;
import org.apache.spark.executor.TaskMetrics;
import org.apache.spark.scheduler.SparkListener;
import org.apache.spark.scheduler.SparkListenerJobEnd;
import org.apache.spark.scheduler.SparkListenerJobStart;
import org.apache.spark.scheduler.SparkListenerTaskEnd;

/**
 * Adds up what each phase of the job costs: the driver's wall-clock time, and over its tasks the
 * executor thread time and the shuffle bytes and records written. A phase is a Spark job group; the
 * driver names the phase before it runs its actions.
 */
final class PhaseMeter extends SparkListener implements AutoCloseable {
  /** The cost of one phase. */
  record Cost(long wallMillis, long taskMillis, long shuffleBytes, long shuffleRecords) {
    static final Cost NONE = new Cost(0, 0, 0, 0);

    Cost plus(TaskMetrics m) {
      return new Cost(
          wallMillis,
          taskMillis + m.executorRunTime(),
          shuffleBytes + m.shuffleWriteMetrics().bytesWritten(),
          shuffleRecords + m.shuffleWriteMetrics().recordsWritten());
    }
  }

  private static final String GROUP = "spark.jobGroup.id";
  private static final String FLUSH = "vorn-text-meter-flush";

  private final SparkContext context;
  private final Map<Integer, String> phaseOfStage = new ConcurrentHashMap<>();
  private final Map<String, Cost> costs = new ConcurrentHashMap<>();
  private final Map<String, Long> wallMillis = new HashMap<>();
  private final CountDownLatch flushed = new CountDownLatch(1);
  private volatile int flushJob = -1;
  private String phase;
  private long phaseStart;

  private PhaseMeter(SparkContext context) {
    this.context = context;
  }

  static PhaseMeter attach(SparkContext context) {
    PhaseMeter meter = new PhaseMeter(context);
    context.addSparkListener(meter);
    return meter;
  }

  /** Attributes the jobs that the calling thread starts from now on to {@code next}. */
  void begin(String next) {
    end();
    phase = next;
    phaseStart = System.nanoTime();
    context.setJobGroup(next, "vorn-text " + next, false);
  }

  private void end() {
    if (phase != null) {
      wallMillis.merge(phase, (System.nanoTime() - phaseStart) / 1_000_000, Long::sum);
      phase = null;
    }
  }

  /**
   * The cost of every phase so far. Listener events arrive late, so this first runs one tiny job
   * and waits for its end: the listener bus delivers in order, so every earlier task has been
   * counted by then.
   */
  Map<String, Cost> costs() {
    end();
    context.setJobGroup(FLUSH, FLUSH, false);
    JavaSparkContext.fromSparkContext(context).parallelize(List.of(0), 1).count();
    context.clearJobGroup();
    try {
      flushed.await(30, TimeUnit.SECONDS);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
    Map<String, Cost> out = new HashMap<>();
    wallMillis.forEach(
        (name, wall) -> {
          Cost tasks = costs.getOrDefault(name, Cost.NONE);
          out.put(
              name,
              new Cost(wall, tasks.taskMillis(), tasks.shuffleBytes(), tasks.shuffleRecords()));
        });
    return out;
  }

  /** Stops counting, and leaves the calling thread's jobs in no group. */
  @Override
  public void close() {
    context.clearJobGroup();
    context.removeSparkListener(this);
  }

  @Override
  public void onJobStart(SparkListenerJobStart start) {
    String phase = start.properties() == null ? null : start.properties().getProperty(GROUP);
    if (FLUSH.equals(phase)) {
      flushJob = start.jobId();
      return;
    }
    if (phase == null) {
      return;
    }
    for (Object stage : scala.jdk.javaapi.CollectionConverters.asJava(start.stageIds())) {
      phaseOfStage.putIfAbsent((Integer) stage, phase);
    }
  }

  @Override
  public void onJobEnd(SparkListenerJobEnd end) {
    if (end.jobId() == flushJob) {
      flushed.countDown();
    }
  }

  @Override
  public void onTaskEnd(SparkListenerTaskEnd end) {
    String phase = phaseOfStage.get(end.stageId());
    TaskMetrics metrics = end.taskMetrics();
    if (phase != null && metrics != null) {
      costs.compute(phase, (p, cost) -> (cost == null ? Cost.NONE : cost).plus(metrics));
    }
  }
}
