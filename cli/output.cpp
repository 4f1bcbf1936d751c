#include "output.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "terminal.h"

namespace vorn::cli {

Output::Output(const std::optional<std::string>& path, bool binary) {
  if (!path || *path == "-") {
    file_ = stdout;
    name_ = "standard output";
#ifdef _WIN32
    if (binary) _setmode(_fileno(stdout), _O_BINARY);
#else
    (void)binary;
#endif
    return;
  }
  name_ = *path;
  file_ = std::fopen(path->c_str(), binary ? "wb" : "w");
  owned_ = file_ != nullptr;
  if (!file_) error_ = *path + ": cannot write: " + std::strerror(errno);
}

Output::~Output() {
  if (owned_) std::fclose(file_);
}

bool Output::is_terminal() const { return file_ && vorn::cli::is_terminal(file_); }

void Output::write(std::string_view bytes) {
  if (file_ && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file_);
}

bool Output::finish() {
  if (!file_) return false;
  bool good = std::fflush(file_) == 0 && !std::ferror(file_);
  if (owned_) {
    good = std::fclose(file_) == 0 && good;
    owned_ = false;
    file_ = nullptr;
  }
  if (!good && error_.empty()) error_ = name_ + ": write error: " + std::strerror(errno);
  return good;
}

}  // namespace vorn::cli
