package hash.vorn.text.spark;

import com.github.luben.zstd.ZstdInputStream;
import java.io.BufferedInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.zip.GZIPInputStream;
import org.apache.commons.compress.compressors.bzip2.BZip2CompressorInputStream;
import org.tukaani.xz.XZInputStream;

/**
 * Compressed inputs read as what they hold. The kind is told by the first bytes, never by the
 * name: a gzip file called {@code .jsonl} is as common as a plain one called {@code .gz} is rare.
 * gzip and bzip2 streams may be concatenated (as {@code cat a.gz b.gz} makes), and are read to the
 * end.
 */
final class Compression {
  /** The most a document may hold once decompressed: what one Java array can. */
  static final int MAX_BYTES = Integer.MAX_VALUE - 8;

  enum Kind {
    NONE,
    GZIP,
    ZSTD,
    BZIP2,
    XZ;

    String label() {
      return name().toLowerCase(java.util.Locale.ROOT);
    }
  }

  private static final int MAGIC = 6;

  private Compression() {}

  /** The kind of data that starts with {@code head}. */
  static Kind kind(byte[] head, int n) {
    if (n >= 2 && (head[0] & 0xff) == 0x1f && (head[1] & 0xff) == 0x8b) {
      return Kind.GZIP;
    }
    if (n >= 4
        && (head[0] & 0xff) == 0x28
        && (head[1] & 0xff) == 0xb5
        && (head[2] & 0xff) == 0x2f
        && (head[3] & 0xff) == 0xfd) {
      return Kind.ZSTD;
    }
    // "BZh" and a block size digit: a text starting "BZh" is far likelier without the digit.
    if (n >= 4 && head[0] == 'B' && head[1] == 'Z' && head[2] == 'h') {
      if (head[3] >= '1' && head[3] <= '9') {
        return Kind.BZIP2;
      }
    }
    if (n >= 6
        && (head[0] & 0xff) == 0xfd
        && head[1] == '7'
        && head[2] == 'z'
        && head[3] == 'X'
        && head[4] == 'Z'
        && head[5] == 0) {
      return Kind.XZ;
    }
    return Kind.NONE;
  }

  /** A stream that tells its kind; {@link #open} reads it decompressed. */
  static final class Sniffed {
    final Kind kind;
    final InputStream raw;

    private Sniffed(Kind kind, InputStream raw) {
      this.kind = kind;
      this.raw = raw;
    }

    /** The bytes the stream holds, decompressed if it is compressed. */
    InputStream open() throws IOException {
      return switch (kind) {
        case NONE -> raw;
        case GZIP -> new GZIPInputStream(raw, 1 << 16);
        case ZSTD -> new ZstdInputStream(raw);
        case BZIP2 -> new BZip2CompressorInputStream(raw, true);
        case XZ -> new XZInputStream(raw);
      };
    }
  }

  /** An exception's message, or its kind where it has none (as for an early end of data). */
  static String describe(Exception e) {
    return e.getMessage() != null ? e.getMessage() : e.getClass().getSimpleName();
  }

  /** Looks at the first bytes of {@code in} without taking them away. */
  static Sniffed sniff(InputStream in) throws IOException {
    BufferedInputStream buffered = new BufferedInputStream(in, 1 << 16);
    buffered.mark(MAGIC);
    byte[] head = buffered.readNBytes(MAGIC);
    buffered.reset();
    return new Sniffed(kind(head, head.length), buffered);
  }

  /**
   * The whole of {@code in}, decompressed if it is compressed.
   *
   * @throws IOException with a message naming the kind when the data is damaged, or when it holds
   *     more than {@link #MAX_BYTES}
   */
  static byte[] readAll(InputStream in) throws IOException {
    Sniffed sniffed = sniff(in);
    if (sniffed.kind == Kind.NONE) {
      return sniffed.raw.readAllBytes();
    }
    byte[] out;
    boolean more;
    try (InputStream data = sniffed.open()) {
      // One byte past the limit tells a document that is too large from one that just fits,
      // without ever holding more than that: a small file can expand without bound.
      out = data.readNBytes(MAX_BYTES);
      more = out.length == MAX_BYTES && data.read() >= 0;
    } catch (IOException | RuntimeException e) {
      throw new IOException(
          "damaged " + sniffed.kind.label() + " data: " + describe(e), e);
    }
    if (more) {
      throw new IOException(
          "larger than 2 GiB once decompressed (" + sniffed.kind.label() + " data)");
    }
    return out;
  }
}
