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

  // Whether reading `input` would read this output: the file to be replaced
  // or the new one beside it.
  bool is(const FileIdentity& input) const;
  // Whether `input` is the new file beside the target, which a walk of the
  // target's folder finds under a name the user never gave.
  bool is_new_file(const FileIdentity& input) const;
  // Whether `folder` is where a new output file (none stood there) will
  // appear at the end of a run whose new file has no name until then: a
  // walk of that folder is refused, as if it had met the new file.
  bool is_new_file_folder(const FileIdentity& folder) const;
  // The name (last part) of the new file beside the target, hidden; empty
  // when there is none. A walk that leaves hidden entries out still looks
  // at this one, so that an output inside a walked folder is refused.
  std::string new_file_name() const;
  // The path as given, for messages.
  const std::string& name() const { return name_; }
  // The file replaced: the path as given, or the file its link points to.
  const std::string& target() const { return target_; }
  // Whether finish() replaces a file (not standard output, a device or a pipe).
  bool replaces_file() const { return replaces_; }
  // After finish(): whether a file that existed was left as it was because
  // the run read no document.
  bool left_as_it_was() const { return left_as_it_was_; }

 private:
  friend int finish_output(Output&, const InputFailures&, std::size_t);

  bool open_file(const std::string& path, bool binary);
#ifndef _WIN32
  bool take_owner_and_mode(int fd, const std::string& path, int mode);
  int open_unnamed(const std::string& folder, int mode);
  bool give_name();
#endif
  // Flushes and closes. The new file then takes the target's place when the
  // run read at least one document, or when there was no target and no
  // input failed; otherwise the target stays as it was (or is not made).
  // False (with error()) when anything failed to be written or moved.
  bool finish(std::size_t documents_read, bool inputs_failed);

  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::string name_;
  std::string target_;  // the file to replace
  // The new file beside it; empty when writing directly, and while the new
  // file has no name (unnamed_).
  std::string temporary_;
  // Made without a name in the target's folder, so that no end of the run,
  // SIGKILL included, leaves it behind; named just before it takes the
  // target's place.
  bool unnamed_ = false;
  FileIdentity target_id_, temporary_id_;
  FileIdentity folder_id_;          // of the target's folder, for a new unnamed file
  unsigned owner_ = 0, group_ = 0;  // of the target, when it exists
  bool replaces_ = false;
  int signal_slot_ = -1;  // where a signal handler finds the new file
  bool target_exists_ = false;
  bool left_as_it_was_ = false;
  int write_errno_ = 0;  // of the first write that failed
  std::string error_;
};

// Ends a command that wrote to `out`, which only gets here when the run went
// through to its end (a bad command line, an input that is the output, a
// failure to write, memory or threads running out all stop it before). This
// is the one place that decides whether a file is replaced: only by a run
// that read at least one document. A run that read none (every input
// failed, or there was nothing to read) has no results that could stand for
// the old ones, so an existing file is left as it was, said on standard
// error, with status 1; a file that did not exist is created empty unless
// inputs failed. Returns the command's exit status.
int finish_output(Output& out, const InputFailures& failures, std::size_t documents_read);

}  // namespace vorn::cli
