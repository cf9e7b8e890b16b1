// The user's mail program as the desktop's lists name it (in XDG folders of
// the test's own), and the arguments made from its desktop entry.
#include "gui/MailProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/TempFolder.h"

namespace {

// Checks how CMailProgram finds the desktop entry for mailto: links and how it turns an Exec line
// into arguments. SetUp points the XDG variables at subfolders of a temporary folder, so the
// search runs over what the test wrote instead of the desktop of the machine, and TearDown puts
// the old environment back. The first test is a table whose rows fill those folders afresh and
// name the entry that must be found. The second gives Exec lines straight to ExecArguments and
// needs no files.
class MailProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"}) {
      const char* value = getenv(name);
      // The value is copied before the setenv calls below, which may invalidate the pointer from
      // getenv. An unset variable is kept as nullopt, apart from an empty one, so that TearDown
      // can unset it again.
      m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("XDG_CONFIG_HOME", m_folder.Native("config").c_str(), 1);
    setenv("XDG_DATA_HOME", m_folder.Native("data").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", m_folder.Native("etc").c_str(), 1);
    // Two system data folders, joined by a colon as in a search path, so that a row can put an
    // entry into the second one.
    setenv("XDG_DATA_DIRS", (m_folder.Native("usr") + ":" + m_folder.Native("opt")).c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
  }
  void TearDown() override {
    for (const auto& [name, value] : m_saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  // A desktop entry in a data folder ("usr", "opt" or "data"); the first
  // of two lines of one key counts, so `extra` goes first.
  std::string Entry(const std::string& folder, const std::string& id, const std::string& extra = std::string()) {
    // `extra` is joined straight to "Type=", so it has to be empty or end with a line break. With
    // "Type=Link\n" the entry has two Type lines and counts as a link.
    return m_folder.Write(folder + "/applications/" + id,
                          "[Desktop Entry]\n" + extra + "Type=Application\nName=" + id + "\nExec=" + id + " %u\n");
  }

  ov::test::TempFolder m_folder;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST_F(MailProgramTest, TheDesktopsChoiceComesFirstThenWhatTakesMailtoLinks) {
  // Ends with a line break because rows append further keys, such as "Hidden=true\n", directly to
  // it.
  const std::string declares = "MimeType=text/plain;x-scheme-handler/mailto;\n";
  // A list beats a mere MimeType line, and a name in a list without an entry, like gone.desktop,
  // is passed over for the next one. A list in "etc" comes before one in "data/applications". The
  // id vendor-mail.desktop stands for the file vendor/mail.desktop, its dash taking the place of
  // the folder separator.
  struct Row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // (path in the folder, contents)
    std::string found;  // the entry's path in the folder, "" for none
  } rows[] = {
      {"nothing set up", {}, ""},
      {"an entry that does not say it takes mailto: links", {{"usr/applications/viewer.desktop", ""}}, ""},
      {"an entry that says so", {{"usr/applications/mail.desktop", declares}}, "usr/applications/mail.desktop"},
      {"the user's default before the one that says so",
       {{"usr/applications/mail.desktop", declares},
        {"opt/applications/chosen.desktop", ""},
        {"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=gone.desktop;chosen.desktop;\n"}},
       "opt/applications/chosen.desktop"},
      {"the user's own list before the system's",
       {{"usr/applications/a.desktop", ""},
        {"usr/applications/b.desktop", ""},
        {"etc/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=a.desktop\n"},
        {"data/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=b.desktop\n"}},
       "usr/applications/a.desktop"},
      {"the desktop's own list first",
       {{"usr/applications/a.desktop", ""},
        {"usr/applications/b.desktop", ""},
        {"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=a.desktop\n"},
        {"config/test-mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=b.desktop\n"}},
       "usr/applications/b.desktop"},
      {"a vendor's entry in its subfolder",
       {{"usr/applications/vendor/mail.desktop", ""},
        {"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/mailto=vendor-mail.desktop\n"}},
       "usr/applications/vendor/mail.desktop"},
      {"an added one, unless removed again",
       {{"usr/applications/a.desktop", ""},
        {"usr/applications/b.desktop", ""},
        {"config/mimeapps.list", "[Added Associations]\nx-scheme-handler/mailto=a.desktop;b.desktop;\n"
                                 "[Removed Associations]\nx-scheme-handler/mailto=a.desktop;\n"}},
       "usr/applications/b.desktop"},
      {"hidden, not installed or no application",
       {{"usr/applications/hidden.desktop", declares + "Hidden=true\n"},
        {"usr/applications/missing.desktop", declares + "TryExec=/nonexistent/mailer\n"},
        {"usr/applications/link.desktop", declares + "Type=Link\n"}},
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows share one temporary folder. Without this, mail.desktop of an earlier row would
    // still answer in a later row that expects no entry.
    for (const char* folder : {"config", "data", "etc", "usr", "opt"}) std::filesystem::remove_all(m_folder.Native(folder));
    // The list of a desktop carries its name in lower case: "Test" here makes
    // config/test-mimeapps.list count, and it goes before the plain mimeapps.list.
    setenv("XDG_CURRENT_DESKTOP", "Test:Other", 1);
    for (const auto& [path, contents] : row.files) {
      // Lists are written as they stand. For an entry the row gives only the extra lines, and
      // Entry adds the rest.
      if (path.find(".desktop") == std::string::npos || path.find("mimeapps") != std::string::npos) {
        m_folder.Write(path, contents);
        continue;
      }
      const size_t slash = path.find('/');
      const std::string folder = path.substr(0, slash);
      // 13 is the length of "applications/". From "usr/applications/vendor/mail.desktop" this
      // leaves "vendor/mail.desktop", with "usr" as the folder.
      const std::string id = path.substr(path.find("applications/") + 13);
      Entry(folder, id, contents);
    }
    // An empty `found` is compared as an empty string, since it means no entry at all and not a
    // path in the folder.
    EXPECT_EQ(row.found.empty() ? std::string() : m_folder.Native(row.found), CMailProgram::FindDesktopEntry());
  }
}

TEST_F(MailProgramTest, TheExecLineGivesTheArgumentsWithTheAddress) {
  // The "%20" in the address must come through untouched: field codes are replaced in the Exec
  // line, not in the text put in for them.
  const std::string address = "mailto:help@example.org?subject=A%20b&body=x";
  // %u and %U give the address, also inside a word or in quotes, while %i and %c vanish without
  // leaving an empty argument. A line without an address code gets the address as its last
  // argument. An unclosed quote or an empty line gives no arguments, not even the address.
  struct Row {
    const char* exec;
    std::vector<std::string> arguments;
  } rows[] = {
      {"mailer %u", {"mailer", address}},
      {"mailer -compose %U %i %c", {"mailer", "-compose", address}},
      {"\"/opt/My Mail/mailer\" \"--to=\\\"x\\\"\" %u", {"/opt/My Mail/mailer", "--to=\"x\"", address}},
      {"mailer --url=%u 100%%", {"mailer", "--url=" + address, "100%"}},
      {"mailer", {"mailer", address}},
      {"mailer \"%u\"", {"mailer", address}},
      {"mailer \"unclosed %u", {}},
      {"", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.exec);
    EXPECT_EQ(row.arguments, CMailProgram::ExecArguments(row.exec, address));
  }
}

}  // namespace
