/*
 * Lists folders and classifies their entries: the POSIX build works through folder descriptors,
 * the Windows build through paths. open_folder gives the descriptor that list_folder and
 * examine_entry then resolve short names against, with the full path used when there is none.
 * list_folder keeps the kind the listing reports, and examine_entry stats what that leaves
 * Unknown.
 */
#include "folder_list.h"

#include <algorithm>
#include <filesystem>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vorn::cli {

namespace fs = std::filesystem;

#ifndef _WIN32

namespace {

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// DT_UNKNOWN means the file system gave no type, so the entry still needs a stat.
EntryKind kind_of_type(unsigned char type) {
  switch (type) {
    case DT_REG:
      return EntryKind::File;
    case DT_DIR:
      return EntryKind::Folder;
    case DT_LNK:
      return EntryKind::Link;
    case DT_UNKNOWN:
      return EntryKind::Unknown;
    default:
      return EntryKind::Other;
  }
}

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

std::unique_ptr<OpenFolder> open_folder(const OpenFolder* parent, const std::string& name,
                                        const std::string& path, std::error_code& error) {
  // Resolved inside the parent only when it holds a descriptor; otherwise by full path from the
  // working directory.
  const bool relative = parent && parent->fd() >= 0;
  // O_DIRECTORY fails the open on anything but a folder; O_CLOEXEC keeps the descriptor out of
  // child processes.
  const int fd =
      ::openat(relative ? parent->fd() : AT_FDCWD, relative ? name.c_str() : path.c_str(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = last_error();
    return nullptr;
  }
  return std::make_unique<OpenFolder>(fd);
}

bool list_folder(const OpenFolder& folder, const std::string& /*path*/,
                 std::vector<FolderEntry>& entries, std::error_code& error) {
  // The listing takes a descriptor of its own: closedir closes it, and the
  // folder's stays open for its entries.
  const int fd = ::dup(folder.fd());
  if (fd < 0) {
    error = last_error();
    return false;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    error = last_error();
    ::close(fd);
    return false;
  }
  for (;;) {
    // readdir returns null both at the end and on error; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (!e) break;
    const char* n = e->d_name;
    // Skips exactly "." and "..", keeping names like ".hidden".
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    entries.push_back({n, kind_of_type(e->d_type)});
  }
  // Read before closedir can change errno.
  const int err = errno;
  ::closedir(dir);
  if (err != 0) {
    error = {err, std::generic_category()};
    return false;
  }
  return true;
}

std::size_t folders_to_hold() {
  constexpr std::size_t MOST = 256;
  rlimit limit;
  // 16 when the limit cannot be read; else a quarter of the soft limit, capped at 256: 1024 gives
  // 256, 400 gives 100.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 16;
  if (limit.rlim_cur == RLIM_INFINITY) return MOST;
  return std::min<std::size_t>(MOST, static_cast<std::size_t>(limit.rlim_cur / 4));
}

bool examine_entry(const OpenFolder& folder, const std::string& name, const std::string& path,
                   bool follow, EntryKind& kind, std::error_code& error) {
  struct stat st;
  const bool relative = folder.fd() >= 0;
  // AT_SYMLINK_NOFOLLOW makes a link report as Link, not as its target.
  if (::fstatat(relative ? folder.fd() : AT_FDCWD, relative ? name.c_str() : path.c_str(), &st,
                follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    error = last_error();
    return false;
  }
  kind = kind_of_mode(st.st_mode);
  return true;
}

#else  // Windows: no descriptors for folders; every entry is examined by path.

std::unique_ptr<OpenFolder> open_folder(const OpenFolder*, const std::string&,
                                        const std::string& path, std::error_code& error) {
  // symlink_status does not follow, so a link to a folder is refused as not a folder.
  if (!fs::is_directory(fs::symlink_status(path, error)) && !error) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (error) return nullptr;
  return std::make_unique<OpenFolder>(-1);
}

bool list_folder(const OpenFolder&, const std::string& path, std::vector<FolderEntry>& entries,
                 std::error_code& error) {
  fs::directory_iterator it(path, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    // Kinds stay Unknown, so each entry is examined by path.
    entries.push_back({it->path().filename().string(), EntryKind::Unknown});
  }
  return !error;
}

std::size_t folders_to_hold() { return 0; }

bool examine_entry(const OpenFolder&, const std::string&, const std::string& path, bool follow,
                   EntryKind& kind, std::error_code& error) {
  const fs::file_status st = follow ? fs::status(path, error) : fs::symlink_status(path, error);
  if (error) return false;
  // A status of not found is turned into an error here, so a false result always carries a reason.
  if (!fs::exists(st)) {
    error = std::make_error_code(std::errc::no_such_file_or_directory);
    return false;
  }
  kind = fs::is_regular_file(st) ? EntryKind::File
         : fs::is_directory(st)  ? EntryKind::Folder
         : fs::is_symlink(st)    ? EntryKind::Link
                                 : EntryKind::Other;
  return true;
}

#endif

}  // namespace vorn::cli
