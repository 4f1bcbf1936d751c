#include "documents.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "engine.h"
#include "folder_list.h"
#include "json.h"
#include "json_pick.h"
#include "output.h"
#include "saved_fingerprint.h"

namespace vorn::cli {

namespace fs = std::filesystem;

namespace {

// Opens an input and refuses it when it is the output being written: read,
// it would be emptied (or half written) by this very run.
// A walked file is opened by its name inside its folder when that is held open.
bool open_input(InputFile& in, const std::string& path, Origin origin, const SourceOptions& options,
                std::string& error, const OpenFolder* folder = nullptr, std::size_t name_at = 0) {
  const bool opened = folder && folder->fd() >= 0
                          ? in.open_in(*folder, path.c_str() + name_at, error)
                          : in.open(path, origin, error);
  if (!opened) return false;
  if (options.output && options.output->is(in.identity())) {
    // The new file is found only by walking its folder, under a name of the
    // tool's own making: the user knows it by the name given.
    const std::string shown =
        options.output->is_new_file(in.identity())
            ? (fs::path(path).parent_path() / fs::path(options.output->target()).filename())
                  .generic_string()
            : path;
    throw UsageError{options.output->name() + ": the output is also an input (" + shown +
                     "); nothing was written"};
  }
  return true;
}

// Splits an input into lines (terminator dropped, and a CR before it); NUL
// bytes are kept, so a line is exactly the bytes between two LFs. A line
// longer than the limit is skipped without being held in memory.
class LineReader {
 public:
  enum class Result { Line, TooLong, End, Error };

  LineReader(InputFile& in, std::size_t limit)
      : in_(in), limit_(limit), buf_(std::make_unique_for_overwrite<char[]>(BUFFER)) {}

  Result next(std::string& line) {
    line.clear();
    bool any = false, too_long = false;
    for (;;) {
      if (pos_ == len_) {
        if (eof_) break;
        const long long got = in_.read(buf_.get(), BUFFER, error_);
        if (got < 0) return Result::Error;
        if (got == 0) {
          eof_ = true;
          break;
        }
        len_ = static_cast<std::size_t>(got);
        pos_ = 0;
      }
      any = true;
      const char* start = buf_.get() + pos_;
      const auto* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      const std::size_t take = nl ? static_cast<std::size_t>(nl - start) : len_ - pos_;
      if (!too_long && take > limit_ - line.size()) {
        too_long = true;
        std::string().swap(line);
      }
      if (!too_long) line.append(start, take);
      pos_ += take;
      if (nl) {
        ++pos_;
        break;
      }
    }
    if (!any) return Result::End;
    if (too_long) return Result::TooLong;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return Result::Line;
  }

  const std::string& error() const { return error_; }

 private:
  // Large reads: a few calls per megabyte of JSON lines.
  static constexpr std::size_t BUFFER = std::size_t{1} << 18;
  InputFile& in_;
  std::size_t limit_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  std::string error_;
};

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// A line read as JSON that does not even start like an object is most
// likely a line of plain text: the user wanted whole files.
std::string plain_text_hint(std::string_view line) {
  const auto start = line.find_first_not_of(" \t");
  if (start != std::string_view::npos && line[start] == '{') return {};
  return "lines that do not start with \"{\" are plain text, not JSON records: without --jsonl "
         "each file is read as one document";
}

// The fields a record does have, for a field asked for that it lacks.
std::string fields_hint(const JsonValue& record, std::string_view option) {
  constexpr std::size_t SHOWN = 12;
  std::string hint = "the first record without it has ";
  if (record.fields.empty()) return hint + "no fields";
  hint += record.fields.size() == 1 ? "the field " : "the fields ";
  for (std::size_t i = 0; i < record.fields.size() && i < SHOWN; ++i) {
    if (i != 0) hint += ", ";
    append_json_string(hint, record.fields[i].name);
  }
  if (record.fields.size() > SHOWN) {
    hint += " and " + std::to_string(record.fields.size() - SHOWN) + " more";
  }
  hint += "; ";
  hint += option;
  hint += " NAME reads another";
  return hint;
}

std::string display(const fs::path& p) { return p.generic_string(); }

#ifdef PATH_MAX
constexpr std::size_t LONGEST_PATH = PATH_MAX - 1;
#else
constexpr std::size_t LONGEST_PATH = 4095;
#endif
// Folders held open at once, at most: those the walk is inside, and those
// whose files wait to be read (folders_to_hold). Beyond it a folder is let
// go once listed and its entries are reached by path, so that a deep tree,
// or documents held from many folders, cannot use up the process's
// descriptors.

// Where the walk has been, by resolved path ("." and ".." gone, links
// followed). A path that cannot be resolved counts as new; the read that
// follows reports what is wrong with it.
class Visited {
 public:
  // Whether `path` is new, resolving it; its resolved form goes to `real`
  // (empty when it cannot be resolved).
  bool first(const fs::path& path, std::string* real = nullptr) {
    std::error_code ec;
    std::string resolved = fs::canonical(path, ec).string();
    if (ec) resolved.clear();
    if (real) *real = resolved;
    return resolved.empty() || first_resolved(std::move(resolved));
  }
  // The same, for a path already resolved.
  bool first_resolved(std::string real) { return seen_.insert(std::move(real)).second; }
  bool contains(const std::string& real) const { return seen_.count(real) != 0; }
  bool empty() const { return seen_.empty(); }

 private:
  std::unordered_set<std::string> seen_;
};

// Files read so far. The files of a folder walked under its resolved path
// are not remembered one by one, which would cost a string and a hash per
// file: the folder's sorted entries and how far the walk has gone through
// them tell. Files reached otherwise (named, through a link, in a folder
// that cannot be resolved) are remembered by resolved path.
class FilesRead {
 public:
  struct Progress {
    std::shared_ptr<const std::vector<FolderEntry>> entries;  // sorted; kinds as walked
    std::size_t next = 0;  // entries before this one have been walked
  };

  // A folder about to be walked under its resolved path `real`.
  Progress& walking(const std::string& real,
                    std::shared_ptr<const std::vector<FolderEntry>> entries) {
    Progress& p = folders_[real];
    p = {std::move(entries), 0};
    return p;
  }

  // Whether the file at `path` is new, as a file named or reached by a link.
  bool first(const fs::path& path) {
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return true;
    return !walked(real) && others_.first_resolved(real.string());
  }
  // Whether an entry of a walked folder, `name` inside the resolved folder
  // `folder` (which ends in a separator), is new.
  bool first_entry(const std::string& folder, const std::string& name) const {
    return others_.empty() || !others_.contains(folder + name);
  }

 private:
  bool walked(const fs::path& real) const {
    const auto at = folders_.find(real.parent_path().string());
    if (at == folders_.end()) return false;
    const auto& entries = *at->second.entries;
    const std::string name = real.filename().string();
    const auto it =
        std::lower_bound(entries.begin(), entries.end(), name,
                         [](const FolderEntry& e, const std::string& n) { return e.name < n; });
    return it != entries.end() && it->name == name && it->kind == EntryKind::File &&
           static_cast<std::size_t>(it - entries.begin()) < at->second.next;
  }

  std::unordered_map<std::string, Progress> folders_;
  Visited others_;
};

// Walks folders by descriptor: each folder listed once, its entries' kinds
// taken from the listing, a stat only where the listing does not tell (and
// for links), and no path resolved twice. Files are opened by the workers,
// by name inside their folder.
class Walker {
 public:
  Walker(const SourceOptions& options, InputFailures& failures,
         const std::function<void(PendingDocument&&)>& emit)
      : options_(options), failures_(failures), emit_(emit) {}

  void operand(const std::string& arg) {
    if (arg == "-") {
      file("-", Origin::Named, {}, 0);
      return;
    }
    std::error_code ec;
    const fs::file_status st = fs::status(arg, ec);
    if (ec || !fs::exists(st)) {
      failures_.add(arg, "cannot read: " + (ec ? ec.message() : std::string("no such file")));
      return;
    }
    if (fs::is_directory(st)) {
      std::string real;
      if (options_.once && !folders_.first(fs::path(arg), &real)) return;
      root_at_ = display(fs::path(arg) / "x").size() - 1;
      folder(fs::path(arg), nullptr, {}, real);
    } else {
      file(arg, Origin::Named, {}, 0);
    }
  }

 private:
  // `dir` is reached by `name` inside `parent` (when held open); `real` is
  // its resolved path when known.
  void folder(const fs::path& dir, const std::shared_ptr<const OpenFolder>& parent,
              const std::string& name, const std::string& real) {
    std::error_code ec;
    std::shared_ptr<const OpenFolder> open = open_folder(parent.get(), name, dir.string(), ec);
    auto listed = std::make_shared<std::vector<FolderEntry>>();
    std::vector<FolderEntry>& entries = *listed;
    if (open) list_folder(*open, dir.string(), entries, ec);
    if (!open && parent && ec == std::errc::permission_denied) {
      // Denied by its parent (listed, not entered) rather than by itself:
      // the entry cannot even be examined.
      EntryKind kind;
      std::error_code sec;
      if (!examine_entry(*parent, name, dir.string(), false, kind, sec)) {
        failures_.add(display(dir), "cannot examine: " + sec.message());
        return;
      }
    }
    if (ec) {
      failures_.add(display(dir), "cannot list folder: " + ec.message());
      return;
    }
    refuse_output_folder(dir, *open);
    if (OpenFolder::held() > hold_) open = std::make_shared<const OpenFolder>(-1);
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    // The path of an entry is the folder's, a separator, its name: the
    // separator as the folder's path adds it, once for the whole folder.
    std::string prefix = display(dir / "x");
    prefix.pop_back();
    // An entry the listing names but a stat cannot reach (a folder that may
    // be listed but not entered) is reported as it is met; one stat tells
    // whether this folder is such a one, and then every entry is examined.
    const PathFilter& filter = options_.filter;
    bool examine_all = open->fd() < 0;
    if (!entries.empty() && !examine_all) {
      EntryKind kind;
      std::error_code sec;
      examine_all = !examine_entry(*open, entries.front().name, prefix + entries.front().name,
                                   false, kind, sec);
    }
    FilesRead::Progress* progress =
        options_.once && !real.empty() ? &files_.walking(real, listed) : nullptr;
    const std::string real_prefix = real.empty() || real.back() == '/' ? real : real + '/';
    std::string path;
    for (auto& entry : entries) {
      // Kinds are settled below; the entries before this one are walked.
      if (progress) progress->next = static_cast<std::size_t>(&entry - entries.data());
      // Hidden entries are told by name alone: skipping them costs no stat.
      if (filter.skips_hidden(entry.name) && entry.name != output_file_) {
        entry.kind = EntryKind::Other;
        continue;
      }
      path.assign(prefix).append(entry.name);
      if (path.size() > LONGEST_PATH) {
        entry.kind = EntryKind::Other;
        failures_.add(path, "cannot examine: " +
                                std::make_error_code(std::errc::filename_too_long).message());
        continue;
      }
      EntryKind kind = entry.kind;
      if (kind == EntryKind::Unknown || examine_all) {
        std::error_code sec;
        if (!examine_entry(*open, entry.name, path, false, kind, sec)) {
          failures_.add(path, "cannot examine: " + sec.message());
          entry.kind = EntryKind::Other;
          continue;
        }
        entry.kind = kind;
      }
      if (filter.has_patterns() &&
          (kind == EntryKind::Folder ? filter.skips_folder(relative(path))
                                     : filter.skips_file(relative(path)))) {
        entry.kind = EntryKind::Other;
        continue;
      }
      // The entry's resolved path, made only where it is asked for.
      const auto sub_real = [&] { return real.empty() ? std::string() : real_prefix + entry.name; };
      switch (kind) {
        case EntryKind::Folder:
          if (options_.once) {
            std::string resolved = sub_real();
            const bool fresh = resolved.empty() ? folders_.first(dir / entry.name, &resolved)
                                                : folders_.first_resolved(resolved);
            if (!fresh) break;
            folder(dir / entry.name, open, entry.name, resolved);
          } else {
            folder(dir / entry.name, open, entry.name, {});
          }
          break;
        case EntryKind::File:
          if (options_.once && !(real.empty() ? files_.first(fs::path(path))
                                              : files_.first_entry(real_prefix, entry.name))) {
            break;
          }
          file(path, Origin::Walked, open, prefix.size());
          break;
        case EntryKind::Link:
          link(*open, entry.name, path, open, prefix.size());
          break;
        default:
          failures_.note(path, "skipped: not a regular file");
      }
    }
    if (progress) progress->next = entries.size();
  }

  void link(const OpenFolder& dir, const std::string& name, const std::string& path,
            const std::shared_ptr<const OpenFolder>& open, std::size_t name_at) {
    std::error_code ec;
    EntryKind kind;
    if (!examine_entry(dir, name, path, true, kind, ec)) {
      failures_.add(path, ec != std::errc::no_such_file_or_directory
                              ? "cannot examine: " + ec.message()
                              : std::string("cannot read: broken symbolic link"));
    } else if (kind == EntryKind::Folder) {
      // Links to folders could lead round in circles or out of the tree.
      failures_.note(path, "skipped: a symbolic link to a folder is not followed");
    } else if (kind == EntryKind::File) {
      if (options_.once && !files_.first(fs::path(path))) return;
      file(path, Origin::Walked, open, name_at);
    } else {
      failures_.note(path, "skipped: not a regular file");
    }
  }

  void file(const std::string& path, Origin origin, const std::shared_ptr<const OpenFolder>& dir,
            std::size_t name_at) {
    if (origin == Origin::Named && options_.once && path != "-" && !files_.first(fs::path(path))) {
      return;
    }
    if (!options_.jsonl && !options_.fingerprints) {
      emit_(PendingDocument{
          path, 0, {}, origin, dir, name_at, origin == Origin::Walked ? root_at_ : 0});
      return;
    }
    std::string error;
    InputFile in;
    if (!open_input(in, path, origin, options_, error, dir.get(), name_at)) {
      failures_.add(path, error);
      return;
    }
    LineReader reader(in, options_.max_size);
    // One document reused for every line: the receiver may take its path
    // and line, which come back empty and are filled again; otherwise their
    // memory serves the next line, not an allocation per line.
    PendingDocument doc{path, 0, {}, origin};
    std::string& line = doc.json_line;
    for (std::size_t number = 1;; ++number) {
      const auto result = reader.next(line);
      if (result == LineReader::Result::End) break;
      if (result == LineReader::Result::Error) {
        failures_.add(path, reader.error());
        break;
      }
      if (result == LineReader::Result::TooLong) {
        failures_.add(path + ":" + std::to_string(number),
                      "line " + size_limit_message(options_.max_size));
        continue;
      }
      if (number == 1 && line.starts_with(BOM)) line.erase(0, BOM.size());
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      if (doc.path.empty()) doc.path = path;
      doc.line = number;
      doc.origin = origin;
      emit_(std::move(doc));
    }
  }

  // A new output whose file has no name until the run ends would appear in
  // this folder: walked, it is an input of the next run, so it is refused
  // as the named new file would be when the walk met it.
  void refuse_output_folder(const fs::path& dir, const OpenFolder& open) const {
#ifndef _WIN32
    const Output* output = options_.output;
    if (!output) return;
    FileIdentity folder;
    if (open.fd() >= 0) {
      folder = identity_of(open.fd());
    } else if (struct stat st; ::stat(dir.c_str(), &st) == 0) {
      folder = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
    }
    if (!output->is_new_file_folder(folder)) return;
    const std::string shown = display(dir / fs::path(output->target()).filename());
    throw UsageError{output->name() + ": the output is also an input (" + shown +
                     "); nothing was written"};
#else
    (void)dir;
    (void)open;
#endif
  }

  // An entry's path below the folder given.
  std::string_view relative(const std::string& path) const {
    return std::string_view(path).substr(root_at_);
  }

  const SourceOptions& options_;
  InputFailures& failures_;
  // Where the path below the folder given starts in the paths of its entries.
  std::size_t root_at_ = 0;
  // The output's new file, which is never left out unseen (a hidden name).
  const std::string output_file_ = options_.output ? options_.output->new_file_name() : "";
  const std::function<void(PendingDocument&&)>& emit_;
  const std::size_t hold_ = folders_to_hold();
  Visited folders_;
  FilesRead files_;
};

}  // namespace

std::string document_location(const DocumentRef& doc) {
  std::string out(doc.path);
  if (doc.line != 0) {
    // Appended piece by piece: GCC 12 at -O3 takes "literal" + string for an
    // overlapping copy and warns.
    out += ':';
    out += std::to_string(doc.line);
  }
  return out;
}

bool read_file(const std::string& path, std::size_t limit, std::string& out, std::string& error) {
  InputFile in;
  return in.open(path, Origin::Named, error) && read_whole(in, limit, out, error);
}

void enumerate_documents(const std::vector<std::string>& operands, const SourceOptions& options,
                         InputFailures& failures,
                         const std::function<void(PendingDocument&&)>& emit) {
  const auto stdin_count = std::count(operands.begin(), operands.end(), "-");
  if (stdin_count > 1) {
    throw UsageError{"standard input can be read only once ('-' is given " +
                     std::to_string(stdin_count) + " times)"};
  }
  Walker walker(options, failures, emit);
  if (operands.empty()) {
    walker.operand("-");
    return;
  }
  for (const auto& arg : operands) walker.operand(arg);
}

std::optional<LoadedDocument> load_document(PendingDocument&& doc, const SourceOptions& options,
                                            InputFailures& failures) {
  LoadedDocument out;
  if (doc.line == 0) {
    std::string error;
    InputFile in;
    if (!open_input(in, doc.path, doc.origin, options, error, doc.folder.get(), doc.name_at) ||
        !read_whole(in, options.max_size, out.text, error)) {
      failures.add(doc.path, error);
      return std::nullopt;
    }
    if (options.decode != Decoding::none && first_invalid_utf8(out.text)) {
      std::string decoded;
      decode_to_utf8(out.text, options.decode, decoded);
      out.text = std::move(decoded);
      out.decoded = true;
    }
    out.where = doc.path;
    out.name = std::move(doc.path);
    return out;
  }
  const std::string where = document_location(doc);
  std::string_view line = doc.json_line;
  std::string decoded;
  if (const auto bad = first_invalid_utf8(line)) {
    if (options.decode == Decoding::none) {
      failures.add(where,
                   "not well-formed UTF-8 (first bad byte at offset " + std::to_string(*bad) +
                       " of the line)",
                   DECODE_HINT);
      return std::nullopt;
    }
    // The whole record is in the other encoding, its quotes and braces
    // (ASCII) included.
    decode_to_utf8(line, options.decode, decoded);
    line = decoded;
    out.decoded = true;
  }
  std::string error;
  const auto record = parse_json(line, error);
  if (!record) {
    failures.add(where, "not valid JSON: " + error, plain_text_hint(line));
    return std::nullopt;
  }
  if (record->kind != JsonValue::Kind::Object) {
    failures.add(where, "not a JSON object", plain_text_hint(line));
    return std::nullopt;
  }
  const JsonValue* text = record->field(options.text_field);
  if (!text || text->kind != JsonValue::Kind::String) {
    failures.add(where, "no string field \"" + options.text_field + "\"",
                 fields_hint(*record, "--text-field"));
    return std::nullopt;
  }
  if (text->lone_surrogate || text->byte_escape) {
    failures.add(where, "field \"" + options.text_field +
                            "\" is not well-formed UTF-8 (a lone surrogate escape)");
    return std::nullopt;
  }
  if (options.id_field) {
    const JsonValue* id = record->field(*options.id_field);
    if (!id || (id->kind != JsonValue::Kind::String && id->kind != JsonValue::Kind::Number)) {
      failures.add(where, "no string or number field \"" + *options.id_field + "\"",
                   fields_hint(*record, "--id-field"));
      return std::nullopt;
    }
    if (id->lone_surrogate) {
      failures.add(where, "field \"" + *options.id_field +
                              "\" has a lone surrogate escape, which names no character");
      return std::nullopt;
    }
    out.name = id->text;
  } else {
    out.name = where;
  }
  if (options.value_field) {
    // A number, as JSON writes it; anything else leaves the record without
    // a value, which ranks it after every number.
    const JsonValue* value = record->field(*options.value_field);
    if (value && value->kind == JsonValue::Kind::Number) {
      const std::string& t = value->text;
      std::from_chars(t.data(), t.data() + t.size(), out.value);
    }
  }
  out.where = where;
  out.text = text->text;
  return out;
}

std::optional<DocumentView> load_document_view(const DocumentRef& doc, const SourceOptions& options,
                                               InputFailures& failures, std::string& buffer,
                                               std::string& scratch) {
  if (doc.line == 0) {
    std::string error;
    InputFile in;
    const std::string path(doc.path);
    if (!open_input(in, path, doc.origin, options, error, doc.folder, doc.name_at) ||
        !read_whole(in, options.max_size, buffer, error)) {
      failures.add(path, error);
      return std::nullopt;
    }
    if (options.decode != Decoding::none && first_invalid_utf8(buffer)) {
      decode_to_utf8(buffer, options.decode, scratch);
      return DocumentView{path, scratch, std::numeric_limits<double>::quiet_NaN(), true};
    }
    return DocumentView{path, buffer};
  }
  PickedFields picked;
  if (!options.value_field && !first_invalid_utf8(doc.json_line) &&
      pick_fields(doc.json_line, options.text_field,
                  options.id_field ? &*options.id_field : nullptr, buffer, scratch, picked)) {
    return DocumentView{options.id_field ? std::string(picked.id) : document_location(doc),
                        picked.text};
  }
  // Whatever the quick reader leaves is for the full parser, which reports
  // exactly what is wrong.
  auto loaded = load_document(
      PendingDocument{std::string(doc.path), doc.line, std::string(doc.json_line), doc.origin},
      options, failures);
  if (!loaded) return std::nullopt;
  buffer = std::move(loaded->text);
  return DocumentView{std::move(loaded->name), buffer, loaded->value, loaded->decoded};
}

std::optional<std::pair<std::string, Fingerprint>> load_fingerprint_line(const DocumentRef& doc,
                                                                         InputFailures& failures) {
  std::string why;
  auto saved = parse_fingerprint_line(doc.json_line, why);
  if (!saved) failures.add(document_location(doc), why);
  return saved;
}

}  // namespace vorn::cli
