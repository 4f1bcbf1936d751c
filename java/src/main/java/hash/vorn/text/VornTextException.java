package hash.vorn.text;

/**
 * Input that the library refuses, with the status code the native library reported for it: {@link
 * VornText#STATUS_INVALID_ARGUMENT} or {@link VornText#STATUS_MALFORMED_UTF8}.
 */
public abstract sealed class VornTextException extends IllegalArgumentException
    permits InvalidArgumentException, MalformedUtf8Exception {

  private static final long serialVersionUID = 1L;

  private final int status;

  VornTextException(int status, String message) {
    super(message);
    this.status = status;
  }

  /** The library's status code for this failure. */
  public int status() {
    return status;
  }
}
