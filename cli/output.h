// The destination of a command's results: standard output or a file. A file
// is written under a new name beside it and takes its place only when the
// command succeeds, so a failed run never leaves it emptied or half written.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "input_file.h"
#include "report.h"

namespace vorn::cli {

class Output {
 public:
  // Opens the destination ("-" or none: standard output); see ok(). A path
  // naming a device or a pipe is written directly, having no contents to
  // keep.
  explicit Output(const std::optional<std::string>& path, bool binary);
  // Removes the new file unless finish() moved it into place.
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool ok() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }
  bool is_terminal() const;

  void write(std::string_view bytes);
  // Flushes and closes. With `keep`, the new file then replaces the target;
  // without it, the target stays as it was. False (with error()) when
  // anything failed to be written or moved.
  bool finish(bool keep);

  // Whether reading `input` would read this output: the file to be replaced
  // or the new one beside it.
  bool is(const FileIdentity& input) const;
  // The path as given, for messages.
  const std::string& name() const { return name_; }
  // Whether finish() replaces a file (not standard output, a device or a pipe).
  bool replaces_file() const { return replaces_; }

 private:
  bool open_file(const std::string& path, bool binary);

  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::string name_;
  std::string target_;     // the file to replace
  std::string temporary_;  // the new file beside it; empty when writing directly
  FileIdentity target_id_, temporary_id_;
  bool replaces_ = false;
  int write_errno_ = 0;  // of the first write that failed
  std::string error_;
};

// Ends a command that wrote to `out`, which only gets here when the run went
// through to its end (a bad command line, an input that is the output, a
// failure to write, memory or threads running out all stop it before). A
// file then takes its target's place unless inputs failed and not one
// document could be read: such a run has nothing to keep, and replacing the
// target would lose it. Returns the command's exit status.
int finish_output(Output& out, const InputFailures& failures, std::size_t documents_read);

}  // namespace vorn::cli
