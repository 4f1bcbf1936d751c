#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>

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
  [[maybe_unused]] bool nonblocking = false;
  if (path == "-") {
    fd_ = 0;
#ifdef _WIN32
    _setmode(fd_, _O_BINARY);
#endif
  } else {
#ifdef _WIN32
    (void)origin;
    fd_ = _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
#else
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY;
    // A named pipe the user gave waits for its writer, as pipes do. Anything
    // else is opened so that neither the open nor a read can wait forever:
    // /proc/kmsg, a pipe swapped in behind a walked name.
    StatBuf st;
    nonblocking =
        origin == Origin::Walked || ::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode);
    if (nonblocking) flags |= O_NONBLOCK;
    fd_ = ::open(path.c_str(), flags);
#endif
    if (fd_ < 0) {
      error = describe("cannot read: ", errno);
      return false;
    }
    owned_ = true;
  }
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
  identity_ = identity_of(fd_);
  if (regular) regular_size_ = static_cast<long long>(st.st_size);
#ifndef _WIN32
  // A device or pipe named on the command line is read as it comes, waiting
  // for its data like any other program would.
  if (nonblocking && !regular) {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags == -1 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) == -1) {
      error = describe("cannot read: ", errno);
      return false;
    }
  }
#endif
  return true;
}

long long InputFile::read(char* buf, std::size_t size, std::string& error) {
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
  out.clear();
  if (in.regular_size() >= 0 && static_cast<unsigned long long>(in.regular_size()) > limit) {
    error = size_limit_message(limit);
    return false;
  }
  if (in.regular_size() > 0) out.reserve(static_cast<std::size_t>(in.regular_size()));
  char buf[1 << 16];
  for (;;) {
    const long long got = in.read(buf, sizeof buf, error);
    if (got < 0) return false;
    if (got == 0) return true;
    if (static_cast<unsigned long long>(got) > limit - out.size()) {
      error = size_limit_message(limit);
      return false;
    }
    out.append(buf, static_cast<std::size_t>(got));
  }
}

}  // namespace vorn::cli
