#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "terminal.h"

namespace vorn::cli {

namespace fs = std::filesystem;

namespace {

std::string with_reason(const std::string& path, const char* what, int err) {
  return path + ": " + what + std::strerror(err);
}

// A name no other run picks: the target's name with a random-looking suffix,
// hidden, in the target's folder (so the final rename stays on one file
// system).
std::string temporary_name(const fs::path& target, unsigned attempt) {
  static unsigned counter = 0;
  const auto now =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  unsigned long long mix = now ^ (static_cast<unsigned long long>(++counter + attempt) << 40);
#ifdef _WIN32
  mix ^= static_cast<unsigned long long>(_getpid()) << 20;
#else
  mix ^= static_cast<unsigned long long>(::getpid()) << 20;
#endif
  mix ^= mix >> 33;
  mix *= 0xff51afd7ed558ccdULL;
  mix ^= mix >> 33;
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%012llx.tmp", mix & 0xFFFFFFFFFFFFULL);
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for
  // "." + std::string.
  std::string leaf(1, '.');
  leaf.append(target.filename().string()).append(suffix);
  return (target.parent_path() / leaf).string();
}

#ifndef _WIN32
// The new files of the run (a command writes at most two at once: its
// output and dedup's kept records), removed if a signal ends the run first,
// so that an interrupted run leaves nothing behind. Only async-signal-safe
// calls in the handler; a slot is filled before it is marked in use.
constexpr int PENDING_SLOTS = 4;
char pending_path[PENDING_SLOTS][4096];
volatile std::sig_atomic_t pending[PENDING_SLOTS] = {};

void remove_pending_and_die(int sig) {
  for (int i = 0; i < PENDING_SLOTS; ++i) {
    if (pending[i]) ::unlink(pending_path[i]);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

// Returns the slot taken, or -1 when the path is too long or all are taken.
int remove_on_signal(const std::string& path) {
  if (path.size() >= sizeof pending_path[0]) return -1;
  int slot = 0;
  while (slot < PENDING_SLOTS && pending[slot]) ++slot;
  if (slot == PENDING_SLOTS) return -1;
  std::memcpy(pending_path[slot], path.c_str(), path.size() + 1);
  pending[slot] = 1;
  // Only where the signal would kill the run anyway: an ignored signal stays
  // ignored, and a command's own handler stays in charge. SIGABRT too: the
  // library ends the process that way when memory runs out in spite of the
  // check before each large text (fingerprint.cpp).
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT}) {
    const auto previous = std::signal(sig, remove_pending_and_die);
    if (previous != SIG_DFL && previous != remove_pending_and_die) std::signal(sig, previous);
  }
  return slot;
}

void forget_on_signal(int slot) {
  if (slot >= 0) pending[slot] = 0;
}
#else
int remove_on_signal(const std::string&) { return -1; }
void forget_on_signal(int) {}
#endif

}  // namespace

Output::Output(const std::optional<std::string>& path, bool binary) {
  if (!path || *path == "-") {
    file_ = stdout;
    name_ = "standard output";
#ifdef _WIN32
    if (binary) _setmode(_fileno(stdout), _O_BINARY);
#else
    (void)binary;
#endif
    // Redirected into a file, standard output still must not be an input:
    // the shell has emptied it already. A terminal or a pipe may well be.
    struct stat st;
    if (::fstat(1, &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG) target_id_ = identity_of(1);
    return;
  }
  name_ = *path;
  if (!open_file(*path, binary)) file_ = nullptr;
}

bool Output::open_file(const std::string& path, bool binary) {
  std::error_code ec;
  fs::path target(path);
  // Through a symbolic link, the file it points to is the one replaced.
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    const fs::path real = fs::canonical(target, ec);
    if (!ec) target = real;
  }
  target_ = target.string();
  [[maybe_unused]] int mode = 0666;
#ifndef _WIN32
  struct stat st;
  if (::stat(target_.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      error_ = path + ": cannot write: Is a directory";
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      // A device or a pipe: nothing there to lose, and nothing to rename over.
      const int fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
      if (fd < 0) {
        error_ = with_reason(path, "cannot write: ", errno);
        return false;
      }
      file_ = ::fdopen(fd, "w");
      if (!file_) {
        ::close(fd);
        error_ = with_reason(path, "cannot write: ", errno);
        return false;
      }
      owned_ = true;
      return true;
    }
    // The new file gets the permissions of the one it replaces, so a private
    // file stays private, but never its set-user-ID, set-group-ID or sticky
    // bits: those belong to the program that was there, not to what this
    // run writes.
    mode = static_cast<int>(st.st_mode & 0777);
    owner_ = st.st_uid;
    group_ = st.st_gid;
    target_exists_ = true;
    target_id_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                  true};
  }
#else
  if (fs::is_directory(target, ec)) {
    error_ = path + ": cannot write: Is a directory";
    return false;
  }
  {
    const int fd = _open(target_.c_str(), _O_RDONLY | _O_BINARY);
    if (fd >= 0) {
      target_id_ = identity_of(fd);
      _close(fd);
    }
  }
#endif
#ifndef _WIN32
  const fs::path parent = target.parent_path();
  if (const int fd = open_unnamed(parent.empty() ? "." : parent.string(), mode); fd >= 0) {
    if (target_exists_ && !take_owner_and_mode(fd, path, mode)) {
      ::close(fd);
      return false;
    }
    unnamed_ = true;
    temporary_id_ = identity_of(fd);
    if (!target_exists_) {
      const int folder =
          ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (folder >= 0) {
        folder_id_ = identity_of(folder);
        ::close(folder);
      }
    }
    replaces_ = true;
    file_ = ::fdopen(fd, "w");
    if (!file_) {
      error_ = with_reason(path, "cannot write: ", errno);
      ::close(fd);
      return false;
    }
    owned_ = true;
    return true;
  }
#endif
  for (unsigned attempt = 0;; ++attempt) {
    temporary_ = temporary_name(target, attempt);
#ifdef _WIN32
    const int fd =
        _open(temporary_.c_str(),
              _O_WRONLY | _O_CREAT | _O_EXCL | _O_NOINHERIT | (binary ? _O_BINARY : _O_TEXT),
              _S_IREAD | _S_IWRITE);
#else
    (void)binary;
    // Private until it has its owner and mode.
    const int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          target_exists_ ? 0600 : static_cast<mode_t>(mode));
#endif
    if (fd < 0) {
      const int err = errno;
      if (err == EEXIST && attempt < 100) continue;
      temporary_.clear();
      error_ = with_reason(path, "cannot write: ", err);
      return false;
    }
    signal_slot_ = remove_on_signal(temporary_);
#ifndef _WIN32
    if (target_exists_ && !take_owner_and_mode(fd, path, mode)) {
      ::close(fd);
      ::unlink(temporary_.c_str());
      temporary_.clear();
      forget_on_signal(std::exchange(signal_slot_, -1));
      return false;
    }
#endif
    temporary_id_ = identity_of(fd);
    replaces_ = true;
#ifdef _WIN32
    file_ = _fdopen(fd, binary ? "wb" : "w");
#else
    file_ = ::fdopen(fd, "w");
#endif
    if (!file_) {
      const int err = errno;
#ifdef _WIN32
      _close(fd);
#else
      ::close(fd);
#endif
      std::remove(temporary_.c_str());
      temporary_.clear();
      forget_on_signal(std::exchange(signal_slot_, -1));
      error_ = with_reason(path, "cannot write: ", err);
      return false;
    }
    owned_ = true;
    return true;
  }
}

#ifndef _WIN32
// The replaced file's owner and group stay, so that replacing someone
// else's file (as root, or in a shared folder) never hands it to the caller.
// Where the owner cannot be kept, the file is not the caller's to replace
// and the run is refused before anything is written; a group that cannot be
// kept loses the group's permissions rather than passing them to another
// group.
bool Output::take_owner_and_mode(int fd, const std::string& path, int mode) {
  struct stat now;
  if (::fstat(fd, &now) != 0) {
    error_ = with_reason(path, "cannot write: ", errno);
    return false;
  }
  if (now.st_uid != owner_ || now.st_gid != group_) {
    if (::fchown(fd, owner_, group_) != 0) {
      if (now.st_uid != owner_) {
        error_ = path +
                 ": cannot write: the file belongs to another user, and a new file in its "
                 "place would not; nothing was written";
        return false;
      }
      mode &= ~070;
    }
  }
  // open() applied the umask; the replaced file's own bits win.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    error_ = with_reason(path, "cannot write: ", errno);
    return false;
  }
  return true;
}

// A file without a name in `folder`, or -1 where the system or the file
// system makes none (the named way is taken then). It is named at the end
// through /proc, so without /proc none is made.
int Output::open_unnamed(const std::string& folder, int mode) {
#ifdef O_TMPFILE
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC,
                target_exists_ ? 0600 : static_cast<mode_t>(mode));
#else
  (void)folder;
  (void)mode;
  return -1;
#endif
}

// Gives the unnamed new file a hidden name beside the target, from which
// it is renamed into place: linkat cannot replace a file.
bool Output::give_name() {
  const std::string self = "/proc/self/fd/" + std::to_string(::fileno(file_));
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_name(fs::path(target_), attempt);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temporary_ = name;
      signal_slot_ = remove_on_signal(temporary_);
      unnamed_ = false;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}
#endif

Output::~Output() {
  if (owned_) std::fclose(file_);
  if (!temporary_.empty()) {
    std::remove(temporary_.c_str());
    forget_on_signal(std::exchange(signal_slot_, -1));
  }
}

bool Output::is_terminal() const { return file_ && vorn::cli::is_terminal(file_); }

bool Output::is(const FileIdentity& input) const {
  return same_file(input, target_id_) || same_file(input, temporary_id_);
}

bool Output::is_new_file_folder(const FileIdentity& folder) const {
  return unnamed_ && same_file(folder, folder_id_);
}

bool Output::is_new_file(const FileIdentity& input) const {
  return same_file(input, temporary_id_);
}

void Output::write(std::string_view bytes) {
  if (!file_ || bytes.empty()) return;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() && write_errno_ == 0) {
    write_errno_ = errno;
  }
}

bool Output::finish(std::size_t documents_read, bool inputs_failed) {
  if (!file_) return false;
  // With nothing read, the new file can only stand where no file stood, and
  // only for a run that had nothing to read rather than one that failed to.
  const bool keep = documents_read != 0 || (!target_exists_ && !inputs_failed);
  int err = write_errno_;
  if (err == 0 && std::fflush(file_) != 0) err = errno;
  bool good = err == 0 && !std::ferror(file_);
  if (!good && err == 0) err = EIO;
#ifndef _WIN32
  // The new contents are on the disk before they take the old ones' place.
  if (good && replaces_ && keep && ::fsync(fileno(file_)) != 0) {
    good = false;
    err = errno;
  }
  if (good && unnamed_ && keep && !give_name()) {
    good = false;
    err = errno;
  }
#endif
  if (owned_) {
    if (std::fclose(file_) != 0 && good) {
      good = false;
      err = errno;
    }
    owned_ = false;
  }
  file_ = nullptr;
  if (!good) {
    error_ = with_reason(name_, "write error: ", err);
    return false;
  }
  if (!replaces_) return true;
  if (!keep) {
    left_as_it_was_ = target_exists_;
    return true;
  }
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) {
    error_ = name_ + ": cannot replace: " + ec.message();
    return false;
  }
  forget_on_signal(std::exchange(signal_slot_, -1));
  temporary_.clear();
  return true;
}

std::string Output::new_file_name() const {
  return temporary_.empty() ? std::string() : fs::path(temporary_).filename().string();
}

int finish_output(Output& out, const InputFailures& failures, std::size_t documents_read) {
  failures.summarise();
  if (!out.finish(documents_read, failures.any())) {
    print_error(out.error());
    return EXIT_INPUT_FAILED;
  }
  if (out.left_as_it_was()) {
    print_error(out.name() + ": left as it was, as no document was read");
    return EXIT_INPUT_FAILED;
  }
  return failures.exit_status();
}

}  // namespace vorn::cli
