// Shortcuts as desktop entries: what each flag puts in, the quoting of the
// program and its arguments (read back as a desktop would), the ending of
// the file, failures with and without a message box. Every file written is
// checked by desktop-file-validate.

#include "gui/ShortcutInfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/win32/CodePage.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

// Writes shortcuts with CreateShortcut and reads the resulting desktop entries back as text. Most
// tests fill a CShortcutInfo and go through ShortcutTest::Make, which finds the written file by
// DesktopEntryPath and has Validate run desktop-file-validate on it as a child process. Keys and
// KeyOf then read the entry's lines, and ReadExec turns an Exec value back into the words a
// program would get. The message box hook is global, so the fixture removes it after each test.
extern char** environ;

namespace {

// What desktop-file-validate says of a file: its exit code and its output.
struct Verdict {
  // Stays -1 when the validator could not be started or was ended by a signal, so neither passes
  // for exit code 0.
  int code = -1;
  std::string output;
};
// Starts the validator without a shell, so a path with spaces such as "Daily icon.desktop" needs
// no quoting. It waits for the child to end and overwrites outputFile on each call.
Verdict Validate(const std::string& path, const std::string& outputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added: standard output is already the file when
  // standard error is made a copy of it, so both streams land there.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const char* argv[] = {"desktop-file-validate", path.c_str(), nullptr};
  pid_t child = 0;
  Verdict verdict;
  if (posix_spawnp(&child, "desktop-file-validate", &actions, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status = 0;
    waitpid(child, &status, 0);
    verdict.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read only after waitpid, when the child has written all it had to say.
  std::ifstream in(outputFile);
  std::stringstream text;
  text << in.rdbuf();
  verdict.output = text.str();
  return verdict;
}

// The keys of the file's one group.
std::vector<std::pair<std::string, std::string>> Keys(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<std::string, std::string>> keys;
  for (std::string line; std::getline(in, line);) {
    // Splits at the first '=' only, so "Exec=a=b" gives "Exec" and "a=b". Lines without one, such
    // as the group's header, are passed over. The pairs keep the order of the file, which
    // EachFlagPutsInItsKeyOnly compares.
    size_t eq = line.find('=');
    if (eq != std::string::npos) keys.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return keys;
}
std::string KeyOf(const std::string& path, const std::string& key) {
  for (auto& [k, v] : Keys(path))
    if (k == key) return v;
  // Tells a missing key from one with an empty value.
  return "<none>";
}

// Exec read back as a desktop does: the value's escapes undone, then the
// words split with their quoting undone; "%%" is a percent sign.
std::vector<std::string> ReadExec(const std::string& value) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    // First layer, the escapes of the value. The word a"b stands in the file as "a\\"b" with its
    // outer quotes; this loop makes it "a\"b", and the loop below makes it a"b.
    if (value[i] == '\\' && i + 1 < value.size()) {
      char c = value[++i];
      text += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      text += value[i];
    }
  }
  std::vector<std::string> words;
  std::string word;
  // `any` notes that a quote was seen, so a quoted empty argument counts as a word although `word`
  // is empty.
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Second layer: within quotes a backslash takes the next character as it is, so an escaped
    // quote does not end the quoting. This must be tested before the plain quote.
    if (quoted && c == '\\' && i + 1 < text.size()) word += text[++i];
    else if (c == '"') quoted = !quoted, any = true;
    else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') word += '%', ++i;
    else if (c == ' ' && !quoted) {
      if (any || !word.empty()) words.push_back(word);
      word.clear(), any = false;
    } else word += c;
  }
  // The last word has no space after it to push it.
  if (any || !word.empty()) words.push_back(word);
  return words;
}

class ShortcutTest : public testing::Test {
 protected:
  void SetUp() override { ui::EnsureApplication(); }
  void TearDown() override { ui::SetMessageBoxHook(nullptr); }
  // Writes the shortcut and has it validated.
  HRESULT Make(const std::string& name, const CShortcutInfo& info, std::string* written = nullptr) {
    const std::u16string link = m_folder.Wide(name);
    HRESULT result = CreateShortcut(link.c_str(), &info, nullptr, nullptr);
    // The file need not bear the name asked for: "Daily icon.lnk" and "Twice" both end up with the
    // ending ".desktop".
    const std::string path = Utf16ToUtf8(DesktopEntryPath(link));
    if (written) *written = path;
    if (SUCCEEDED(result)) {
      Verdict verdict = Validate(path, m_folder.Native("validate.txt"));
      EXPECT_EQ(verdict.code, 0) << verdict.output;
      EXPECT_EQ(verdict.output, "") << "no warnings either";
    }
    return result;
  }
  ov::test::TempFolder m_folder;
};

TEST_F(ShortcutTest, EachFlagPutsInItsKeyOnly) {
  const std::u16string icon = m_folder.Wide("pictures/set.png");
  m_folder.Write("pictures/set.png", "a picture");
  const std::u16string work = m_folder.Wide("work");
  struct Row {
    const char* name;
    DWORD flags;
    std::vector<std::pair<std::string, std::string>> keys;  // besides Type, Version, Name, Exec, Terminal
  } rows[] = {
      {"nothing", 0, {}},
      {"description", SHORTCUT_DESCRIPTION, {{"Comment", "Runs the daily set"}}},
      {"icon", SHORTCUT_ICON, {{"Icon", Utf16ToUtf8(icon)}}},
      {"working folder", SHORTCUT_WORKING_DIR, {{"Path", Utf16ToUtf8(work)}}},
      {"hot key and show command have no key", SHORTCUT_HOTKEY | SHORTCUT_SHOW_COMMAND, {}},
      {"unknown bits", 0x40 | 0x100, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CShortcutInfo info{};
    info.lpszTarget = u"/opt/ovindo/bin/OVShell";
    info.dwFlags = row.flags;
    // Every field is filled in every row, whatever the flags, so a key can appear only because its
    // flag is set and not because its field is not null.
    info.lpszDescription = u"Runs the daily set";
    info.lpszArguments = u"/GS:Daily";
    info.lpszIconPath = icon.c_str();
    info.lpszWorkingDir = work.c_str();
    info.nShowCmd = SW_SHOWMINIMIZED;
    info.wHotKey = 0x0241;
    std::string path;
    ASSERT_EQ(Make(std::string("Daily ") + row.name + ".lnk", info, &path), S_OK);
    EXPECT_EQ(path.substr(path.size() - 8), ".desktop");
    // The order counts as well as the content: Type, Version, Name, Comment, Exec, Icon, Path,
    // Terminal. Name is the link's file name without its ending.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"Type", "Application"}, {"Version", "1.0"}, {"Name", std::string("Daily ") + row.name}};
    // No row sets SHORTCUT_ARGUMENTS, so the "/GS:Daily" filled in above must not appear. The
    // program is quoted even when it has no spaces.
    expected.emplace_back("Exec", "\"/opt/ovindo/bin/OVShell\"");
    // Position 3 is right after Type, Version and Name, which puts Comment ahead of the Exec
    // already added.
    for (auto& key : row.keys)
      if (key.first == "Comment") expected.insert(expected.begin() + 3, key);
    bool icon = false;
    for (auto& key : row.keys)
      if (key.first == "Icon") expected.push_back(key), icon = true;
    // Without the icon flag the entry still has an Icon. Its folder depends on where the program
    // lies, so only the ending is checked and the value read is then taken as expected.
    if (!icon) {
      std::string own = KeyOf(path, "Icon");
      EXPECT_EQ(own.substr(own.size() - 9), "/main.png") << "the program's own icon";
      expected.emplace_back("Icon", own);
    }
    for (auto& key : row.keys)
      if (key.first == "Path") expected.push_back(key);
    expected.emplace_back("Terminal", "false");
    EXPECT_EQ(Keys(path), expected);
  }
}

TEST_F(ShortcutTest, ProgramAndArgumentsAreQuotedAsADesktopReadsThem) {
  struct Row {
    const char16_t* target;
    const char16_t* arguments;
    // The words the program must receive. In the arguments \" stands for a quote character, so
    // /G:a\"b gives /G:a"b, while the backslash in x\y stays. Single quotes, $, backquotes and %
    // are plain characters that must come through unchanged.
    std::vector<std::string> words;
  } rows[] = {
      {u"/opt/ovindo/bin/OVShell", u"/GS:Daily", {"/opt/ovindo/bin/OVShell", "/GS:Daily"}},
      {u"/opt/my programs/OVShell", u"\"/G:My daily set\"", {"/opt/my programs/OVShell", "/G:My daily set"}},
      {u"/opt/ovindo/OVShell", u"/G:a\\\"b $HOME `id` 100% x\\y",
       {"/opt/ovindo/OVShell", "/G:a\"b", "$HOME", "`id`", "100%", "x\\y"}},
      {u"/opt/ovindo/OVShell", u"", {"/opt/ovindo/OVShell"}},
      {u"/opt/o'vindo/OVShell", u"'quoted' ;|&<>~#*?()", {"/opt/o'vindo/OVShell", "'quoted'", ";|&<>~#*?()"}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(Utf16ToUtf8(row.arguments));
    CShortcutInfo info{};
    info.lpszTarget = row.target;
    info.dwFlags = SHORTCUT_ARGUMENTS;
    info.lpszArguments = row.arguments;
    std::string path;
    // The counter gives each row a file of its own, so no row can read the entry of the one
    // before.
    ASSERT_EQ(Make("quoted" + std::to_string(n++), info, &path), S_OK);
    EXPECT_EQ(ReadExec(KeyOf(path, "Exec")), row.words);
  }
}

TEST_F(ShortcutTest, FailuresReturnAnErrorAndShowTheBoxWhenAsked) {
  int boxes = 0;
  std::u16string caption, text;
  UINT style = 0;
  // Starts as something other than null, so the check for a null owner below proves that the hook
  // received one.
  HWND owner = reinterpret_cast<HWND>(1);
  ui::SetMessageBoxHook([&](HWND o, const std::u16string& t, const std::u16string& c, UINT s) {
    ++boxes, owner = o, text = t, caption = c, style = s;
    return IDOK;
  });
  CShortcutInfo info{};
  info.lpszTarget = u"/opt/ovindo/bin/OVShell";
  const std::u16string missing = m_folder.Wide("no such folder/Daily.desktop");
  HRESULT quiet = CreateShortcut(missing.c_str(), &info, nullptr, nullptr);
  EXPECT_TRUE(FAILED(quiet));
  EXPECT_EQ(boxes, 0) << "no text, no box";
  HRESULT told = CreateShortcut(missing.c_str(), &info, nullptr, u"The shortcut could not be made.");
  // Showing the box does not change the code that is returned.
  EXPECT_EQ(told, quiet);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(caption, u"Create shortcut error");
  EXPECT_EQ(text, u"The shortcut could not be made.");
  EXPECT_EQ(style, UINT(MB_OK | MB_ICONERROR));
  EXPECT_FALSE(m_folder.Exists("no such folder")) << "nothing made on the way";

  // A file that cannot be replaced keeps what it had.
  m_folder.Write("locked/Daily.desktop", "old");
  // Takes write permission from the folder and not from the file: a new file cannot be created or
  // renamed into place there, though the old one could still be opened for writing.
  chmod(m_folder.Native("locked").c_str(), 0500);
  // Root is not held back by permission bits, so the call would succeed there and the check would
  // mean nothing.
  if (geteuid() != 0) {
    EXPECT_TRUE(FAILED(CreateShortcut(m_folder.Wide("locked/Daily.desktop").c_str(), &info, nullptr, nullptr)));
    EXPECT_EQ(m_folder.Read("locked/Daily.desktop"), "old");
  }
  // Given back so that the temporary folder can be emptied and removed.
  chmod(m_folder.Native("locked").c_str(), 0700);
  EXPECT_EQ(CreateShortcut(nullptr, &info, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(ShortcutTest, TheEntryIsExecutableAndReplacedWhole) {
  CShortcutInfo info{};
  info.lpszTarget = u"/opt/ovindo/bin/OVShell";
  std::string path;
  ASSERT_EQ(Make("Twice", info, &path), S_OK);
  info.dwFlags = SHORTCUT_ARGUMENTS;
  info.lpszArguments = u"/FG:Weekly";
  // "Twice" and "Twice.desktop" name the same entry, so this call meets the file written above and
  // has to replace it.
  ASSERT_EQ(Make("Twice.desktop", info, &path), S_OK);
  EXPECT_EQ(ReadExec(KeyOf(path, "Exec")), (std::vector<std::string>{"/opt/ovindo/bin/OVShell", "/FG:Weekly"}));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask leaves out the file type bits, which st_mode holds as well.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(m_folder.Names(), (std::vector<std::string>{"Twice.desktop", "validate.txt"})) << "no temporary left";
}

}  // namespace
