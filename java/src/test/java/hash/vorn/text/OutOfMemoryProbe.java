package hash.vorn.text;

import java.util.Arrays;

/**
 * Run in a JVM whose heap holds the text but not the text and its blob together, so that the
 * binding's NewByteArray fails. Prints what the caller saw.
 */
public final class OutOfMemoryProbe {

  private OutOfMemoryProbe() {}

  public static void main(String[] args) {
    VornText.loadLibrary();
    int[] status = {7, 9};
    byte[] text = new byte[Integer.parseInt(args[0]) << 20];
    Arrays.fill(text, (byte) 'a');
    String outcome;
    try {
      byte[] blob = VornText.fingerprintNative(text, status);
      outcome = "returned " + (blob == null ? "null" : blob.length + " bytes");
    } catch (OutOfMemoryError e) {
      outcome = "OutOfMemoryError";
    }
    text = null;
    System.out.println(outcome + " status " + status[0] + " " + status[1]);
    // Nothing of the failed call lingers: the next one works as usual.
    int[] after = {7};
    byte[] blob = VornText.fingerprintNative(new byte[] {'o', 'k'}, after);
    System.out.println("afterwards " + blob.length + " bytes status " + after[0]);
  }
}
