#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vorn::cli {

namespace {

std::string describe(const char* what, int err) { return std::string(what) + std::strerror(err); }

#ifdef _WIN32
using StatBuf = struct _stat64;
int stat_fd(int fd, StatBuf* st) { return _fstat64(fd, st); }
#else
using StatBuf = struct stat;
int stat_fd(int fd, StatBuf* st) { return ::fstat(fd, st); }
#endif

}  // namespace

namespace {
std::atomic<std::size_t> folders_held{0};
}  // namespace

OpenFolder::OpenFolder(int fd) : fd_(fd) {
  if (fd_ >= 0) ++folders_held;
}

OpenFolder::~OpenFolder() {
  if (fd_ < 0) return;
  --folders_held;
#ifndef _WIN32
  ::close(fd_);
#endif
}

std::size_t OpenFolder::held() { return folders_held.load(); }

InputFile::~InputFile() {
  if (owned_) {
#ifdef _WIN32
    _close(fd_);
#else
    ::close(fd_);
#endif
  }
}

bool InputFile::open(const std::string& path, Origin origin, std::string& error) {
  if (path == "-") {
    fd_ = 0;
#ifdef _WIN32
    _setmode(fd_, _O_BINARY);
#endif
    return examine(origin, error);
  }
#ifdef _WIN32
  return open_at(-1, path.c_str(), origin, error);
#else
  return open_at(AT_FDCWD, path.c_str(), origin, error);
#endif
}

bool InputFile::open_in(const OpenFolder& folder, const char* name, std::string& error) {
  return open_at(folder.fd(), name, Origin::Walked, error);
}

bool InputFile::open_at([[maybe_unused]] int dir_fd, const char* path, Origin origin,
                        std::string& error) {
  [[maybe_unused]] bool nonblocking = false;
#ifdef _WIN32
  (void)origin;
  fd_ = _open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
  int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
  // A named pipe the user gave waits for its writer, as pipes do. Anything
  // else is opened so that neither the open nor a read can wait forever:
  // /proc/kmsg, a pipe swapped in behind a walked name.
  StatBuf st;
  nonblocking =
      origin == Origin::Walked || ::fstatat(dir_fd, path, &st, 0) != 0 || !S_ISFIFO(st.st_mode);
  if (nonblocking) flags |= O_NONBLOCK;
  fd_ = ::openat(dir_fd, path, flags);
#endif
  if (fd_ < 0) {
    error = describe("cannot read: ", errno);
    return false;
  }
  owned_ = true;
  if (!examine(origin, error)) return false;
#ifndef _WIN32
  // A device or pipe named on the command line is read as it comes, waiting
  // for its data like any other program would.
  if (nonblocking && regular_size_ < 0) {
    const int fl = ::fcntl(fd_, F_GETFL);
    if (fl == -1 || ::fcntl(fd_, F_SETFL, fl & ~O_NONBLOCK) == -1) {
      error = describe("cannot read: ", errno);
      return false;
    }
  }
#endif
  return true;
}

// What the open descriptor is, from one fstat: a folder and (walked) anything
// but a regular file are refused; its identity and size are kept.
bool InputFile::examine(Origin origin, std::string& error) {
  StatBuf st;
  if (stat_fd(fd_, &st) != 0) {
    error = describe("cannot examine: ", errno);
    return false;
  }
  const bool regular = (st.st_mode & S_IFMT) == S_IFREG;
  if ((st.st_mode & S_IFMT) == S_IFDIR) {
    error = "cannot read: a folder";
    return false;
  }
  if (origin == Origin::Walked && !regular) {
    error = "skipped: not a regular file";
    return false;
  }
#ifdef _WIN32
  identity_ = identity_of(fd_);
#else
  identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
#endif
  if (regular) regular_size_ = static_cast<long long>(st.st_size);
  return true;
}

bool InputFile::sniff(std::string& error) {
  if (sniffed_) return true;
  sniffed_ = true;
  // A pipe may hand the first bytes over in pieces.
  head_.resize(SNIFF_BYTES);
  std::size_t have = 0;
  while (have < SNIFF_BYTES) {
    const long long got = read_raw(head_.data() + have, SNIFF_BYTES - have, error);
    if (got < 0) return false;
    if (got == 0) {
      raw_end_ = true;
      break;
    }
    have += static_cast<std::size_t>(got);
  }
  head_.resize(have);
  compression_ = sniff_compression(head_);
  if (compression_ == Compression::none) return true;
  decoder_ = make_decompressor(compression_, error);
  return decoder_ != nullptr;
}

long long InputFile::read(char* buf, std::size_t size, std::string& error) {
  if (!sniffed_ && !sniff(error)) return -1;
  if (decoder_) return read_decompressed(buf, size, error);
  if (head_at_ < head_.size()) {
    const std::size_t n = std::min(size, head_.size() - head_at_);
    std::memcpy(buf, head_.data() + head_at_, n);
    head_at_ += n;
    return static_cast<long long>(n);
  }
  if (raw_end_) return 0;
  return read_raw(buf, size, error);
}

// Feeds the decoder from head_, which holds the compressed bytes read and not
// yet taken, until it gives something or the data ends. Its output is at
// most `size` bytes a call, so whatever the data expands to, memory does not
// grow with it; the callers' limits (--max-size) apply to what comes out.
long long InputFile::read_decompressed(char* buf, std::size_t size, std::string& error) {
  constexpr std::size_t CHUNK = std::size_t{1} << 16;
  const std::string_view name = compression_name(compression_);
  for (;;) {
    if (head_at_ == head_.size() && !raw_end_) {
      head_.resize(CHUNK);
      const long long got = read_raw(head_.data(), CHUNK, error);
      if (got < 0) return -1;
      head_.resize(static_cast<std::size_t>(got));
      head_at_ = 0;
      raw_end_ = got == 0;
    }
    const std::string_view in = std::string_view(head_).substr(head_at_);
    if (stream_end_) {
      if (in.empty()) {
        if (raw_end_) return 0;
        continue;
      }
      // Another stream follows, as concatenated files make.
      if (!decoder_->restart(error)) return -1;
      stream_end_ = false;
    }
    std::size_t used = 0;
    const long long n = decoder_->step(in, raw_end_, used, buf, size, stream_end_, error);
    if (n < 0) return -1;
    head_at_ += used;
    if (n > 0) return n;
    if (stream_end_) continue;
    // Nothing taken and nothing given: the data ends inside a stream, or
    // the decoder is stuck on it.
    if (used == 0 && (raw_end_ || !in.empty())) {
      error = in.empty() ? std::string(name) + " data cut short (the input ends inside it)"
                         : "not valid " + std::string(name) + " data";
      return -1;
    }
  }
}

long long InputFile::read_raw(char* buf, std::size_t size, std::string& error) {
  for (;;) {
#ifdef _WIN32
    const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    const long long got = _read(fd_, buf, static_cast<unsigned>(chunk));
#else
    const long long got = ::read(fd_, buf, size);
#endif
    if (got >= 0) return got;
    const int err = errno;  // before anything else can touch it
    if (err == EINTR) continue;
#ifndef _WIN32
    if (err == EAGAIN || err == EWOULDBLOCK) {
      error = "cannot read without waiting: not an ordinary file";
      return -1;
    }
#endif
    error = describe("read error: ", err);
    return -1;
  }
}

std::string size_limit_message(std::size_t limit) {
  constexpr std::size_t MIB = std::size_t{1} << 20;
  const std::string amount = limit % MIB == 0 && limit != 0 ? std::to_string(limit / MIB) + " MiB"
                                                            : std::to_string(limit) + " bytes";
  return "larger than the limit of " + amount + " for one document (--max-size raises it)";
}

bool read_whole(InputFile& in, std::size_t limit, std::string& out, std::string& error) {
  if (!in.sniff(error)) return false;
  const long long size = in.regular_size();
  if (size >= 0 && static_cast<unsigned long long>(size) > limit) {
    error = size_limit_message(limit);
    return false;
  }
  // Read straight into `out`, a byte more than the file's size at first:
  // a file that is as long as it said comes in one read, and that read
  // coming up short proves the end without another call. Anything else
  // (a pipe, a file that grows, one that tells no size) is read until a
  // read returns nothing.
  constexpr std::size_t CHUNK = std::size_t{1} << 16;
  std::size_t have = 0;
  std::size_t want = size > 0 ? static_cast<std::size_t>(size) + 1 : CHUNK;
  for (;;) {
    if (out.size() < have + want) out.resize(have + want);
    const long long got = in.read(out.data() + have, want, error);
    if (got < 0) return false;
    if (got == 0) break;
    if (static_cast<unsigned long long>(got) > limit - have) {
      error = size_limit_message(limit);
      if (in.compression() != Compression::none) {
        error =
            std::string(compression_name(in.compression())) + " data, once decompressed " + error;
      }
      return false;
    }
    have += static_cast<std::size_t>(got);
    if (size > 0 && have == static_cast<std::size_t>(size) &&
        static_cast<std::size_t>(got) < want) {
      break;
    }
    want = CHUNK;
  }
  out.resize(have);
  return true;
}

}  // namespace vorn::cli
