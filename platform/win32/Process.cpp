/*
 * Starts child processes with posix_spawn behind CreateProcess, and waits for, queries and kills
 * them through handles; it also splits and quotes command lines. CreateProcessT turns either
 * character width into a UTF-8 SpawnRequest, and Spawn resolves the program, prepares descriptors
 * and signals, and starts it. Each child has one ProcessState, shared by its process handle, its
 * thread handle and a detached watcher thread that reaps it. The state's mutex orders reaping
 * against killing, so a signal cannot reach a reused pid. When no watcher can be started, waits
 * and queries reap the child themselves.
 */
#include "platform/win32/Process.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "platform/win32/CodePage.h"
#include "platform/win32/FileHandle.h"
#include "platform/win32/FileSystem.h"

extern char** environ;

namespace {

// ---- Command lines ----------------------------------------------------------

template <class C>
bool IsBlank(C c) {
  return c == C(' ') || c == C('\t');
}

// Blanks separate arguments outside quotes, and quotes may open and close in the middle of one.
// The first argument follows the same rules as the rest. An argument is stored even when it is
// empty, so `a "b c" ""` gives three: `a`, `b c` and an empty one. A quote left open runs to the
// end of the line.
template <class C>
std::vector<std::basic_string<C>> Split(std::basic_string_view<C> line) {
  std::vector<std::basic_string<C>> args;
  size_t i = 0;
  const size_t n = line.size();
  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::basic_string<C> arg;
    bool quoted = false;
    while (i < n) {
      C c = line[i];
      if (!quoted && IsBlank(c)) break;
      if (c == C('\\')) {
        size_t slashes = 0;
        while (i < n && line[i] == C('\\')) ++slashes, ++i;
        // Backslashes are special only before a quote: each pair gives one, and an odd one left
        // over makes the quote literal. Three and a quote give one backslash and a quote
        // character. After an even number the quote is left in place for the next round, which
        // takes it as opening or closing.
        if (i < n && line[i] == C('"')) {
          arg.append(slashes / 2, C('\\'));
          if (slashes % 2) {
            arg += C('"');
            ++i;
          }
        } else {
          arg.append(slashes, C('\\'));
        }
      } else if (c == C('"')) {
        // A doubled quote inside quotes stands for one quote character and the quoted part goes
        // on: `"a""b c"` is the single argument `a"b c`.
        if (quoted && i + 1 < n && line[i + 1] == C('"')) {
          arg += C('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// The reverse of Split: splitting the result gives `arg` back. Text without blanks, quotes or line
// breaks is returned unchanged unless `always` is set.
template <class C>
std::basic_string<C> Quote(std::basic_string_view<C> arg, bool always) {
  // An empty argument must be written as `""`, or it would vanish from the line.
  bool plain = !arg.empty();
  for (C c : arg) {
    if (IsBlank(c) || c == C('"') || c == C('\n') || c == C('\v')) plain = false;
  }
  if (plain && !always) return std::basic_string<C>(arg);
  std::basic_string<C> out(1, C('"'));
  for (size_t i = 0;; ++i) {
    size_t slashes = 0;
    while (i < arg.size() && arg[i] == C('\\')) ++slashes, ++i;
    if (i == arg.size()) {
      out.append(slashes * 2, C('\\'));  // they stand before the closing quote
      break;
    }
    // The backslashes are doubled and one more escapes the quote: `a\"b` becomes `"a\\\"b"`, from
    // which Split reads one backslash and a literal quote. Before other characters they stay as
    // they are.
    if (arg[i] == C('"')) {
      out.append(slashes * 2 + 1, C('\\'));
    } else {
      out.append(slashes, C('\\'));
    }
    out += arg[i];
  }
  out += C('"');
  return out;
}

template <class C>
std::basic_string<C> Join(const std::vector<std::basic_string<C>>& args) {
  std::basic_string<C> line;
  for (const auto& arg : args) {
    // Quote does not return an empty string, so the line is empty only before the first argument.
    if (!line.empty()) line += C(' ');
    line += Quote<C>(arg, false);
  }
  return line;
}

// ---- Process objects --------------------------------------------------------

// An exit status that could not be collected (the child was reaped by
// someone else, as when SIGCHLD is ignored).
constexpr DWORD kUnknownExitCode = 0xFFFFFFFFu;

// What is known of one child. The mutex guards the fields that change after the start; `pid` is
// constant and may be read without it. `exited` and `exitCode` are set together in Reap, which
// then wakes the waiters on `ended`.
struct ProcessState {
  explicit ProcessState(pid_t id) : pid(id) {}
  const pid_t pid;
  std::mutex mutex;
  std::condition_variable ended;
  bool exited = false;
  bool watched = true;  // a watcher thread reaps the child
  // Set with terminateCode by TerminateProcess, so that the caller's code can be reported in place
  // of the signal.
  bool terminated = false;
  DWORD terminateCode = 0;
  DWORD exitCode = STILL_ACTIVE;
};

DWORD ExitCodeFromStatus(const ProcessState& state, int status) {
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    // The code given to TerminateProcess counts only if SIGKILL really ended the child. One that
    // exited by itself just before keeps its own status.
    if (state.terminated && WTERMSIG(status) == SIGKILL) return state.terminateCode;
    // The shell's convention: a child ended by SIGSEGV (11) gives 139.
    return 128u + static_cast<DWORD>(WTERMSIG(status));
  }
  return kUnknownExitCode;
}

// Caller holds the state's lock.
void Reap(ProcessState& state, int options) {
  int status = 0;
  pid_t reaped;
  do reaped = waitpid(state.pid, &status, options);
  while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return;  // still running (WNOHANG)
  // A failed waitpid also marks the process as ended, with the unknown code; otherwise waiters
  // would wait for a result that cannot come.
  state.exitCode = reaped == state.pid ? ExitCodeFromStatus(state, status) : kUnknownExitCode;
  state.exited = true;
  state.ended.notify_all();
}

// Waits for the child to end without reaping it, so that its pid cannot be
// reused while TerminateProcess may still signal it; the reaping happens
// under the lock that TerminateProcess takes.
void WatchProcess(std::shared_ptr<ProcessState> state) {
  siginfo_t info{};
  int rc;
  do rc = waitid(P_PID, static_cast<id_t>(state->pid), &info, WEXITED | WNOWAIT);
  while (rc < 0 && errno == EINTR);
  // Reached when waitid fails too, as when the child was reaped elsewhere; Reap then records the
  // unknown code. After a successful waitid the child is already a zombie, so the blocking waitpid
  // in Reap returns at once and holds the lock only briefly.
  std::lock_guard lock(state->mutex);
  Reap(*state, 0);
}

DWORD WaitForProcess(ProcessState& state, DWORD milliseconds) {
  std::unique_lock lock(state.mutex);
  // Checked before sleeping and after each wake-up, so an end that came before the wait is not
  // missed and a spurious wake-up does not count.
  auto done = [&state] { return state.exited; };
  if (state.watched) {
    if (milliseconds == INFINITE) {
      state.ended.wait(lock, done);
    } else if (!state.ended.wait_for(lock, std::chrono::milliseconds(milliseconds), done)) {
      return WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0;
  }
  // No watcher could be started (out of threads): poll the child.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The child is tried before the clock, so a timeout of 0 still makes one attempt to reap it. For
  // INFINITE the deadline is not looked at.
  for (;;) {
    if (!state.exited) Reap(state, WNOHANG);
    if (state.exited) return WAIT_OBJECT_0;
    if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) return WAIT_TIMEOUT;
    // The lock is released during the sleep so that other threads can query or terminate the
    // process meanwhile.
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
}

// Serves as both the process handle and the thread handle of a child. Both share one state, so a
// wait on the thread handle ends when the process ends.
class ProcessObject final : public KernelObject {
 public:
  ProcessObject(std::shared_ptr<ProcessState> state, bool thread) : state_(std::move(state)), thread_(thread) {}
  DWORD Wait(DWORD milliseconds) override { return WaitForProcess(*state_, milliseconds); }
  ProcessState& State() { return *state_; }
  bool IsThread() const { return thread_; }

 private:
  std::shared_ptr<ProcessState> state_;
  bool thread_;
};

// Null for a handle of another kind and for a child's thread handle, so the functions that take a
// process refuse both with ERROR_INVALID_HANDLE.
ProcessObject* ProcessFromHandle(HANDLE handle) {
  auto* object = dynamic_cast<ProcessObject*>(ObjectFromHandle(handle));
  return object && !object->IsThread() ? object : nullptr;
}

// ---- Creation ---------------------------------------------------------------

struct SpawnRequest {
  // The `has` flags keep an argument that was not given apart from an empty one: an empty
  // environment is passed on as empty, a missing one means ours is inherited.
  bool hasApplication = false;
  std::string application;
  bool hasCommandLine = false;
  std::string commandLine;
  BOOL inheritHandles = FALSE;
  DWORD creationFlags = 0;
  bool hasEnvironment = false;
  std::vector<std::string> environment;
  bool hasCurrentDirectory = false;
  std::string currentDirectory;
  DWORD startFlags = 0;
  // Input, output and error, indexed by the descriptor number each gets in the child.
  HANDLE standard[3] = {nullptr, nullptr, nullptr};
};

// Narrow text is copied as it is; only the 16-bit form is converted.
template <class C>
std::string ToUtf8(std::basic_string_view<C> text) {
  if constexpr (sizeof(C) == 1) {
    return std::string(text);
  } else {
    return Utf16ToUtf8(text);
  }
}

template <class C>
std::vector<std::string> ParseEnvironment(const C* block) {
  std::vector<std::string> entries;
  // The block is a row of NUL-terminated entries closed by an empty one: `A=1`, NUL, `B=2`, NUL,
  // NUL gives two. The loop condition also ensures that entry[0] exists.
  while (*block) {
    std::basic_string_view<C> entry(block);
    block += entry.size() + 1;
    if (entry[0] != C('=')) entries.push_back(ToUtf8(entry));  // "=C:" entries mean nothing here
  }
  return entries;
}

std::string CurrentFolder() {
  std::string buffer(PATH_MAX, '\0');
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return "/";
    // ERANGE means the path is longer than the buffer, so it is doubled and tried again.
    buffer.resize(buffer.size() * 2);
  }
  // Going through the C string drops the unused NULs behind the path.
  return buffer.c_str();
}

std::string ProgramFolder() {
  std::string buffer(PATH_MAX, '\0');
  ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path without an error, so a result that fills the buffer may be
  // incomplete and is not used.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::string();
  buffer.resize(static_cast<size_t>(n));
  // Keeps the final slash, so a file name can be appended directly.
  return buffer.substr(0, buffer.rfind('/') + 1);
}

bool IsRunnable(const std::string& path) {
  struct stat st;
  // Folders can pass the X_OK test as well, hence the check for a regular file.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// A name with a slash is a path, taken from our current folder and not from the one chosen for the
// child. A bare name is looked for in this program's own folder first and then along PATH. The
// result is absolute in practice, which keeps a later change of folder in the child from altering
// what is run.
DWORD ResolveProgram(const std::string& name, std::string* path) {
  if (name.empty()) return ERROR_FILE_NOT_FOUND;
  if (name.find('/') != std::string::npos) {
    std::string full = name[0] == '/' ? name : CurrentFolder() + "/" + name;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) return win32fs::ErrorFromErrno(errno, full);
    if (!S_ISREG(st.st_mode) || access(full.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;
    *path = full;
    return ERROR_SUCCESS;
  }
  std::vector<std::string> folders;
  std::string programFolder = ProgramFolder();
  if (!programFolder.empty()) folders.push_back(programFolder);
  const char* pathVariable = getenv("PATH");
  std::string searchPath = pathVariable ? pathVariable : "/usr/local/bin:/usr/bin:/bin";
  // For "/usr/bin:/bin" `start` is 0, then 9, then 14, which is past the size of 13 and ends the
  // loop.
  for (size_t start = 0; start <= searchPath.size();) {
    size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    // Empty and relative entries would search the current folder.
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder + "/");
    start = end + 1;
  }
  for (const std::string& folder : folders) {
    std::string candidate = folder + name;
    if (IsRunnable(candidate)) {
      *path = candidate;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

// Settles the errors that starting a program commonly gives; the rest take the general mapping.
DWORD SpawnError(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case E2BIG: return ERROR_FILENAME_EXCED_RANGE;
    default: return Win32ErrorFromErrno(err);
  }
}

// Owns what posix_spawn is given, so that every way out frees it.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // These are our ends only. They can be closed once posix_spawn has returned, as the child
    // works on its own descriptor table.
    for (int fd : copies) close(fd);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  std::vector<int> copies;  // descriptors duplicated for the child, closed here
};

// Checks the request, resolves the program, builds the file actions and attributes, starts the
// child and wraps it in two handles. The checks come before the child exists, so their failures
// leave nothing to clean up, and `info` stays zeroed on each failure after its reset.
BOOL Spawn(const SpawnRequest& request, LPPROCESS_INFORMATION info) {
  if (!info || (!request.hasApplication && !request.hasCommandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *info = PROCESS_INFORMATION{};
  if (request.creationFlags & (CREATE_SUSPENDED | DEBUG_PROCESS)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  std::vector<std::string> args;
  if (request.hasCommandLine) args = Split<char>(request.commandLine);
  std::string name;
  // A given application decides what is run, and the command line then only supplies argv. Without
  // one, the first argument is the program; a blank command line leaves the name empty and ends in
  // ERROR_FILE_NOT_FOUND.
  if (request.hasApplication) {
    name = request.application;
    if (args.empty()) args.push_back(name);
  } else if (!args.empty()) {
    name = args[0];
  }
  std::string program;
  DWORD error = ResolveProgram(name, &program);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  if (request.hasCurrentDirectory) {
    struct stat st;
    // Checked here because a failed change of folder inside the spawn would return the same error
    // numbers as a missing program.
    if (stat(request.currentDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
  }

  SpawnSetup setup;
  if (request.startFlags & STARTF_USESTDHANDLES) {
    for (int stream = 0; stream < 3; ++stream) {
      // Without inheritance, or with a handle that has no descriptor, the stream is opened on
      // /dev/null below instead of keeping ours.
      int fd = request.inheritHandles ? DescriptorFromHandle(request.standard[stream]) : -1;
      int copy = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
      if (copy >= 0) {
        // Through a copy above 2, so that handles that are themselves 0..2 in
        // another order cannot overwrite each other.
        setup.copies.push_back(copy);
        posix_spawn_file_actions_adddup2(&setup.actions, copy, stream);
      } else {
        posix_spawn_file_actions_addopen(&setup.actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
      }
    }
  }
  // File actions run in the order they were added. This one must follow the dup2 actions, because
  // it closes the copies they read from; it leaves the child with descriptors 0 to 2 alone.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (request.hasCurrentDirectory) {
    posix_spawn_file_actions_addchdir_np(&setup.actions, request.currentDirectory.c_str());
  }

  // The child starts with no blocked and no ignored signals, whatever ours are.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The action of these two signals cannot be changed, so they are kept out of the set to be
  // reset.
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  // A new session brings a new process group with it, so the second flag matters only without the
  // first.
  if (request.creationFlags & DETACHED_PROCESS) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (request.creationFlags & CREATE_NEW_PROCESS_GROUP) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 asks for a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
  }
  // The mask, the defaults and the group set above take effect only through these flags.
  posix_spawnattr_setflags(&setup.attributes, flags);

  // The pointers refer to the strings in `args`, and those of envp to the request's entries;
  // neither may change before posix_spawn returns.
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (request.hasEnvironment) {
    for (const std::string& entry : request.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    // An empty block still gives a valid list holding just the terminator.
    envp.push_back(nullptr);
  }

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                       request.hasEnvironment ? envp.data() : environ);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    SetLastError(SpawnError(rc));
    return FALSE;
  }

  auto state = std::make_shared<ProcessState>(pid);
  try {
    // The thread owns a share of the state, so the child is still reaped when the caller closes
    // both handles at once.
    std::thread(WatchProcess, state).detach();
  } catch (const std::system_error&) {
    // No lock is needed: no watcher runs and no handle has been given out yet. From here on, waits
    // and queries reap the child.
    state->watched = false;
  }
  info->hProcess = HandleFromObject(new ProcessObject(state, false));
  info->hThread = HandleFromObject(new ProcessObject(state, true));
  info->dwProcessId = static_cast<DWORD>(pid);
  info->dwThreadId = static_cast<DWORD>(pid);  // the first thread's id is the process id here
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Copies the arguments into a SpawnRequest, so that Spawn exists once for both character widths.
// `Info` is the matching startup structure, of which only the flags and the three standard handles
// are read.
template <class C, class Info>
BOOL CreateProcessT(const C* applicationName, C* commandLine, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, const C* currentDirectory, Info* startupInfo,
                    LPPROCESS_INFORMATION processInformation) {
  SpawnRequest request;
  if (applicationName) {
    request.hasApplication = true;
    request.application = ToUtf8(std::basic_string_view<C>(applicationName));
  }
  if (commandLine) {
    request.hasCommandLine = true;
    request.commandLine = ToUtf8(std::basic_string_view<C>(commandLine));
  }
  request.inheritHandles = inheritHandles;
  request.creationFlags = creationFlags;
  if (environment) {
    request.hasEnvironment = true;
    // The flag alone decides the width of the block, whatever `C` is: a narrow call may pass a
    // wide environment and the other way round.
    request.environment = (creationFlags & CREATE_UNICODE_ENVIRONMENT)
                              ? ParseEnvironment(static_cast<const WCHAR*>(environment))
                              : ParseEnvironment(static_cast<const char*>(environment));
  }
  if (currentDirectory && *currentDirectory) {
    request.hasCurrentDirectory = true;
    request.currentDirectory = ToUtf8(std::basic_string_view<C>(currentDirectory));
  }
  if (startupInfo) {
    request.startFlags = startupInfo->dwFlags;
    request.standard[0] = startupInfo->hStdInput;
    request.standard[1] = startupInfo->hStdOutput;
    request.standard[2] = startupInfo->hStdError;
  }
  return Spawn(request, processInformation);
}

}  // namespace

std::vector<std::u16string> SplitCommandLineArgs(std::u16string_view commandLine) { return Split(commandLine); }
std::vector<std::string> SplitCommandLineArgs(std::string_view commandLine) { return Split(commandLine); }

std::u16string QuoteCommandLineArg(std::u16string_view arg, bool always) { return Quote(arg, always); }
std::string QuoteCommandLineArg(std::string_view arg, bool always) { return Quote(arg, always); }

std::u16string JoinCommandLineArgs(const std::vector<std::u16string>& args) { return Join(args); }
std::string JoinCommandLineArgs(const std::vector<std::string>& args) { return Join(args); }

// Both security attribute arguments are ignored, and the command line is read but not modified.
BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation) {
  return CreateProcessT(applicationName, commandLine, inheritHandles, creationFlags, environment, currentDirectory,
                        startupInfo, processInformation);
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory,
                    LPSTARTUPINFOA startupInfo, LPPROCESS_INFORMATION processInformation) {
  return CreateProcessT(applicationName, commandLine, inheritHandles, creationFlags, environment, currentDirectory,
                        startupInfo, processInformation);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  ProcessObject* object = ProcessFromHandle(process);
  if (!object || !exitCode) {
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ProcessState& state = object->State();
  std::lock_guard lock(state.mutex);
  // With a watcher the state is kept up to date by that thread. Without one, this call has to look
  // at the child itself, or a caller that polls here would see STILL_ACTIVE forever.
  if (!state.exited && !state.watched) Reap(state, WNOHANG);
  *exitCode = state.exited ? state.exitCode : STILL_ACTIVE;
  return TRUE;
}

// Sends SIGKILL and returns without waiting for the end; a caller that needs the process gone
// waits on the handle. A process already known to have ended gives ERROR_ACCESS_DENIED.
BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  ProcessObject* object = ProcessFromHandle(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ProcessState& state = object->State();
  std::lock_guard lock(state.mutex);
  if (!state.exited && !state.watched) Reap(state, WNOHANG);
  if (state.exited) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Not yet reaped, so the pid is still this child's (at worst a zombie).
  if (kill(state.pid, SIGKILL) != 0) {
    SetLastError(Win32ErrorFromErrno(errno));
    return FALSE;
  }
  // Setting these after the kill is in time: Reap reads them under the same lock, which is still
  // held.
  state.terminated = true;
  state.terminateCode = exitCode;
  return TRUE;
}

DWORD GetProcessId(HANDLE process) {
  ProcessObject* object = ProcessFromHandle(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // The pid is kept in the state, so the id can be asked for after the process has ended too.
  return static_cast<DWORD>(object->State().pid);
}
