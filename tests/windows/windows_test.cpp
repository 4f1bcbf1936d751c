// What only Windows can show about vorn_text.dll: its blobs are blocks of the
// process heap, any thread may release them, its entry point is rid of thread
// notifications, and its fatal paths end the process through fail-fast.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <regex>
#include <string>
#include <vector>

#include "vorn_text.h"

namespace {

// What fail-fast leaves as the exit code of the process it ends.
constexpr DWORD kStatusStackBufferOverrun = 0xC0000409;

struct Blob {
  std::uint8_t* data = nullptr;
  std::size_t len = 0;
};

Blob fingerprint(const std::string& text) {
  Blob b;
  EXPECT_EQ(vorn_text_fingerprint(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                  &b.data, &b.len),
            VORN_TEXT_OK);
  return b;
}

TEST(ProcessHeap, BlobIsAHeapBlockOfExactlyItsLength) {
  for (const std::string& text :
       {std::string(), std::string("The quick brown fox"), std::string(100000, 'x') + " y z"}) {
    const Blob b = fingerprint(text);
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, b.data), b.len) << text.size() << "-byte text";
    vorn_text_free(b.data, b.len);
  }
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

DWORD WINAPI make_blob(LPVOID arg) {
  *static_cast<Blob*>(arg) = fingerprint("made on a worker thread");
  return 0;
}

DWORD WINAPI release_blob(LPVOID arg) {
  const Blob* b = static_cast<Blob*>(arg);
  vorn_text_free(b->data, b->len);
  return 0;
}

TEST(ProcessHeap, BlobsCrossThreads) {
  // Made on workers, released here.
  std::vector<Blob> blobs(4);
  std::vector<HANDLE> threads;
  for (Blob& b : blobs) threads.push_back(CreateThread(nullptr, 0, make_blob, &b, 0, nullptr));
  WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  for (HANDLE t : threads) CloseHandle(t);
  const Blob here = fingerprint("made on a worker thread");
  for (const Blob& b : blobs) {
    ASSERT_EQ(b.len, here.len);
    EXPECT_EQ(std::memcmp(b.data, here.data, b.len), 0);
    vorn_text_free(b.data, b.len);
  }
  // Made here, released on a worker.
  Blob mine = here;
  HANDLE t = CreateThread(nullptr, 0, release_blob, &mine, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

// The loader refuses this request for a DLL with static thread-local storage,
// in which case the entry point's own request at load time was refused too.
TEST(EntryPoint, LoaderAcceptsDecliningThreadNotifications) {
  HMODULE dll = GetModuleHandleW(L"vorn_text.dll");
  ASSERT_NE(dll, nullptr);
  EXPECT_TRUE(DisableThreadLibraryCalls(dll)) << "error " << GetLastError();
}

struct ChildResult {
  DWORD exit_code = 0;
  std::string err;
};

// Runs fatal_child.exe (beside this program) with `mode`, collecting what it
// writes to standard error.
ChildResult run_child(const std::wstring& mode) {
  std::vector<wchar_t> path(MAX_PATH);
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::wstring exe(path.data(), n);
  exe = exe.substr(0, exe.find_last_of(L"\\/") + 1) + L"fatal_child.exe";
  std::wstring cmd = L"\"" + exe + L"\" " + mode;

  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  EXPECT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = write_end;
  PROCESS_INFORMATION pi = {};
  ChildResult r;
  const BOOL started = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &si, &pi);
  CloseHandle(write_end);
  EXPECT_TRUE(started) << "cannot start fatal_child.exe, error " << GetLastError();
  if (started) {
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buf, sizeof buf, &got, nullptr) && got > 0) r.err.append(buf, got);
    WaitForSingleObject(pi.hProcess, INFINITE);
    GetExitCodeProcess(pi.hProcess, &r.exit_code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(read_end);
  return r;
}

TEST(FailFast, FatalPathsEndTheProcessWithoutExitHandlers) {
  const struct {
    const wchar_t* mode;
    DWORD exit_code;
    const char* err;  // ECMAScript regex over all of standard error
  } cases[] = {
      {L"allocation", kStatusStackBufferOverrun,
       "^memory allocation of 4611686018427387904 bytes failed\n[\\s\\S]*"},
      {L"size_overflow", kStatusStackBufferOverrun,
       "^[^\n]*thread [0-9]+[^\n]*:[0-9]+: size computation stays within the signed 64-bit "
       "range\n[^\n]*library boundary[\\s\\S]*"},
      // The control: a normal exit runs both, so their absence above means
      // something.
      {L"normal", 0, "^exit handler ran\nstatic destructor ran\n$"},
  };
  for (const auto& c : cases) {
    const ChildResult r = run_child(c.mode);
    const std::string mode(c.mode, c.mode + std::wcslen(c.mode));
    EXPECT_EQ(r.exit_code, c.exit_code) << mode << ", stderr:\n" << r.err;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.err))) << mode << ", stderr:\n" << r.err;
    if (c.exit_code != 0) {
      EXPECT_EQ(r.err.find("ran\n"), std::string::npos) << mode << ": exit code ran";
    }
  }
}

}  // namespace
