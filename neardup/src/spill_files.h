// Temporary files of a search that left memory: made owner-only in a
// private folder, then unnamed at once, so that nothing is left behind
// however the process ends (a crash or SIGKILL included), and read and
// written at offsets with errors that name the folder.
#pragma once

#include <vorn/neardup.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vorn::neardup {

class TempFile {
 public:
  TempFile() = default;
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  void write_at(const void* data, std::size_t size, std::uint64_t offset);
  void read_at(void* data, std::size_t size, std::uint64_t offset) const;
  // Appends at the end of what was written so far; returns where.
  std::uint64_t append(const void* data, std::size_t size);
  std::uint64_t size() const { return size_; }

 private:
  friend std::vector<TempFile> make_temp_files(const std::string& folder, std::size_t count);
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string folder_;  // for messages
  // Windows: the private folder, removed when its last file has closed.
  std::shared_ptr<void> own_folder_;
};

// `count` new files in a new folder under `folder` (the system's temporary
// folder when empty). Throws SpillError.
std::vector<TempFile> make_temp_files(const std::string& folder, std::size_t count);

// Gathers small records into large appends.
class Appender {
 public:
  explicit Appender(TempFile& file, std::size_t buffer = std::size_t{1} << 20);
  void add(const void* data, std::size_t size);
  // Writes what is gathered; returns the file's size.
  std::uint64_t flush();

 private:
  TempFile& file_;
  std::vector<unsigned char> buffer_;
  std::size_t used_ = 0;
};

// Reads [begin, end) of a file through a buffer.
class SequentialReader {
 public:
  SequentialReader(const TempFile& file, std::uint64_t begin, std::uint64_t end,
                   std::size_t buffer = std::size_t{1} << 16);
  // False at the end; else fills `data` with the next `size` bytes.
  bool next(void* data, std::size_t size);

 private:
  const TempFile* file_;
  std::uint64_t at_, end_;
  std::vector<unsigned char> buffer_;
  std::size_t used_ = 0, filled_ = 0;
};

}  // namespace vorn::neardup
