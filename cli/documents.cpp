#include "documents.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "json.h"
#include "utf8_check.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace vorn::cli {

namespace fs = std::filesystem;

namespace {

// Closes a file that is not standard input.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != stdin) std::fclose(f);
  }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle open_input(const std::string& path, std::string& error) {
  if (path == "-") {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    return FileHandle(stdin);
  }
  // Folders never get here: the walker descends into them.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) error = std::string("cannot read: ") + std::strerror(errno);
  return FileHandle(f);
}

// Splits a stream into lines (terminator dropped, and a CR before it);
// NUL bytes are kept, so a line is exactly the bytes between two LFs.
class LineReader {
 public:
  explicit LineReader(std::FILE* f) : f_(f) {}

  bool next(std::string& line) {
    line.clear();
    bool partial = false;
    for (;;) {
      if (pos_ == len_) {
        if (eof_) break;
        len_ = std::fread(buf_, 1, sizeof buf_, f_);
        pos_ = 0;
        if (len_ == 0) {
          eof_ = true;
          error_ = std::ferror(f_) != 0;
          break;
        }
      }
      const char* start = buf_ + pos_;
      const auto* nl = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
      if (nl) {
        line.append(start, nl);
        pos_ += static_cast<std::size_t>(nl - start) + 1;
        strip_cr(line);
        return true;
      }
      line.append(start, len_ - pos_);
      pos_ = len_;
      partial = true;
    }
    strip_cr(line);
    return partial;
  }

  bool error() const { return error_; }

 private:
  static void strip_cr(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }

  std::FILE* f_;
  char buf_[1 << 16];
  std::size_t pos_ = 0, len_ = 0;
  bool eof_ = false, error_ = false;
};

std::string display(const fs::path& p) { return p.generic_string(); }

class Walker {
 public:
  Walker(const SourceOptions& options, InputFailures& failures,
         const std::function<void(PendingDocument&&)>& emit)
      : options_(options), failures_(failures), emit_(emit) {}

  void operand(const std::string& arg) {
    if (arg == "-") {
      file("-");
      return;
    }
    std::error_code ec;
    const fs::file_status st = fs::status(arg, ec);
    if (ec || !fs::exists(st)) {
      failures_.add(arg, "cannot read: " + (ec ? ec.message() : std::string("no such file")));
      return;
    }
    if (fs::is_directory(st)) {
      folder(fs::path(arg));
    } else {
      file(arg);
    }
  }

 private:
  void folder(const fs::path& dir) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
    if (ec) {
      failures_.add(display(dir), "cannot list folder: " + ec.message());
      return;
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return a.path().filename().native() < b.path().filename().native();
    });
    for (const auto& entry : entries) {
      std::error_code sec;
      const bool link = entry.is_symlink(sec);
      const fs::file_status st = entry.status(sec);
      if (fs::is_directory(st)) {
        if (!link) folder(entry.path());
      } else if (fs::is_regular_file(st)) {
        file(display(entry.path()));
      } else if (link && !fs::exists(st)) {
        failures_.add(display(entry.path()), "cannot read: broken symbolic link");
      }
      // Sockets, devices and pipes inside folders are not documents.
    }
  }

  void file(const std::string& path) {
    if (!options_.jsonl && !options_.fingerprints) {
      emit_(PendingDocument{path, 0, {}});
      return;
    }
    std::string error;
    FileHandle f = open_input(path, error);
    if (!f) {
      failures_.add(path, error);
      return;
    }
    auto reader = std::make_unique<LineReader>(f.get());
    std::string line;
    for (std::size_t number = 1; reader->next(line); ++number) {
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      emit_(PendingDocument{path, number, std::move(line)});
      line = std::string();
    }
    if (reader->error()) failures_.add(path, std::string("read error: ") + std::strerror(errno));
  }

  const SourceOptions& options_;
  InputFailures& failures_;
  const std::function<void(PendingDocument&&)>& emit_;
};

std::string location(const PendingDocument& doc) {
  return doc.line == 0 ? doc.path : doc.path + ":" + std::to_string(doc.line);
}

}  // namespace

bool read_file(const std::string& path, std::string& out, std::string& error) {
  FileHandle f = open_input(path, error);
  if (!f) return false;
  out.clear();
  char buf[1 << 16];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, got);
  if (std::ferror(f.get())) {
    error = std::string("read error: ") + std::strerror(errno);
    return false;
  }
  return true;
}

void enumerate_documents(const std::vector<std::string>& operands, const SourceOptions& options,
                         InputFailures& failures,
                         const std::function<void(PendingDocument&&)>& emit) {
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
    if (!read_file(doc.path, out.text, error)) {
      failures.add(doc.path, error);
      return std::nullopt;
    }
    out.where = doc.path;
    out.name = std::move(doc.path);
    return out;
  }
  const std::string where = location(doc);
  if (const auto bad = first_invalid_utf8(doc.json_line)) {
    failures.add(where, "not well-formed UTF-8 (first bad byte at offset " + std::to_string(*bad) +
                            " of the line)");
    return std::nullopt;
  }
  std::string error;
  const auto record = parse_json(doc.json_line, error);
  if (!record) {
    failures.add(where, "not valid JSON: " + error);
    return std::nullopt;
  }
  if (record->kind != JsonValue::Kind::Object) {
    failures.add(where, "not a JSON object");
    return std::nullopt;
  }
  const JsonValue* text = record->field(options.text_field);
  if (!text || text->kind != JsonValue::Kind::String) {
    failures.add(where, "no string field \"" + options.text_field + "\"");
    return std::nullopt;
  }
  if (text->lone_surrogate) {
    failures.add(where, "field \"" + options.text_field +
                            "\" is not well-formed UTF-8 (a lone surrogate escape)");
    return std::nullopt;
  }
  if (options.id_field) {
    const JsonValue* id = record->field(*options.id_field);
    if (!id || (id->kind != JsonValue::Kind::String && id->kind != JsonValue::Kind::Number)) {
      failures.add(where, "no string or number field \"" + *options.id_field + "\"");
      return std::nullopt;
    }
    out.name = id->text;
  } else {
    out.name = where;
  }
  out.where = where;
  out.text = text->text;
  return out;
}

std::optional<std::pair<std::string, Fingerprint>> load_fingerprint_line(const PendingDocument& doc,
                                                                         InputFailures& failures) {
  const std::string where = location(doc);
  std::string error;
  const auto record = parse_json(doc.json_line, error);
  if (!record) {
    failures.add(where, "not valid JSON: " + error);
    return std::nullopt;
  }
  const JsonValue* name = record->field("path");
  if (!name) name = record->field("id");
  const JsonValue* sig = record->field("signature");
  const JsonValue* words = record->field("words");
  const JsonValue* shingles = record->field("shingles");
  auto count = [](const JsonValue* v) -> std::optional<std::uint32_t> {
    if (!v || v->kind != JsonValue::Kind::Number) return std::nullopt;
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(v->text.data(), v->text.data() + v->text.size(), n);
    if (ec != std::errc() || end != v->text.data() + v->text.size()) return std::nullopt;
    return n;
  };
  const auto w = count(words), s = count(shingles);
  const auto signature =
      sig && sig->kind == JsonValue::Kind::String ? signature_from_hex(sig->text) : std::nullopt;
  if (!name || name->kind != JsonValue::Kind::String || !w || !s || !signature) {
    failures.add(where,
                 "not a fingerprint line (\"path\" or \"id\", \"words\", \"shingles\", "
                 "\"signature\")");
    return std::nullopt;
  }
  return std::pair{name->text, Fingerprint{*w, *s, *signature}};
}

}  // namespace vorn::cli
