// Compressed inputs: told by their first bytes, whatever their name, and read
// as the data they hold (zlib, libzstd, libbz2 and liblzma, where the tool is
// built with them: VORN_CLI_DECOMPRESS).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vorn::cli {

enum class Compression { none, gzip, zstd, bzip2, xz };

// The bytes sniff_compression() wants to see, unless the input is shorter.
inline constexpr std::size_t SNIFF_BYTES = 10;

// The compression whose magic bytes `head` (an input's first bytes) starts
// with. A bzip2 header is taken only with the block or end marker after it,
// so that a text starting "BZh9" stays a text.
Compression sniff_compression(std::string_view head);

// "gzip", "zstd", "bzip2" or "xz".
std::string_view compression_name(Compression compression);

// Whether this build can read compressed inputs.
bool decompression_built();

// One decoder, fed the compressed bytes in order.
class Decompressor {
 public:
  virtual ~Decompressor() = default;
  // Decodes from `in` into `out`: sets `used` to the input bytes taken and
  // `stream_end` when a whole stream has ended; returns the bytes written,
  // or -1 with the reason in `error`. `last` says no input follows `in`.
  virtual long long step(std::string_view in, bool last, std::size_t& used, char* out,
                         std::size_t out_size, bool& stream_end, std::string& error) = 0;
  // Starts on another stream of the same kind, concatenated to the first
  // (as gzip and bzip2 allow).
  virtual bool restart(std::string& error) = 0;
};

// A decoder for `compression`; nullptr with the reason in `error` when this
// build has none, or the library would not start one.
std::unique_ptr<Decompressor> make_decompressor(Compression compression, std::string& error);

}  // namespace vorn::cli
