/**
 * Near-duplicate fingerprints of text on the JVM, over the native library {@code vorn_text}.
 *
 * <p>{@link hash.vorn.text.VornText} fingerprints texts and compares signatures; a {@link
 * hash.vorn.text.Fingerprint} is the immutable result, stored as its blob; {@link
 * hash.vorn.text.Banding} cuts signatures into band keys exactly as the {@code vorn-text} tool and
 * the Spark job do, for near-duplicate search in pipelines of your own. Refused input raises a
 * {@link hash.vorn.text.VornTextException}: {@link hash.vorn.text.MalformedUtf8Exception} or
 * {@link hash.vorn.text.InvalidArgumentException}.
 *
 * <p>Fingerprints never change between versions of the library, so stored blobs and signatures
 * stay comparable.
 */
package hash.vorn.text;
