package hash.vorn.text.spark;

/**
 * Text from a collection on an HTML page, byte for byte as the command-line tool writes it: every
 * character that could open markup is an entity, and every character that could act on the page's
 * layout or reading order (controls, bidirectional controls, line and paragraph separators) or is
 * not well-formed UTF-8 shows as a visible escape instead, so that nothing from the collection does
 * more than read. Texts stay bytes until here: a text that is not UTF-8 shows its bytes.
 */
final class HtmlText {
  private static final char[] HEX = "0123456789abcdef".toCharArray();

  private HtmlText() {}

  /**
   * Appends {@code text} escaped. With {@code lines}, line feeds and tabs stay as they are (a
   * carriage return before a line feed is dropped) for a block that keeps white space; otherwise
   * they too show as escapes, as in a name.
   */
  static void append(StringBuilder out, byte[] text, int from, int to, boolean lines) {
    int at = from;
    while (at < to) {
      int b = text[at] & 0xFF;
      int len = 1;
      switch (b) {
        case '&' -> out.append("&amp;");
        case '<' -> out.append("&lt;");
        case '>' -> out.append("&gt;");
        case '"' -> out.append("&quot;");
        case '\'' -> out.append("&#39;");
        default -> {
          if (lines && (b == '\n' || b == '\t')) {
            out.append((char) b);
          } else if (lines && b == '\r' && to - at > 1 && text[at + 1] == '\n') {
            // CRLF reads as a line end.
          } else if (b < 0x80 && b >= 0x20 && b != 0x7F) {
            out.append((char) b);
          } else {
            len = sequenceLength(text, at, to);
            if (len == 0 || unsafe(codePoint(text, at, len))) {
              len = Math.max(len, 1);
              out.append("<span class=\"esc\">");
              escape(out, text, at, at + len);
              out.append("</span>");
            } else {
              out.appendCodePoint(codePoint(text, at, len));
            }
          }
        }
      }
      at += len;
    }
  }

  static void append(StringBuilder out, byte[] text, boolean lines) {
    append(out, text, 0, text.length, lines);
  }

  /** A name (an id, a path) escaped as one line. */
  static String name(String name) {
    StringBuilder out = new StringBuilder();
    append(out, name.getBytes(java.nio.charset.StandardCharsets.UTF_8), false);
    return out.toString();
  }

  /**
   * The text form of an unsafe piece: a backslash becomes \\, tab, line feed and carriage return
   * \t \n \r, every other unsafe character \\u{XXXX}, each byte that is not well-formed UTF-8
   * \xHH.
   */
  private static void escape(StringBuilder out, byte[] text, int from, int to) {
    int at = from;
    while (at < to) {
      int b = text[at] & 0xFF;
      int len = sequenceLength(text, at, to);
      if (b == '\\' || b == '\t' || b == '\n' || b == '\r') {
        out.append('\\').append(b == '\\' ? '\\' : b == '\t' ? 't' : b == '\n' ? 'n' : 'r');
        at++;
      } else if (len > 1 && unsafe(codePoint(text, at, len))) {
        int cp = codePoint(text, at, len);
        out.append("\\u{");
        int shift = 12;
        while (shift < 20 && (cp >>> (shift + 4)) != 0) {
          shift += 4;
        }
        for (; shift >= 0; shift -= 4) {
          out.append(HEX[(cp >>> shift) & 0xF]);
        }
        out.append('}');
        at += len;
      } else if (len == 0 || b < 0x20 || b == 0x7F) {
        out.append("\\x").append(HEX[b >> 4]).append(HEX[b & 0xF]);
        at++;
      } else {
        out.appendCodePoint(codePoint(text, at, len));
        at += len;
      }
    }
  }

  /**
   * The characters that never reach a reader as they are: every control (Cc), the line and
   * paragraph separators (Zl, Zp) and the bidirectional controls.
   */
  static boolean unsafe(int cp) {
    return cp <= 0x1F
        || (cp >= 0x7F && cp <= 0x9F)
        || cp == 0x061C
        || cp == 0x200E
        || cp == 0x200F
        || (cp >= 0x2028 && cp <= 0x202E)
        || (cp >= 0x2066 && cp <= 0x2069);
  }

  /** The length of the well-formed UTF-8 sequence at {@code at}, or 0 when none starts there. */
  static int sequenceLength(byte[] text, int at, int to) {
    int b = text[at] & 0xFF;
    if (b < 0x80) {
      return 1;
    }
    int len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (b < 0xC2 || b > 0xF4 || len > to - at) {
      return 0;
    }
    int second = text[at + 1] & 0xFF;
    int low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    int high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) {
      return 0;
    }
    for (int k = 2; k < len; k++) {
      if ((text[at + k] & 0xC0) != 0x80) {
        return 0;
      }
    }
    return len;
  }

  private static int codePoint(byte[] text, int at, int len) {
    int b = text[at] & 0xFF;
    return switch (len) {
      case 1 -> b;
      case 2 -> ((b & 0x1F) << 6) | (text[at + 1] & 0x3F);
      case 3 -> ((b & 0x0F) << 12) | ((text[at + 1] & 0x3F) << 6) | (text[at + 2] & 0x3F);
      default ->
          ((b & 0x07) << 18)
              | ((text[at + 1] & 0x3F) << 12)
              | ((text[at + 2] & 0x3F) << 6)
              | (text[at + 3] & 0x3F);
    };
  }

  /**
   * The length of a start of {@code text} of at most {@code limit} bytes that ends between two UTF-8
   * sequences, at the end of a word when one ends within the last 64 bytes: a word cut in two reads
   * as a difference that is not there.
   */
  static int cut(byte[] text, int limit) {
    if (text.length <= limit) {
      return text.length;
    }
    int end = limit;
    while (end > 0 && (text[end] & 0xC0) == 0x80) {
      end--;
    }
    int space = -1;
    for (int i = end; i >= 0; i--) {
      byte c = text[i];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        space = i;
        break;
      }
    }
    if (space > 0 && end - space < 64) {
      end = space;
    }
    return end;
  }
}
