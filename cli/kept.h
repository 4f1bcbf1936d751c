// What stays of a collection once duplicates are removed: the records of a
// JSON-lines collection as they were read, or the files of a folder as a
// list of paths or as a copy of the folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "pipeline.h"

namespace vorn::cli {

// Walks `operands` again and writes to `path` every record whose place in
// the walk is not marked in `gone`, one per line, in document order. The
// file is replaced only when all of it was written. Reports a failure and
// returns false otherwise.
bool write_kept_records(const std::string& path, const std::vector<std::string>& operands,
                        const PipelineOptions& options, const std::vector<bool>& gone);

// A file that stays, with the path it takes under a folder of copies.
struct KeptFile {
  std::string path;      // as the walk names it
  std::string relative;  // below the folder given, or the PATH itself made relative
};

// Walks `operands` again (whole files, not JSON lines) and lists every file
// whose place in the walk is not marked in `gone`, in document order.
// Throws UsageError when `list`, the file the paths are to be written to,
// is one of the documents: writing it would destroy an input.
std::vector<KeptFile> kept_files(const std::vector<std::string>& operands,
                                 const PipelineOptions& options, const std::vector<bool>& gone,
                                 const std::optional<std::string>& list);

// Writes the paths of `files` to `path`, one per line; a path holding a line
// feed cannot be told from two and is reported instead. Returns the exit
// status.
int write_kept_paths(const std::string& path, const std::vector<KeptFile>& files);

// Copies (or hard-links, with `link`) `files` into the new folder `dir`
// under their relative paths. The folder is filled under a hidden name
// beside it and takes its name only when every file is in it; nothing that
// exists is ever replaced. Returns the exit status.
int copy_kept_files(const std::string& dir, const std::vector<KeptFile>& files, bool link);

// Refuses a --copy-kept / --link-kept folder that exists already.
void require_new_folder(const std::string& option, const std::string& dir);

}  // namespace vorn::cli
