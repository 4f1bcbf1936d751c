/*
 * Recognises compressed input by its leading magic bytes and builds a streaming decoder for each
 * of four formats behind the Decompressor interface. Without VORN_CLI_DECOMPRESS,
 * make_decompressor returns nullptr with a message naming the format, and decompression_built
 * reports false. With it, each class wraps one library stream. step points that stream at the
 * caller's input and output buffers, runs the library once, and reports the bytes taken and
 * written. restart readies the decoder for a concatenated stream. The started helper drops a
 * decoder whose library setup failed, so any non-null result has started.
 */
#include "decompress.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#ifdef VORN_CLI_DECOMPRESS
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>
#endif

namespace vorn::cli {

// Checked longest-known forms first by prefix only; a head shorter than a magic sequence never
// matches it, and bzip2 needs all 10 bytes that SNIFF_BYTES asks for.
Compression sniff_compression(std::string_view head) {
  if (head.starts_with("\x1F\x8B")) return Compression::gzip;
  if (head.starts_with("\x28\xB5\x2F\xFD")) return Compression::zstd;
  if (head.starts_with(std::string_view("\xFD"
                                        "7zXZ\0",
                                        6)))
    return Compression::xz;
  // "BZh", the block size 1 to 9, then the first block's marker (the digits
  // of pi) or, for empty data, the end marker (those of sqrt(pi)).
  if (head.size() >= 10 && head.starts_with("BZh") && head[3] >= '1' && head[3] <= '9' &&
      (head.substr(4, 6) == "\x31\x41\x59\x26\x53\x59" ||
       head.substr(4, 6) == "\x17\x72\x45\x38\x50\x90")) {
    return Compression::bzip2;
  }
  return Compression::none;
}

std::string_view compression_name(Compression compression) {
  switch (compression) {
    case Compression::gzip:
      return "gzip";
    case Compression::zstd:
      return "zstd";
    case Compression::bzip2:
      return "bzip2";
    case Compression::xz:
      return "xz";
    default:
      // Compression::none falls here, so error messages built from this name read "uncompressed".
      return "uncompressed";
  }
}

#ifndef VORN_CLI_DECOMPRESS

bool decompression_built() { return false; }

// The compression kind only shapes the message; the caller gets nullptr for every kind in this
// build.
std::unique_ptr<Decompressor> make_decompressor(Compression compression, std::string& error) {
  error = std::string(compression_name(compression)) +
          "-compressed data, and this vorn-text was built without decompression "
          "(VORN_CLI_DECOMPRESS): decompress it first";
  return nullptr;
}

#else

bool decompression_built() { return true; }

namespace {

// The most memory one decoder may ask for: the window of zstd's and xz's
// strongest settings, and no more, whatever a file's header claims.
constexpr int ZSTD_WINDOW_LOG_MAX = 27;  // 128 MiB
// 256 << 20 is 268435456 bytes, the 256 MiB named in the xz memory-limit error.
constexpr std::uint64_t XZ_MEMORY_LIMIT = std::uint64_t{256} << 20;

// The libraries count in unsigned int.
unsigned clamp_uint(std::size_t n) {
  // A buffer over UINT_MAX bytes is offered only in part; step then reports fewer bytes used and
  // written than were passed.
  return static_cast<unsigned>(std::min<std::size_t>(n, UINT_MAX));
}

class Gzip final : public Decompressor {
 public:
  explicit Gzip(std::string& error) {
    // 16 + 15: a gzip header and trailer around the largest window.
    ok_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
    if (!ok_) error = "cannot start the gzip decoder (out of memory)";
  }
  ~Gzip() override {
    if (ok_) inflateEnd(&z_);
  }
  bool ok() const { return ok_; }

  // `last` is ignored: inflate finds the end of a gzip member from its trailer.
  long long step(std::string_view in, bool, std::size_t& used, char* out, std::size_t out_size,
                 bool& stream_end, std::string& error) override {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z_.avail_in = clamp_uint(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = clamp_uint(out_size);
    const unsigned in_before = z_.avail_in, out_before = z_.avail_out;
    const int rc = inflate(&z_, Z_NO_FLUSH);
    // used and the return value are both differences between the library's counts before and after
    // the call.
    used = in_before - z_.avail_in;
    stream_end = rc == Z_STREAM_END;
    // Z_BUF_ERROR only means no progress was possible with these buffers, so it returns 0 bytes
    // rather than an error.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      error = rc == Z_MEM_ERROR
                  ? "out of memory decoding gzip data"
                  : std::string("not valid gzip data (") + (z_.msg ? z_.msg : "corrupt") + ")";
      return -1;
    }
    return out_before - z_.avail_out;
  }

  // inflateReset keeps the allocated window and state, readying the stream for the next gzip
  // member.
  bool restart(std::string& error) override {
    if (inflateReset(&z_) == Z_OK) return true;
    error = "cannot restart the gzip decoder";
    return false;
  }

 private:
  z_stream z_{};
  bool ok_ = false;
};

class Zstd final : public Decompressor {
 public:
  // The window limit makes step fail on a frame that declares a larger window, instead of
  // allocating for it; a failure leaves ctx_ set and is reported through error only.
  explicit Zstd(std::string& error) : ctx_(ZSTD_createDCtx()) {
    if (!ctx_ ||
        ZSTD_isError(ZSTD_DCtx_setParameter(ctx_, ZSTD_d_windowLogMax, ZSTD_WINDOW_LOG_MAX))) {
      error = "cannot start the zstd decoder (out of memory)";
    }
  }
  // ZSTD_freeDCtx accepts a null context, so no ok() check is needed here.
  ~Zstd() override { ZSTD_freeDCtx(ctx_); }
  bool ok() const { return ctx_ != nullptr; }

  long long step(std::string_view in, bool, std::size_t& used, char* out, std::size_t out_size,
                 bool& stream_end, std::string& error) override {
    ZSTD_inBuffer src{in.data(), in.size(), 0};
    ZSTD_outBuffer dst{out, out_size, 0};
    const std::size_t rc = ZSTD_decompressStream(ctx_, &dst, &src);
    used = src.pos;
    if (ZSTD_isError(rc)) {
      error = std::string("not valid zstd data (") + ZSTD_getErrorName(rc) + ")";
      return -1;
    }
    // 0: a frame has ended and all of it is out; the next frame, if any,
    // needs no restart.
    stream_end = rc == 0;
    return static_cast<long long>(dst.pos);
  }

  bool restart(std::string&) override { return true; }

 private:
  ZSTD_DCtx* ctx_;
};

class Bzip2 final : public Decompressor {
 public:
  explicit Bzip2(std::string& error) {
    // The zeros are verbosity and the small-memory flag, both off.
    ok_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
    if (!ok_) error = "cannot start the bzip2 decoder (out of memory)";
  }
  ~Bzip2() override {
    if (ok_) BZ2_bzDecompressEnd(&s_);
  }
  bool ok() const { return ok_; }

  long long step(std::string_view in, bool, std::size_t& used, char* out, std::size_t out_size,
                 bool& stream_end, std::string& error) override {
    s_.next_in = const_cast<char*>(in.data());
    s_.avail_in = clamp_uint(in.size());
    s_.next_out = out;
    s_.avail_out = clamp_uint(out_size);
    const unsigned in_before = s_.avail_in, out_before = s_.avail_out;
    const int rc = BZ2_bzDecompress(&s_);
    used = in_before - s_.avail_in;
    stream_end = rc == BZ_STREAM_END;
    if (rc != BZ_OK && rc != BZ_STREAM_END) {
      error = rc == BZ_MEM_ERROR ? "out of memory decoding bzip2 data" : "not valid bzip2 data";
      return -1;
    }
    return out_before - s_.avail_out;
  }

  // bzip2 has no reset call, so the stream is ended, zeroed and started again; ok_ false after a
  // failed start keeps the destructor from ending it twice.
  bool restart(std::string& error) override {
    BZ2_bzDecompressEnd(&s_);
    s_ = bz_stream{};
    ok_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
    if (!ok_) error = "cannot restart the bzip2 decoder";
    return ok_;
  }

 private:
  bz_stream s_{};
  bool ok_ = false;
};

class Xz final : public Decompressor {
 public:
  explicit Xz(std::string& error) {
    // Concatenated streams and the padding between them, as xz reads them.
    ok_ = lzma_stream_decoder(&s_, XZ_MEMORY_LIMIT, LZMA_CONCATENATED) == LZMA_OK;
    if (!ok_) error = "cannot start the xz decoder (out of memory)";
  }
  ~Xz() override { lzma_end(&s_); }
  bool ok() const { return ok_; }

  long long step(std::string_view in, bool last, std::size_t& used, char* out, std::size_t out_size,
                 bool& stream_end, std::string& error) override {
    s_.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    s_.avail_in = in.size();
    s_.next_out = reinterpret_cast<std::uint8_t*>(out);
    s_.avail_out = out_size;
    const lzma_ret rc = lzma_code(&s_, last ? LZMA_FINISH : LZMA_RUN);
    used = in.size() - s_.avail_in;
    stream_end = rc == LZMA_STREAM_END;
    // LZMA_BUF_ERROR means no progress with these buffers and gives 0 bytes, as in Gzip.
    if (rc != LZMA_OK && rc != LZMA_STREAM_END && rc != LZMA_BUF_ERROR) {
      error = rc == LZMA_MEMLIMIT_ERROR ? "xz data that needs more than 256 MiB to decode"
              : rc == LZMA_MEM_ERROR    ? "out of memory decoding xz data"
                                        : "not valid xz data";
      return -1;
    }
    return static_cast<long long>(out_size - s_.avail_out);
  }

  // The decoder reads concatenated streams itself.
  bool restart(std::string&) override { return true; }

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ok_ = false;
};

// The constructor has already set error when ok() is false, so the caller sees the reason with the
// nullptr.
template <typename T>
std::unique_ptr<Decompressor> started(std::string& error) {
  auto d = std::make_unique<T>(error);
  if (!d->ok()) return nullptr;
  return d;
}

}  // namespace

std::unique_ptr<Decompressor> make_decompressor(Compression compression, std::string& error) {
  switch (compression) {
    case Compression::gzip:
      return started<Gzip>(error);
    case Compression::zstd:
      return started<Zstd>(error);
    case Compression::bzip2:
      return started<Bzip2>(error);
    case Compression::xz:
      return started<Xz>(error);
    default:
      // Compression::none reaches here; the caller is expected to read such input directly.
      error = "not compressed";
      return nullptr;
  }
}

#endif

}  // namespace vorn::cli
