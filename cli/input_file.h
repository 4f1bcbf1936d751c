// Opening and reading one input: a file, or standard input. Nothing read from
// outside may make the tool wait forever or grow without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "decompress.h"
#include "engine.h"  // FileIdentity

namespace vorn::cli {

// How a path reached the tool.
enum class Origin {
  Named,   // given on the command line: a pipe or a device is read as it comes
  Walked,  // found in a folder: only a regular file, and never waited for
};

// A folder held open while its entries are read, so that each is opened by
// its own name (one step of path lookup) rather than by its whole path.
// Without a descriptor (-1), its entries are reached by path.
class OpenFolder {
 public:
  explicit OpenFolder(int fd);
  ~OpenFolder();
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int fd() const { return fd_; }
  // How many folders hold a descriptor now, in the whole process.
  static std::size_t held();

 private:
  int fd_;
};

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens `path` ("-" is standard input). On failure returns false with the
  // reason in `error`.
  bool open(const std::string& path, Origin origin, std::string& error);
  // Opens `name` inside `folder` (a walked entry; `name` has no slash).
  bool open_in(const OpenFolder& folder, const char* name, std::string& error);

  // Reads up to `size` bytes of what the input holds: compressed data
  // (decompress.h) comes out decompressed. Returns the count, 0 at the end,
  // or -1 with the reason in `error`.
  long long read(char* buf, std::size_t size, std::string& error);

  // Looks at the first bytes for compression, once; read() does it when
  // not done before. False with the reason in `error` when they cannot be
  // read, or the data is compressed and cannot be decompressed here.
  bool sniff(std::string& error);
  // After sniff(): how the data is compressed.
  Compression compression() const { return compression_; }

  const FileIdentity& identity() const { return identity_; }
  // The size a regular file reports, or -1 for anything else (and for
  // compressed data, whose size is known only once read).
  long long regular_size() const { return compression_ == Compression::none ? regular_size_ : -1; }

 private:
  bool open_at(int dir_fd, const char* path, Origin origin, std::string& error);
  bool examine(Origin origin, std::string& error);
  long long read_raw(char* buf, std::size_t size, std::string& error);
  long long read_decompressed(char* buf, std::size_t size, std::string& error);

  int fd_ = -1;
  bool owned_ = false;
  FileIdentity identity_;
  long long regular_size_ = -1;
  // The bytes sniff() read (all of them, uncompressed; the first of the
  // compressed input otherwise) and how far they have been handed on.
  bool sniffed_ = false;
  Compression compression_ = Compression::none;
  std::string head_;
  std::size_t head_at_ = 0;
  std::unique_ptr<Decompressor> decoder_;
  bool raw_end_ = false, stream_end_ = false;
};

// "larger than the N MiB limit for one document ..."; `limit` in bytes.
std::string size_limit_message(std::size_t limit);

// Reads the rest of `in` into `out`, whose memory is reused. More than
// `limit` bytes is an error (size_limit_message), so that /dev/zero or a
// runaway file cannot take all memory.
bool read_whole(InputFile& in, std::size_t limit, std::string& out, std::string& error);

}  // namespace vorn::cli
