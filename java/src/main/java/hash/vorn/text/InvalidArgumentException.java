package hash.vorn.text;

/** A required array was null: status {@value VornText#STATUS_INVALID_ARGUMENT}. */
public final class InvalidArgumentException extends VornTextException {

  private static final long serialVersionUID = 1L;

  InvalidArgumentException(String message) {
    super(VornText.STATUS_INVALID_ARGUMENT, message);
  }
}
