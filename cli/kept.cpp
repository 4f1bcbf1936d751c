#include "kept.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "documents.h"
#include "output.h"
#include "report.h"

namespace vorn::cli {

namespace fs = std::filesystem;

bool write_kept_records(const std::string& path, const std::vector<std::string>& operands,
                        const PipelineOptions& options, const std::vector<bool>& gone) {
  Output kept(path, true);
  if (!kept.ok()) {
    print_error(kept.error());
    return false;
  }
  SourceOptions source = options.source;
  source.output = &kept;  // never read back the file being written
  InputFailures again;    // the first pass reported what failed
  std::size_t position = 0;
  std::string buf;
  enumerate_documents(operands, source, again, [&](PendingDocument&& doc) {
    if (position >= gone.size() || !gone[position]) {
      buf += doc.json_line;
      buf += '\n';
      if (buf.size() > (1 << 16)) {
        kept.write(buf);
        buf.clear();
      }
    }
    ++position;
  });
  kept.write(buf);
  // What failed to be read was reported and counted by the first pass; here
  // only whether anything was read decides.
  return finish_output(kept, InputFailures{}, position) == EXIT_OK;
}

namespace {

long process_id() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<long>(::getpid());
#endif
}

// A named PATH as a path below the folder of copies: "." parts and leading
// slashes dropped. Empty when it climbs out with "..".
std::string below(const std::string& path) {
  std::string out;
  for (const auto& part : fs::path(path).relative_path()) {
    const std::string p = part.generic_string();
    if (p.empty() || p == ".") continue;
    if (p == "..") return {};
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

bool place(const std::string& from, const fs::path& to, bool link, std::error_code& ec) {
  fs::create_directories(to.parent_path(), ec);
  if (ec) return false;
#ifndef _WIN32
  if (link) {
    // A walked link to a file stands for the file: link that, not the link.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      ec = {errno, std::generic_category()};
      return false;
    }
    return true;
  }
#else
  if (link) {
    fs::create_hard_link(from, to, ec);
    return !ec;
  }
#endif
  return fs::copy_file(from, to, fs::copy_options::none, ec);
}

// Moves the finished folder into place unless something has taken its name.
bool move_into_place(const fs::path& from, const fs::path& to, std::error_code& ec) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    ec = {errno, std::generic_category()};
    return false;
  }
#endif
  // Where the system cannot refuse to replace, the look just before is the
  // best there is (an empty folder made in between would be replaced).
  if (fs::exists(fs::symlink_status(to, ec))) {
    ec = std::make_error_code(std::errc::file_exists);
    return false;
  }
  fs::rename(from, to, ec);
  return !ec;
}

}  // namespace

std::vector<KeptFile> kept_files(const std::vector<std::string>& operands,
                                 const PipelineOptions& options, const std::vector<bool>& gone,
                                 const std::optional<std::string>& list) {
  std::vector<KeptFile> files;
  InputFailures again;  // the first pass reported what failed
  std::size_t position = 0;
  std::error_code ec;
  // Only a document of the list's own name can be the list: one look each.
  const bool list_exists = list && fs::exists(*list, ec);
  const std::string list_name = list ? fs::path(*list).filename().string() : std::string();
  enumerate_documents(operands, options.source, again, [&](PendingDocument&& doc) {
    if (list_exists && fs::path(doc.path).filename() == list_name &&
        fs::equivalent(doc.path, *list, ec)) {
      throw UsageError{"--write-kept " + *list + ": it is one of the inputs (" + doc.path +
                       "); nothing was written"};
    }
    if (position >= gone.size() || !gone[position]) {
      std::string relative =
          doc.relative_at != 0 ? doc.path.substr(doc.relative_at) : below(doc.path);
      files.push_back({std::move(doc.path), std::move(relative)});
    }
    ++position;
  });
  return files;
}

int write_kept_paths(const std::string& path, const std::vector<KeptFile>& files) {
  Output kept(path, true);
  if (!kept.ok()) {
    print_error(kept.error());
    return EXIT_INPUT_FAILED;
  }
  InputFailures failures;
  std::string buf;
  for (const auto& f : files) {
    if (f.path.find('\n') != std::string::npos) {
      failures.add(f.path, "kept, but left out of " + path +
                               ": its name holds a line feed, which the list cannot show");
      continue;
    }
    buf += f.path;
    buf += '\n';
    if (buf.size() > (1 << 16)) {
      kept.write(buf);
      buf.clear();
    }
  }
  kept.write(buf);
  return finish_output(kept, failures, files.size());
}

void require_new_folder(const std::string& option, const std::string& dir) {
  std::error_code ec;
  if (dir.empty()) throw UsageError{"--" + option + " needs a folder name"};
  if (fs::exists(fs::symlink_status(dir, ec))) {
    throw UsageError{"--" + option + " " + dir +
                     ": exists already; name a folder that does not exist (nothing is ever "
                     "overwritten)"};
  }
}

int copy_kept_files(const std::string& dir, const std::vector<KeptFile>& files, bool link) {
  // "clean/" names the folder clean, as a shell's completion writes it: the
  // temporary folder goes beside it, not inside.
  fs::path target = fs::path(dir).lexically_normal();
  if (target.filename().empty() && target.has_parent_path()) target = target.parent_path();
  const fs::path name = target.filename();
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device rd;
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%08x", process_id(), rd());
  // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for
  // "." + std::string.
  std::string leaf(1, '.');
  leaf.append(name.string()).append(suffix);
  const fs::path temp = parent / leaf;
  std::error_code ec;
  if (!fs::create_directory(temp, ec)) {
    print_error(dir + ": cannot make the folder: " +
                (ec ? ec.message() : std::string("a file of its temporary name exists")));
    return EXIT_INPUT_FAILED;
  }
  InputFailures failures;
  const char* verb = link ? "cannot link into " : "cannot copy into ";
  for (const auto& f : files) {
    if (f.relative.empty()) {
      failures.add(f.path, verb + dir + ": its path climbs out of its folder (\"..\")");
      continue;
    }
    const fs::path to = temp / f.relative;
    if (!place(f.path, to, link, ec)) {
      const std::string why =
          ec == std::errc::file_exists
              ? "another kept file has the same path, " + f.relative + ", there"
          : ec == std::errc::cross_device_link
              ? "another file system (hard links stay within one; use --copy-kept)"
              : ec.message();
      failures.add(f.path, verb + dir + ": " + why);
    }
  }
  if (!failures.any() && move_into_place(temp, target, ec)) return EXIT_OK;
  std::error_code ignored;
  fs::remove_all(temp, ignored);
  const std::size_t n = failures.count();
  print_error(dir + ": not made" +
              (n == 1  ? std::string(", as a kept file could not be placed in it")
               : n > 1 ? ", as " + std::to_string(n) + " kept files could not be placed in it"
                       : ": " + ec.message()));
  return EXIT_INPUT_FAILED;
}

}  // namespace vorn::cli
