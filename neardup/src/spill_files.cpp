/*
 * Temporary files for a collection that has gone to disk. make_temp_files opens the requested
 * number of files so that no name outlives the process. TempFile reads and writes them at explicit
 * offsets, looping over partial transfers and turning failures into SpillError with the folder's
 * name. Appender gathers small appends in a buffer before they reach the file. SequentialReader
 * reads fixed-size records from a byte range through its own buffer. A file's size is the furthest
 * byte written, and append writes there.
 */
#include "spill_files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vorn::neardup {

namespace {

// Disk-full and file-too-large errors get a hint about room or memory added to the message.
[[noreturn]] void fail(const std::string& folder, const char* doing, int error) {
  std::string message =
      "temporary folder " + folder + ": cannot " + doing + ": " + std::strerror(error);
  if (error == ENOSPC || error == EFBIG) {
    message +=
        " (the run's temporary files need about 1.2 KiB per document; give --temp-dir "
        "a folder with room, or more --memory)";
  }
  throw SpillError(message);
}

#ifdef _WIN32
// Positioned reads and writes through the handle: a seek followed by a read
// would race with the other threads that read the same file at once.
long long positioned(int fd, void* data, std::size_t size, std::uint64_t offset, bool write) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  // One call moves at most 1 GiB because the count is a DWORD; the loops in write_at and read_at
  // make up the rest.
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  DWORD done = 0;
  const BOOL ok =
      write ? WriteFile(handle, data, want, &done, &at) : ReadFile(handle, data, want, &done, &at);
  if (ok) return static_cast<long long>(done);
  const DWORD error = GetLastError();
  // End of file returns 0, matching pread, so read_at treats it as a short read.
  if (error == ERROR_HANDLE_EOF) return 0;
  errno = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? ENOSPC : EIO;
  return -1;
}
long long write_some(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return positioned(fd, const_cast<void*>(data), size, offset, true);
}
long long read_some(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return positioned(fd, data, size, offset, false);
}
#else
long long write_some(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return ::pwrite(fd, data, size, static_cast<off_t>(offset));
}
long long read_some(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return ::pread(fd, data, size, static_cast<off_t>(offset));
}
#endif

}  // namespace

// The source is left with fd -1, so only one object ever closes the descriptor.
TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      folder_(std::move(other.folder_)),
      own_folder_(std::move(other.own_folder_)) {}

// Swapping hands this object's old descriptor to the source, which closes it when destroyed.
TempFile& TempFile::operator=(TempFile&& other) noexcept {
  std::swap(fd_, other.fd_);
  std::swap(size_, other.size_);
  std::swap(folder_, other.folder_);
  std::swap(own_folder_, other.own_folder_);
  return *this;
}

TempFile::~TempFile() {
#ifdef _WIN32
  if (fd_ >= 0) _close(fd_);
#else
  if (fd_ >= 0) ::close(fd_);
#endif
}

// Loops over partial writes and retries EINTR. A write of zero bytes is reported as ENOSPC. size_
// only grows, so rewriting earlier bytes leaves it unchanged.
void TempFile::write_at(const void* data, std::size_t size, std::uint64_t offset) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const long long wrote = write_some(fd_, p, size, offset);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) fail(folder_, "write", wrote < 0 ? errno : ENOSPC);
    p += wrote;
    size -= static_cast<std::size_t>(wrote);
    offset += static_cast<std::uint64_t>(wrote);
  }
  size_ = std::max(size_, offset);
}

// A zero-byte read, i.e. end of file inside the requested range, is reported as EIO.
void TempFile::read_at(void* data, std::size_t size, std::uint64_t offset) const {
  auto* p = static_cast<unsigned char*>(data);
  while (size > 0) {
    const long long got = read_some(fd_, p, size, offset);
    if (got < 0 && errno == EINTR) continue;
    // Short only if the file changed under the run.
    if (got <= 0) fail(folder_, "read back", got < 0 ? errno : EIO);
    p += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}

std::uint64_t TempFile::append(const void* data, std::size_t size) {
  const std::uint64_t at = size_;
  write_at(data, size, at);
  return at;
}

// Tries unnamed O_TMPFILE files first. Otherwise it makes a private folder with a random name,
// opens the files in it, and removes their names at once (POSIX) or marks them delete-on-close
// (Windows).
std::vector<TempFile> make_temp_files(const std::string& folder, std::size_t count) {
  namespace fs = std::filesystem;
  std::error_code error;
  // An empty folder means the system's temporary directory.
  fs::path parent = folder.empty() ? fs::temp_directory_path(error) : fs::path(folder);
  if (error) fail("(the system's)", "find it", error.value());
  const std::string shown = parent.string();
#if defined(O_TMPFILE)
  // Files that never have a name: nothing is left behind wherever the
  // process is killed, not even the empty folder of the named way below.
  // Filesystems without them fall back to that way.
  {
    std::vector<TempFile> files(count);
    std::size_t made = 0;
    for (; made < count; ++made) {
      const int fd = ::open(shown.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
      if (fd < 0) {
        // Only a failure of the very first file, and only with these errors, falls back to the
        // named way. Any later failure throws.
        if (made == 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) break;
        fail(shown, "make a file in it", errno);
      }
      files[made].fd_ = fd;
      files[made].folder_ = shown;
    }
    if (made == count) return files;
  }
#endif
  std::random_device seed;
  std::mt19937_64 random(seed());
  fs::path own;
  // A name that already exists is retried with a new random one, up to 101 attempts in all.
  for (int attempt = 0;; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "vorn-text-%016llx",
                  static_cast<unsigned long long>(random()));
    own = parent / name;
    if (fs::create_directory(own, error)) break;
    if (error || attempt == 100) fail(shown, "make a folder in it", error ? error.value() : EEXIST);
  }
  // A failure to restrict permissions is not checked; the error code is simply reused below.
  fs::permissions(own, fs::perms::owner_all, error);
  std::vector<TempFile> files(count);
#ifdef _WIN32
  // A folder cannot go while files in it are open, and the files go only
  // when closed: the last of them to close takes the folder with it.
  const std::shared_ptr<void> own_folder(nullptr, [own](void*) {
    std::error_code ignored;
    std::filesystem::remove(own, ignored);
  });
#endif
  int failed = 0;
  for (std::size_t k = 0; k < count && failed == 0; ++k) {
    const std::string path = (own / ("part" + std::to_string(k))).string();
#ifdef _WIN32
    // Deleted by the system when closed, however the process ends.
    const int fd = _open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY,
                         _S_IREAD | _S_IWRITE);
#else
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Open files need no name: from here the system frees them with the
    // process.
    if (fd >= 0) ::unlink(path.c_str());
#endif
    if (fd < 0) {
      failed = errno;
      break;
    }
    files[k].fd_ = fd;
    files[k].folder_ = shown;
#ifdef _WIN32
    files[k].own_folder_ = own_folder;
#endif
  }
#ifndef _WIN32
  // The files are already unlinked, so the empty folder can go now, before any failure is
  // reported.
  fs::remove(own, error);
#endif
  if (failed != 0) fail(shown, "make a file in it", failed);
  return files;
}

Appender::Appender(TempFile& file, std::size_t buffer) : file_(file), buffer_(buffer) {}

// If the data would overflow the buffer, the buffer is flushed first. Data larger than the whole
// buffer then goes straight to the file, after what was buffered, so order is kept.
void Appender::add(const void* data, std::size_t size) {
  if (used_ + size > buffer_.size()) flush();
  if (size > buffer_.size()) {
    file_.append(data, size);
    return;
  }
  std::memcpy(buffer_.data() + used_, data, size);
  used_ += size;
}

// Returns the file size after the flush: the offset just past everything added so far.
std::uint64_t Appender::flush() {
  if (used_ > 0) file_.append(buffer_.data(), used_);
  used_ = 0;
  return file_.size();
}

SequentialReader::SequentialReader(const TempFile& file, std::uint64_t begin, std::uint64_t end,
                                   std::size_t buffer)
    : file_(&file), at_(begin), end_(end), buffer_(buffer) {}

// When fewer than size bytes are buffered, the leftover is moved to the front and topped up from
// [at_, end_). Returns false once the range cannot supply a whole record; the partial bytes are
// not consumed.
bool SequentialReader::next(void* data, std::size_t size) {
  if (filled_ - used_ < size) {
    std::memmove(buffer_.data(), buffer_.data() + used_, filled_ - used_);
    filled_ -= used_;
    used_ = 0;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - filled_, end_ - at_));
    if (want > 0) file_->read_at(buffer_.data() + filled_, want, at_);
    at_ += want;
    filled_ += want;
    if (filled_ < size) return false;
  }
  std::memcpy(data, buffer_.data() + used_, size);
  used_ += size;
  return true;
}

}  // namespace vorn::neardup
