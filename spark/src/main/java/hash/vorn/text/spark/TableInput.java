package hash.vorn.text.spark;

import static org.apache.spark.sql.functions.col;
import static org.apache.spark.sql.functions.lit;
import static org.apache.spark.sql.functions.when;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.util.Arrays;
import org.apache.spark.sql.Column;
import org.apache.spark.sql.DataFrameReader;
import org.apache.spark.sql.Dataset;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.SparkSession;
import org.apache.spark.sql.types.BinaryType;
import org.apache.spark.sql.types.ByteType;
import org.apache.spark.sql.types.DataType;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.IntegerType;
import org.apache.spark.sql.types.LongType;
import org.apache.spark.sql.types.ShortType;
import org.apache.spark.sql.types.StringType;
import org.apache.spark.sql.types.StructField;

/**
 * Tables read with one of Spark's own readers ({@code --input-format}): one document per row, named
 * by one column and taken from another, and the rows themselves again for {@code
 * --write-kept-rows}. The column checks run on the schema, before any row is read, so a misnamed
 * or mistyped column fails the run at once with the columns there are.
 */
final class TableInput {
  private TableInput() {}

  static Dataset<Row> read(SparkSession spark, DedupOptions options) {
    DataFrameReader reader = spark.read().format(options.inputFormat());
    if (options.inputFormat().equals("csv")) {
      // Without a header the columns are _c0, _c1, ...: nothing a user would name. Texts hold
      // line breaks, which a quoted field may span.
      reader = reader.option("header", true).option("multiLine", true);
    }
    Dataset<Row> table;
    try {
      table = reader.load(options.inputs().toArray(String[]::new));
    } catch (RuntimeException e) {
      throw refused(
          "cannot read "
              + String.join(", ", options.inputs())
              + " as "
              + options.inputFormat()
              + ": "
              + firstLine(e));
    }
    check(table, options.idField(), "--id-column", true);
    check(table, options.textField(), "--text-column", false);
    return table;
  }

  /**
   * {@code id}, {@code text} (bytes), {@code error} as {@link DocumentReader#SCHEMA}: a row without
   * a name or a text is a failed document, as a JSON record without the field is.
   */
  static Dataset<Row> documents(Dataset<Row> table, String idColumn, String textColumn) {
    Column id = column(idColumn).cast(DataTypes.StringType);
    Column text = column(textColumn).cast(DataTypes.BinaryType);
    Column error =
        when(id.isNull(), lit(DocumentReader.NO_ID + ": null in column \"" + idColumn + "\""))
            .when(
                text.isNull(),
                lit(DocumentReader.NO_TEXT + ": null in column \"" + textColumn + "\""))
            .otherwise(lit(null).cast(DataTypes.StringType));
    return table.select(
        id.as("id"),
        when(error.isNull(), text).otherwise(lit(null).cast(DataTypes.BinaryType)).as("text"),
        error.as("error"));
  }

  /** The rows of {@code table} whose id is not in column {@code id} of {@code removed}. */
  static Dataset<Row> kept(Dataset<Row> table, String idColumn, Dataset<Row> removed) {
    Dataset<Row> gone = removed.select(col("id").as("removed id"));
    Column id = column(idColumn).cast(DataTypes.StringType);
    return table.join(gone, id.equalTo(gone.col("removed id")), "left_anti");
  }

  private static void check(Dataset<Row> table, String name, String option, boolean isId) {
    StructField field =
        Arrays.stream(table.schema().fields())
            .filter(f -> f.name().equals(name))
            .findFirst()
            .orElse(null);
    if (field == null) {
      throw refused(
          "no column \""
              + name
              + "\" for "
              + option
              + " (the columns: "
              + String.join(", ", table.columns())
              + ")");
    }
    DataType type = field.dataType();
    boolean fits =
        type instanceof StringType
            || (isId
                ? type instanceof LongType
                    || type instanceof IntegerType
                    || type instanceof ShortType
                    || type instanceof ByteType
                : type instanceof BinaryType);
    if (!fits) {
      throw refused(
          "column \""
              + name
              + "\" for "
              + option
              + " holds "
              + type.simpleString()
              + (isId ? "; ids are strings or whole numbers" : "; texts are strings or binary"));
    }
  }

  /** {@code name} taken literally: dots and backticks in it are part of the name. */
  private static Column column(String name) {
    return col("`" + name.replace("`", "``") + "`");
  }

  private static UncheckedIOException refused(String message) {
    return new UncheckedIOException(message, new IOException(message));
  }

  private static String firstLine(Throwable e) {
    String message = String.valueOf(e.getMessage());
    int end = message.indexOf('\n');
    return end < 0 ? message : message.substring(0, end);
  }
}
