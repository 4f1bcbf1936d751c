package hash.vorn.text.spark;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.Iterator;
import java.util.NoSuchElementException;
import org.apache.hadoop.conf.Configuration;
import org.apache.hadoop.fs.Path;
import org.apache.spark.sql.Row;
import org.apache.spark.sql.RowFactory;
import org.apache.spark.sql.types.DataTypes;
import org.apache.spark.sql.types.StructType;

/**
 * The lines of a file that one task reads from start to end: a compressed file (its stream cannot
 * be entered in the middle), or one Spark's text source would leave out. Lines are produced one
 * at a time, so a file's decompressed size never has to fit in memory. A stream found damaged
 * part way ends the file with a row saying so; the lines before it stand.
 */
final class WholeFileLines implements Iterator<Row> {
  /** {@code line} (bytes, without the newline), or {@code error} with the file's {@code id}. */
  static final StructType LINES =
      new StructType()
          .add("line", DataTypes.BinaryType)
          .add("id", DataTypes.StringType)
          .add("error", DataTypes.StringType);

  private final String id;
  private InputStream in;
  private Row next;

  private WholeFileLines(String id, InputStream in) {
    this.id = id;
    this.in = in;
  }

  /** The lines of the file at {@code path}, named {@code id} in errors. */
  static Iterator<Row> of(String id, String path, Configuration conf) {
    try {
      Path file = new Path(path);
      InputStream raw = file.getFileSystem(conf).open(file);
      try {
        return new WholeFileLines(
            id, new java.io.BufferedInputStream(Compression.sniff(raw).open(), 1 << 16));
      } catch (IOException | RuntimeException e) {
        raw.close();
        throw e;
      }
    } catch (IOException e) {
      return java.util.List.of(RowFactory.create(null, id, "cannot read: " + e.getMessage()))
          .iterator();
    }
  }

  @Override
  public boolean hasNext() {
    if (next == null && in != null) {
      next = read();
    }
    return next != null;
  }

  @Override
  public Row next() {
    if (!hasNext()) {
      throw new NoSuchElementException();
    }
    Row row = next;
    next = null;
    return row;
  }

  private Row read() {
    ByteArrayOutputStream line = new ByteArrayOutputStream(256);
    try {
      int b;
      while ((b = in.read()) >= 0 && b != '\n') {
        if (line.size() == Compression.MAX_BYTES) {
          close();
          return RowFactory.create(null, id, "cannot read: a line longer than 2 GiB");
        }
        line.write(b);
      }
      if (b < 0) {
        close();
        if (line.size() == 0) {
          return null;
        }
      }
      return RowFactory.create(line.toByteArray(), null, null);
    } catch (IOException | RuntimeException e) {
      close();
      return RowFactory.create(null, id, "cannot read: damaged data: " + Compression.describe(e));
    }
  }

  private void close() {
    try {
      in.close();
    } catch (IOException e) {
      // Every byte wanted was read.
    } finally {
      in = null;
    }
  }
}
