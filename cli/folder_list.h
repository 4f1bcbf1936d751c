// Listing a folder and telling what its entries are with as few system calls
// as the platform allows: the kind the listing itself gives, a stat only where
// it does not tell.
#pragma once

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "input_file.h"

namespace vorn::cli {

enum class EntryKind { File, Folder, Link, Other, Unknown };

struct FolderEntry {
  std::string name;
  EntryKind kind = EntryKind::Unknown;
};

// Opens a folder to list: `name` inside `parent` when there is one (and it
// is held open), `path` otherwise. Null, with the reason in `error`, when it
// cannot be opened; a folder that can be opened but not held open comes back
// without a descriptor (its entries are then reached by path).
std::unique_ptr<OpenFolder> open_folder(const OpenFolder* parent, const std::string& name,
                                        const std::string& path, std::error_code& error);

// The entries of `folder` (reached by `path`), in no particular order, "."
// and ".." left out.
bool list_folder(const OpenFolder& folder, const std::string& path,
                 std::vector<FolderEntry>& entries, std::error_code& error);

// How many folders the walk may hold open at once: a share of the
// descriptors the process may have, so that reading files never runs short.
std::size_t folders_to_hold();

// What an entry is, by a stat of `name` inside `folder` (or of `path` when
// the folder has no descriptor); with `follow`, what a link leads to.
// Returns false with the reason in `error`.
bool examine_entry(const OpenFolder& folder, const std::string& name, const std::string& path,
                   bool follow, EntryKind& kind, std::error_code& error);

}  // namespace vorn::cli
