/*
 * Names the file behind a descriptor by device and inode, or on Windows by volume serial and file
 * index; a default identity on failure, the last field true on success.
 */
#include <sys/stat.h>
#include <vorn/neardup.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace vorn::neardup {

FileIdentity identity_of(int fd) {
#ifdef _WIN32
  BY_HANDLE_FILE_INFORMATION info;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return {};
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}, true};
#else
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), true};
#endif
}

}  // namespace vorn::neardup
