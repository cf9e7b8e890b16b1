/*
 * Checks how command lines are split and quoted, then starts real children through CreateProcessA
 * and CreateProcessW and judges them by exit codes, waits on their handles and the files they
 * write. Most process tests go through Run, which starts a child, waits for its end and turns a
 * failed start into -1. Output files lie in the fixture's temporary folder and are read back after
 * the child has ended. Some tests change state of the whole process, such as PATH, the current
 * folder or the handling of SIGTERM, and set it again before they finish.
 */
#include "platform/win32/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/CodePage.h"
#include "platform/win32/FileHandle.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// ---- Command-line rules ----------------------------------------------------

TEST(CommandLine, SplitsWithTheWindowsRules) {
  // The tested text often stands first on the line, so the rows also demand that the first word
  // follow the same backslash rules as later ones. In "a"""b" the first quote opens, the next two
  // give one literal quote, the fourth closes, and the last opens a part that runs to the end of
  // the line: a"b.
  struct Row {
    const char* line;
    std::vector<std::string> args;
  } rows[] = {
      {"", {}},
      {"  \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  a   b  ", {"a", "b"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a"b c"d)", {"ab cd"}},                 // quotes may open and close inside an argument
      {R"("")", {""}},                           // an empty argument
      {R"(a "" b)", {"a", "", "b"}},
      {R"(a\b\\c)", {R"(a\b\\c)"}},              // backslashes not before a quote are literal
      {R"(a\"b)", {R"(a"b)"}},                   // 2n+1 backslashes: n and a literal quote
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"(a\\"b c")", {R"(a\b c)"}},             // 2n backslashes: n, and the quote opens
      {R"("a\\" b)", {R"(a\)", "b"}},
      {R"("a""b" c)", {R"(a"b)", "c"}},          // "" inside quotes: one literal quote
      {R"("a"""b")", {R"(a"b)"}},
      {R"("unterminated arg)", {"unterminated arg"}},
      {R"("C:\Program Files\x.exe" /G:set name)", {R"(C:\Program Files\x.exe)", "/G:set", "name"}},
      {"tail\\", {"tail\\"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(row.args, SplitCommandLineArgs(std::string_view(row.line)));
  }
}

TEST(CommandLine, WideSplitMatchesNarrow) {
  // The emoji is two UTF-16 units and has to come through whole. The \" after it stands outside
  // quotes, so it adds a literal quote to the same argument.
  std::vector<std::u16string> expected{u"\u00e9t\u00e9 x", u"\U0001F600\"", u"z"};
  EXPECT_EQ(expected, SplitCommandLineArgs(std::u16string_view(u"\"\u00e9t\u00e9 x\" \U0001F600\\\" z")));
}

TEST(CommandLine, QuotingIsTheInverseOfSplitting) {
  // These are the arguments that a careless join would lose or merge. An empty one vanishes unless
  // it is quoted, and the backslash that ends "dir with space\" has to be doubled before the
  // closing quote, or splitting would take \" as a literal quote and run on into the next
  // argument.
  const std::vector<std::vector<std::string>> rows = {
      {"plain", "args"},
      {""},
      {"a b", "", "c"},
      {"tab\there", "new\nline"},
      {R"(quote"inside)", R"(")", R"("")"},
      {R"(trailing\)", R"(two\\)", R"(dir with space\)"},
      {R"(slash\"quote)", R"(\\"x)", R"(\)"},
      {"/path/with \"odd\" name/prog", "--opt=\xc3\xa9"},
  };
  for (const auto& args : rows) {
    std::string line = JoinCommandLineArgs(args);
    SCOPED_TRACE(line);
    EXPECT_EQ(args, SplitCommandLineArgs(std::string_view(line)));
  }
  // A word without special characters stays bare unless the second argument forces the quotes.
  EXPECT_EQ("plain", QuoteCommandLineArg(std::string_view("plain")));
  EXPECT_EQ("\"plain\"", QuoteCommandLineArg(std::string_view("plain"), true));
  EXPECT_EQ(u"\"a b\"", QuoteCommandLineArg(std::u16string_view(u"a b")));
}

// ---- Real child processes --------------------------------------------------

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
  }

  std::string Path(const std::string& name) const { return folder_.Native() + "/" + name; }

  // A file that is empty or cannot be opened gives an empty string, so a caller that expects ""
  // must know by other means that the file exists.
  static std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void WriteScript(const std::string& path, const std::string& body, mode_t mode = 0755) {
    // The temporary stream closes the file at the end of this statement. That has to come before
    // any start, because Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << body;
    // A new file from ofstream has no execute bits, hence the chmod. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    ASSERT_EQ(0, chmod(path.c_str(), mode));
  }

  // The caller owns the handle and closes it. CREATE_ALWAYS empties a file of the same name, so a
  // test may use one name in several rounds.
  HANDLE CreateOutput(const std::string& name, BOOL inheritable = TRUE) {
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, inheritable};
    HANDLE file = CreateFileA(Path(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, &security, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, file);
    return file;
  }

  // Runs to the end; the exit code, or -1 when it could not start.
  static long long Run(std::string commandLine, BOOL inherit = FALSE, STARTUPINFOA* startup = nullptr,
                       LPVOID environment = nullptr, DWORD flags = 0, const char* folder = nullptr) {
    // commandLine is taken by value because CreateProcessA wants a writable buffer. With no
    // application name given, the program is found from the first word of the line.
    STARTUPINFOA none{};
    none.cb = sizeof none;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, inherit, flags, environment, folder,
                        startup ? startup : &none, &info)) {
      // Callers read GetLastError after this return, so nothing that might set it belongs here.
      // The exit code is an unsigned DWORD widened to long long, so no real code can be mistaken
      // for -1.
      return -1;
    }
    // The wait has to come first: the code of a process that still runs would be STILL_ACTIVE.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, INFINITE));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return code;
  }

  ov::test::TempFolder folder_;
};

TEST_F(ProcessTest, StandardHandlesAndExitCode) {
  HANDLE out = CreateOutput("out");
  HANDLE err = CreateOutput("err");
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Only the standard handles matter here; the show-window flag is set as well and must not make
  // the start fail. hStdInput stays null from the initialization.
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::u16string line = u"/bin/sh -c \"echo x; echo y >&2; exit 3\"";
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_NE(0u, info.dwProcessId);
  EXPECT_EQ(info.dwProcessId, GetProcessId(info.hProcess));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, INFINITE));
  // The zero timeout only polls, so the thread handle must already be signalled when the wait for
  // the process returns.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hThread, 0)) << "the thread ends with the process";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(3u, code);
  EXPECT_FALSE(GetExitCodeProcess(info.hThread, &code)) << "a thread handle is no process handle";
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  CloseHandle(out);
  CloseHandle(err);
  EXPECT_EQ("x\n", ReadAll(Path("out")));
  EXPECT_EQ("y\n", ReadAll(Path("err")));
}

TEST_F(ProcessTest, SwappedStandardHandlesReachTheirStreams) {
  HANDLE a = CreateOutput("a");
  HANDLE b = CreateOutput("b");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  // The file created second becomes standard output and the first becomes standard error, so the
  // field that holds a handle has to decide its stream, not the order of creation.
  startup.hStdOutput = b;
  startup.hStdError = a;
  startup.hStdInput = nullptr;  // reads nothing
  // The echoes run only after cat has returned. A null input handle that left cat waiting would
  // hang the test here.
  EXPECT_EQ(0, Run("sh -c \"cat; echo out; echo err >&2\"", TRUE, &startup));
  CloseHandle(a);
  CloseHandle(b);
  EXPECT_EQ("out\n", ReadAll(Path("b")));
  EXPECT_EQ("err\n", ReadAll(Path("a")));
}

TEST_F(ProcessTest, StandardHandlesNeedInheritance) {
  HANDLE out = CreateOutput("out");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  // The handles themselves are inheritable, but the start is made without inheritance, so they
  // must not be used. Exit code 0 still asks that the last echo has somewhere to write.
  EXPECT_EQ(0, Run("sh -c \"echo lost; echo lost >&2\"", FALSE, &startup));
  CloseHandle(out);
  EXPECT_EQ("", ReadAll(Path("out")));
}

TEST_F(ProcessTest, TheChildGetsNoDescriptorOfOursBeyondItsStandardHandles) {
  // Handles reach a child only as its standard handles, so concurrent starts
  // never hand one child's files to another.
  for (BOOL inherit : {FALSE, TRUE}) {
    SCOPED_TRACE(inherit);
    HANDLE kept = CreateOutput("kept", TRUE);
    // A number above 2 keeps the file clear of the child's standard streams, which would otherwise
    // replace it and hide a leak.
    ASSERT_GT(DescriptorFromHandle(kept), 2);
    // The child names the file behind each descriptor it holds. Numbers alone
    // would not do: a descriptor the child opens itself may get the number
    // ours has here (the folder read for the pattern is one, gone by the
    // time it is named).
    std::string list = Path("fds");
    // The redirection covers the whole loop, so the list file is itself open in the shell while
    // its descriptors are named. "|| :" keeps the exit code at 0 when a descriptor is gone before
    // readlink gets to it.
    EXPECT_EQ(0, Run("sh -c \"for f in /proc/$$/fd/*; do readlink $f || :; done > '" + list + "'\"", inherit));
    std::string listed = ReadAll(list);
    // This proves that the listing worked; without it, an empty list would pass the check for the
    // kept file.
    EXPECT_NE(std::string::npos, listed.find("/fds\n")) << listed;  // the listing itself is there
    EXPECT_EQ(std::string::npos, listed.find("/kept\n")) << listed;
    CloseHandle(kept);
  }
}

TEST_F(ProcessTest, RunningProcessIsStillActiveUntilTerminated) {
  std::string line = "sleep 600";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(info.hProcess, 0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(STILL_ACTIVE, code);
  // The given code has to be reported as it is, not as 128 plus a signal as for a child that a
  // signal ended.
  EXPECT_TRUE(TerminateProcess(info.hProcess, 77));
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(info.hProcess, INFINITE));
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(77u, code);
  EXPECT_FALSE(TerminateProcess(info.hProcess, 1)) << "it has ended";
  EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

TEST_F(ProcessTest, EndThroughASignalGives128PlusTheSignal) {
  // SIGTERM is 15, so the expected code is 143.
  EXPECT_EQ(128 + 15, Run("sh -c \"kill -TERM $$\""));
}

TEST_F(ProcessTest, ChildStartsWithDefaultSignals) {
  // An ignored SIGTERM of ours must not be the child's.
  struct sigaction ignore {}, old {};
  // An ignored signal stays ignored across exec unless the start resets it. The shell would then
  // survive its own kill and end with 0 instead of 143.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &old);
  long long code = Run("sh -c \"kill -TERM $$\"");
  // Our own handling is put back before the check, so that a failure leaves nothing changed for
  // later tests.
  sigaction(SIGTERM, &old, nullptr);
  EXPECT_EQ(128 + 15, code);
}

TEST_F(ProcessTest, CreationErrors) {
  WriteScript(Path("not-runnable"), "#!/bin/sh\n", 0644);
  // Executable but without a "#!" line, so the kernel cannot run it. The start must report that
  // and not fall back to a shell, as execvp does.
  WriteScript(Path("no-format"), "plain text, no interpreter line\n", 0755);
  // The rows tell a missing file in an existing folder from a missing folder, and a file without
  // execute bits from one of unknown format.
  struct Row {
    std::string line;
    DWORD error;
  } rows[] = {
      {"", ERROR_FILE_NOT_FOUND},
      {"   ", ERROR_FILE_NOT_FOUND},
      {"ov-no-such-program-anywhere", ERROR_FILE_NOT_FOUND},
      {Path("missing"), ERROR_FILE_NOT_FOUND},
      {Path("missing-folder/prog"), ERROR_PATH_NOT_FOUND},
      {folder_.Native(), ERROR_ACCESS_DENIED},
      {Path("not-runnable"), ERROR_ACCESS_DENIED},
      {Path("no-format"), ERROR_BAD_EXE_FORMAT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    // Cleared so that the code left by the row before cannot satisfy this one.
    SetLastError(0);
    EXPECT_EQ(-1, Run(row.line));
    EXPECT_EQ(row.error, GetLastError());
  }
  SetLastError(0);
  // "true" can be started, so the flag here, and the missing folder below, are the only reasons
  // left for a failure.
  EXPECT_EQ(-1, Run("true", FALSE, nullptr, nullptr, CREATE_SUSPENDED));
  EXPECT_EQ(ERROR_NOT_SUPPORTED, GetLastError());
  EXPECT_EQ(-1, Run("true", FALSE, nullptr, nullptr, 0, Path("no-such-folder").c_str()));
  EXPECT_EQ(ERROR_DIRECTORY, GetLastError());
}

TEST_F(ProcessTest, ProgramFolderComesBeforePath) {
  std::string programFolder = fs::read_symlink("/proc/self/exe").parent_path().string();
  // The program's own folder is shared by every run of this test program, so the process id keeps
  // runs at the same time apart.
  std::string name = "ov-process-test-" + std::to_string(getpid());
  std::string mine = programFolder + "/" + name;
  std::string onPath = Path(name);
  WriteScript(mine, "#!/bin/sh\nexit 21\n");
  WriteScript(onPath, "#!/bin/sh\nexit 22\n");
  std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (folder_.Native() + ":" + oldPath).c_str(), 1);
  EXPECT_EQ(21, Run(name));
  // With the copy beside the program gone, the same name must now be found through PATH, giving 22
  // instead of 21.
  fs::remove(mine);
  EXPECT_EQ(22, Run(name)) << "then PATH";
  setenv("PATH", oldPath.c_str(), 1);
}

TEST_F(ProcessTest, CurrentFolderIsNotSearchedButRelativePathsWork) {
  std::string name = "ov-planted-" + std::to_string(getpid());
  WriteScript(Path(name), "#!/bin/sh\nexit 5\n");
  fs::path before = fs::current_path();
  fs::current_path(folder_.Native());
  long long bare = Run(name);
  // Read at once, since the next Run may overwrite it. The checks wait until the old current
  // folder is back.
  DWORD error = GetLastError();
  long long relative = Run("./" + name);
  fs::current_path(before);
  EXPECT_EQ(-1, bare);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, error);
  EXPECT_EQ(5, relative);
}

TEST_F(ProcessTest, ApplicationNameAndArguments) {
  // Writes $0 and each argument, every one followed by "|", to the file named by the first
  // argument.
  WriteScript(Path("args"), "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > \"$1\"\n");
  std::string out = Path("args-out");
  std::string app = Path("args");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // The application name picks the program, and the first word only fills the place of argument
  // zero. The script still sees its own path as $0, because the kernel hands the interpreter the
  // path it executed.
  std::string line = "ignored " + QuoteCommandLineArg(std::string_view(out)) + " \"two words\" a\\\"b";
  ASSERT_TRUE(CreateProcessA(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_EQ(app + "|" + out + "|two words|a\"b|", ReadAll(out));

  // A quoted program path holding quotes and a trailing backslash of its own.

  std::string odd = Path("name \"with\" quotes\\");
  fs::copy_file(app, odd);
  // No application name this time: the odd path has to survive quoting and splitting to be found
  // at all.
  EXPECT_EQ(0, Run(QuoteCommandLineArg(std::string_view(odd)) + " " + QuoteCommandLineArg(std::string_view(out))));
  EXPECT_EQ(odd + "|" + out + "|", ReadAll(out));
}

TEST_F(ProcessTest, EnvironmentAndCurrentFolder) {
  std::string out = Path("env-out");
  // A block is a run of entries, each ended by a null, with one more null to end the list. The
  // entry that starts with "=" is of the kind Windows keeps for the current folder of a drive; the
  // start must cope with it.
  std::u16string block = u"OV_TEST_VALUE=\u00e9t\u00e9";
  block += u'\0';
  block += u"=C:=ignored";
  block += u'\0';
  block += u'\0';
  // Two layers of quotes: splitting turns each \" into a plain quote, which the shell then uses
  // around the value and the folder. The line names /bin/sh in full and uses only shell built-ins,
  // since the block holds no PATH.
  std::u16string line =
      Utf8ToUtf16("/bin/sh -c \"printf '%s|%s' \\\"$OV_TEST_VALUE\\\" \\\"$(pwd)\\\" > '" + out + "'\"");
  std::u16string folder = Utf8ToUtf16(folder_.Native());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                             folder.c_str(), &startup, &info));
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_EQ("\xc3\xa9t\xc3\xa9|" + fs::canonical(folder_.Native()).string(), ReadAll(out));
}

TEST_F(ProcessTest, ClosingHandlesAtOnceLeavesNoZombie) {
  std::string line = "true";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  DWORD pid = info.dwProcessId;
  HANDLE watcher = nullptr;
  // A second handle to the thread leaves something to wait on after both handles from the start
  // are closed.
  ASSERT_TRUE(DuplicateHandle(info.hThread, &watcher));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  // The remaining thread handle is signalled only once the child was reaped.
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(watcher, INFINITE));
  CloseHandle(watcher);
  // In the stat file the state follows the name in parentheses, and Z marks a zombie. The check
  // passes when the entry is gone, and also when the number already belongs to another live
  // process.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid) + "/stat") &&
               ReadAll("/proc/" + std::to_string(pid) + "/stat").find(") Z ") != std::string::npos);
}

}  // namespace
