package hash.vorn.text.spark;

import org.apache.spark.sql.SparkSession;

/** One Spark session in local mode for every test class: two executor threads, loopback only. */
final class LocalSpark {
  private static SparkSession session;

  private LocalSpark() {}

  static synchronized SparkSession session() {
    if (session == null) {
      session =
          SparkSession.builder()
              .master("local[2]")
              .appName("vorn-text tests")
              .config("spark.ui.enabled", false)
              .config("spark.driver.host", "127.0.0.1")
              .config("spark.driver.bindAddress", "127.0.0.1")
              .config("spark.sql.shuffle.partitions", 2)
              .getOrCreate();
    }
    return session;
  }
}
