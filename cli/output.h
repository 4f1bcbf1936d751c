// The destination of a command's results: standard output or a file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::cli {

class Output {
 public:
  // Opens `path` for writing ("-" or none: standard output); see ok().
  explicit Output(const std::optional<std::string>& path, bool binary);
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  bool ok() const { return file_ != nullptr; }
  const std::string& error() const { return error_; }
  bool is_terminal() const;

  void write(std::string_view bytes);
  // Flushes and closes; false (with error()) when anything failed to be
  // written.
  bool finish();

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  std::string name_;
  std::string error_;
};

}  // namespace vorn::cli
