package hash.vorn.text.spark;

import org.apache.logging.log4j.Level;
import org.apache.logging.log4j.LogManager;
import org.apache.logging.log4j.core.LoggerContext;
import org.apache.logging.log4j.core.appender.ConsoleAppender;
import org.apache.logging.log4j.core.config.Configuration;
import org.apache.logging.log4j.core.config.Configurator;
import org.apache.logging.log4j.core.config.DefaultConfiguration;
import org.apache.logging.log4j.core.config.builder.api.ConfigurationBuilder;
import org.apache.logging.log4j.core.config.builder.api.ConfigurationBuilderFactory;
import org.apache.logging.log4j.core.config.builder.impl.BuiltConfiguration;

/**
 * The driver's logging. Spark logs thousands of INFO lines for a small run, which bury the job's
 * own few; so unless asked otherwise the driver keeps warnings and errors only. A log4j2
 * configuration the user chose (a {@code log4j2.properties} in Spark's conf folder, or {@code
 * -Dlog4j2.configurationFile}) is left as it is; Spark's built-in default and log4j's are not
 * choices and are replaced.
 */
final class JobLogging {
  private static final String SPARK_DEFAULTS = "org/apache/spark/log4j2";

  private JobLogging() {}

  /** Sets the driver's logging up before Spark starts: INFO when {@code verbose}, else WARN. */
  static void configure(boolean verbose) {
    if (chosenByUser()) {
      return;
    }
    ConfigurationBuilder<BuiltConfiguration> b =
        ConfigurationBuilderFactory.newConfigurationBuilder();
    b.setConfigurationName("vorn-text");
    b.add(
        b.newAppender("stderr", "Console")
            .addAttribute("target", ConsoleAppender.Target.SYSTEM_ERR)
            .add(b.newLayout("PatternLayout").addAttribute("pattern", "%d{HH:mm:ss} %p %c{1}: %m%n")));
    b.add(b.newRootLogger(verbose ? Level.INFO : Level.WARN).add(b.newAppenderRef("stderr")));
    if (!verbose) {
      // Said on every machine without Hadoop's native code, which is most; nothing to act on.
      b.add(b.newLogger("org.apache.hadoop.util.NativeCodeLoader", Level.ERROR));
    }
    Configurator.reconfigure(b.build());
  }

  private static boolean chosenByUser() {
    if (System.getProperty("log4j2.configurationFile") != null
        || System.getProperty("log4j.configurationFile") != null) {
      return true;
    }
    if (!(LogManager.getContext(false) instanceof LoggerContext context)) {
      // Another logging back end: whoever set it up chose its levels.
      return true;
    }
    Configuration current = context.getConfiguration();
    if (current instanceof DefaultConfiguration) {
      return false;
    }
    String location = current.getConfigurationSource().getLocation();
    return location != null && !location.contains(SPARK_DEFAULTS);
  }
}
