#include "util/ProcessStarter.h"

#include <mutex>
#include <string>
#include <string_view>

#include "platform/win32/FileHandle.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Process.h"
#include "util/TempFileName.h"

namespace {

// Show-window requests, which a child may honour.
constexpr WORD kShowHidden = 0;  // SW_HIDE
constexpr WORD kShowNormal = 1;  // SW_SHOWNORMAL
constexpr WORD kShow = 5;        // SW_SHOW

// Lines of command output are read in pieces of at most this many bytes.
constexpr int kMaxOutputLine = 10240;
// The last error of a run whose exit code was not the expected one.
constexpr DWORD kExitCodeErrorBase = 1000000;

// Temporary files that could not be deleted yet (a child that outlived its
// run may still hold them), retried on every later run.
std::mutex& PendingLock() {
  static std::mutex lock;
  return lock;
}
KStringArray& PendingFiles() {
  static KStringArray* files = new KStringArray;  // lives for the whole process
  return *files;
}

using StartupInfo = std::conditional_t<sizeof(TCHAR) == sizeof(WCHAR), STARTUPINFOW, STARTUPINFOA>;

[[maybe_unused]] inline BOOL CreateProcessT(WCHAR* commandLine, BOOL inheritHandles, STARTUPINFOW* startup, PROCESS_INFORMATION* info) {
  return CreateProcessW(nullptr, commandLine, nullptr, nullptr, inheritHandles, 0, nullptr, nullptr, startup, info);
}
[[maybe_unused]] inline BOOL CreateProcessT(char* commandLine, BOOL inheritHandles, STARTUPINFOA* startup, PROCESS_INFORMATION* info) {
  return CreateProcessA(nullptr, commandLine, nullptr, nullptr, inheritHandles, 0, nullptr, nullptr, startup, info);
}

[[maybe_unused]] inline HANDLE CreateFileT(const char* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                          DWORD disposition, DWORD flags) {
  return CreateFileA(path, access, share, security, disposition, flags, nullptr);
}
[[maybe_unused]] inline HANDLE CreateFileT(const WCHAR* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                          DWORD disposition, DWORD flags) {
  return CreateFileW(path, access, share, security, disposition, flags, nullptr);
}

// Closes the handles it was given and deletes the temporary files it was
// given, whichever way ExecuteWithOutput ends; files that cannot be deleted
// now wait in the pending list.
struct RunFiles {
  KString names[3];
  HANDLE handles[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

  void Close(int i) {
    if (handles[i] != INVALID_HANDLE_VALUE) CloseHandle(handles[i]);
    handles[i] = INVALID_HANDLE_VALUE;
  }
  ~RunFiles() {
    const DWORD result = GetLastError();  // the run's outcome, set before this cleanup
    for (int i = 0; i < 3; ++i) Close(i);
    std::lock_guard lock(PendingLock());
    KStringArray& pending = PendingFiles();
    for (const KString& name : names) {
      if (!name.IsEmpty()) pending.Add(name);
    }
    pending.RemoveFiles(1, 1);
    SetLastError(result);
  }
};

}  // namespace

int CProcessStarter::Start(const TCHAR* commandLine, int hide) {
  if (!commandLine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::basic_string<TCHAR> line(commandLine);
  StartupInfo startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = hide ? kShowHidden : kShow;
  PROCESS_INFORMATION info{};
  if (!CreateProcessT(line.data(), FALSE, &startup, &info)) return 0;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return 1;
}

int CProcessStarter::StartWithArguments(const TCHAR* program, const TCHAR* arguments, int hide) {
  if (!program) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Quoted so that any path, also one with quotes or trailing backslashes,
  // reaches the child as the program's name.
  std::basic_string<TCHAR> line = QuoteCommandLineArg(std::basic_string_view<TCHAR>(program), true);
  line += TCHAR(' ');
  if (arguments) line += arguments;
  return Start(line.c_str(), hide);
}

int CProcessStarter::Execute(const TCHAR* commandLine, int hide, int inheritHandles) {
  KStringArray output, errors;
  return ExecuteWithOutput(commandLine, output, errors, hide, -1, inheritHandles);
}

int CProcessStarter::ExecuteWithOutput(const TCHAR* commandLine, KStringArray& output, KStringArray& errors,
                                       int hide, int expectedExitCode, int inheritHandles) {
  output.RemoveAll();
  errors.RemoveAll();
  if (!commandLine) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  enum { kOutput, kInput, kError };
  RunFiles files;
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, inheritHandles ? TRUE : FALSE};
  for (int i = 0; i < 3; ++i) {
    // Each name is a fresh file of ours already; opening it again without
    // sharing keeps other processes of ours away while the child runs.
    files.names[i] = GenerateTempFileName(nullptr);
    if (files.names[i].IsEmpty()) return 0;
    files.handles[i] = CreateFileT(static_cast<const TCHAR*>(files.names[i]), GENERIC_READ | GENERIC_WRITE, 0,
                                   &security, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY);
    if (files.handles[i] == INVALID_HANDLE_VALUE) return 0;
  }

  std::basic_string<TCHAR> line(commandLine);
  StartupInfo startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = hide ? kShowHidden : kShowNormal;
  startup.hStdOutput = files.handles[kOutput];
  startup.hStdInput = files.handles[kInput];
  startup.hStdError = files.handles[kError];
  PROCESS_INFORMATION info{};
  SetLastError(ERROR_SUCCESS);
  const BOOL created = CreateProcessT(line.data(), inheritHandles ? TRUE : FALSE, &startup, &info);
  const DWORD createError = GetLastError();
  DWORD exitCode = 0;
  if (created) {
    WaitForSingleObject(info.hProcess, INFINITE);
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }

  files.Close(kInput);
  files.Close(kError);
  errors.ReadFromFile(files.names[kError], kMaxOutputLine, 1, CHARSET_ANSI);
  files.Close(kOutput);
  output.ReadFromFile(files.names[kOutput], kMaxOutputLine, 1, CHARSET_ANSI);

  if (!created) {
    SetLastError(createError);
    return 0;
  }
  if (expectedExitCode == -1 || static_cast<DWORD>(expectedExitCode) == exitCode) return 1;
  SetLastError(exitCode + kExitCodeErrorBase);
  return 0;
}

void CProcessStarter::DeletePendingTempFiles() {
  std::lock_guard lock(PendingLock());
  PendingFiles().RemoveFiles(1, 1);
}
