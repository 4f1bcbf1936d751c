package hash.vorn.text;

/**
 * The text is not well-formed UTF-8 (overlong forms, surrogates, values above U+10FFFF and cut-off
 * sequences are all rejected), or a {@code String} holds an unpaired surrogate and so has no UTF-8
 * form: status {@value VornText#STATUS_MALFORMED_UTF8}.
 */
public final class MalformedUtf8Exception extends VornTextException {

  private static final long serialVersionUID = 1L;

  private final long offset;

  MalformedUtf8Exception(String message, long offset) {
    super(VornText.STATUS_MALFORMED_UTF8, message);
    this.offset = offset;
  }

  /**
   * Where the first ill-formed sequence starts: a byte offset for {@code byte[]} input, a char
   * index for {@code String} input; -1 if unknown.
   */
  public long offset() {
    return offset;
  }
}
