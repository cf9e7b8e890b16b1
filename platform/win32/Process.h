#pragma once
// Processes: CreateProcess and its companions over posix_spawn, and the
// Windows rules that turn one command-line string into arguments.
//
// A command line is split as the Windows C runtime splits it:
// - arguments are separated by blanks and tabs outside double quotes;
// - a double quote opens or closes a quoted part; inside a quoted part two
//   double quotes give one literal double quote;
// - 2n backslashes followed by a double quote give n backslashes and the
//   quote acts as above; 2n+1 backslashes followed by a double quote give n
//   backslashes and a literal double quote; other backslashes are literal.
// The program name follows the same rules, so that any path (a file name
// may hold a double quote here) round-trips through QuoteCommandLineArg.
//
// The program is the first argument (or the application name when given):
// a name with a '/' is a path (relative to the current folder); a bare name
// is looked up in the folder of the running program, then in PATH. The
// current folder is not searched, so a file planted there is never started
// in place of a system program.
//
// A process handle is a KernelObject that is signalled when the process
// ends; GetExitCodeProcess gives STILL_ACTIVE until then. A process that
// ends through a signal has the exit code 128 + the signal number, except
// after TerminateProcess, which gives the code asked for. Every child is
// reaped by the stand-in, also when its handles were closed at once.
//
// Standard handles (STARTF_USESTDHANDLES) are passed only when handles are
// inherited, as on Windows; otherwise the child's standard streams read and
// write nothing (/dev/null). Without STARTF_USESTDHANDLES the child shares
// the parent's standard streams. Without handle inheritance the child gets
// no other descriptor of ours either. The show-window request is accepted
// and has no effect here; CREATE_SUSPENDED is not offered.

#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/Handle.h"
#include "platform/win32/Thread.h"  // STILL_ACTIVE, CREATE_SUSPENDED

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;

// Creation flags. DETACHED_PROCESS starts the child in a session of its
// own, CREATE_NEW_PROCESS_GROUP in a process group of its own; the priority
// classes and the console and window flags are accepted and have no effect.
constexpr DWORD DEBUG_PROCESS = 0x00000001;
constexpr DWORD DETACHED_PROCESS = 0x00000008;
constexpr DWORD CREATE_NEW_CONSOLE = 0x00000010;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x00000020;
constexpr DWORD IDLE_PRIORITY_CLASS = 0x00000040;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x00000080;
constexpr DWORD CREATE_NEW_PROCESS_GROUP = 0x00000200;
constexpr DWORD CREATE_UNICODE_ENVIRONMENT = 0x00000400;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x00008000;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;

// STARTUPINFOW and STARTUPINFOA differ only in the width of their texts.
template <class Char>
struct STARTUPINFO_T {
  DWORD cb;
  Char* lpReserved;
  Char* lpDesktop;
  Char* lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
typedef STARTUPINFO_T<WCHAR> STARTUPINFOW;
typedef STARTUPINFO_T<CHAR> STARTUPINFOA;
typedef STARTUPINFOW* LPSTARTUPINFOW;
typedef STARTUPINFOA* LPSTARTUPINFOA;

// hThread stands for the child's first thread: it is signalled together
// with the process.
struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};
typedef PROCESS_INFORMATION* LPPROCESS_INFORMATION;

// `environment` is a block of "name=value" strings, each terminated, ended by
// an empty one: UTF-16 with CREATE_UNICODE_ENVIRONMENT, else UTF-8; null
// passes ours on. Errors: ERROR_FILE_NOT_FOUND (no such program),
// ERROR_ACCESS_DENIED (not runnable), ERROR_BAD_EXE_FORMAT, ERROR_DIRECTORY
// (no such current folder), ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                    LPPROCESS_INFORMATION processInformation);
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInformation);

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Ends the process (SIGKILL); its exit code becomes `exitCode`. A process
// that has already ended gives ERROR_ACCESS_DENIED, as on Windows.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
DWORD GetProcessId(HANDLE process);

// The arguments of a command line, by the rules above.
std::vector<std::u16string> SplitCommandLineArgs(std::u16string_view commandLine);
std::vector<std::string> SplitCommandLineArgs(std::string_view commandLine);

// One argument written so that SplitCommandLineArgs gives it back unchanged:
// as it is when it needs no quoting (and `always` is false), else in double
// quotes with its double quotes and the backslashes before them escaped.
std::u16string QuoteCommandLineArg(std::u16string_view arg, bool always = false);
std::string QuoteCommandLineArg(std::string_view arg, bool always = false);

// The arguments quoted and joined by blanks.
std::u16string JoinCommandLineArgs(const std::vector<std::u16string>& args);
std::string JoinCommandLineArgs(const std::vector<std::string>& args);
