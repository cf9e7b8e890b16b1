// The main menu as the main frame gets it: menu 128 translated, without the
// commands this version does not offer, with Clone before Delete and the
// Tools popup in the third place; the branding's choices take their items
// away.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "shell/MainMenu.h"
#include "engine/keys/ReserveCrypt.h"
#include "testing/TempFolder.h"
#include "util/PathUtil.h"
#include "gui/tests/ShellTestHome.h"
#include "platform/ui/Menu.h"
#include "resources/shell.h"
#include "shell/ToolsBuilder.h"
#include "util/CharSet.h"

namespace {

class MainMenuTest : public ov::test::ShellTestHome {};

// Reads the item by position because a popup's title has no command id to look it up by. The
// zeroed buffer makes an item without text come back as an empty string.
std::string Text(HMENU menu, UINT position) {
  TCHAR buffer[256] = {};
  ::GetMenuStringW(menu, position, buffer, 255, MF_BYPOSITION);
  return ov::test::ToUtf8(buffer);
}

// Lists the ids of the menu's direct items in order. A separator has id 0, which the separator
// checks rely on; items inside nested popups are not visited.
std::vector<UINT> Commands(HMENU menu) {
  std::vector<UINT> out;
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) out.push_back(::GetMenuItemID(menu, i));
  return out;
}

bool Has(HMENU menu, UINT command) {
  for (UINT id : Commands(menu))
    if (id == command) return true;
  return false;
}

TEST_F(MainMenuTest, PopupsAreTranslatedAndOnlyOfferedCommandsStay) {
  CMainMenu menu;
  // A fatal check, since everything after it reads handles from the loaded menu.
  ASSERT_EQ(1, LoadMainMenu(menu));
  HMENU bar = menu.m_Menu.m_hMenu;
  ASSERT_EQ(4, ::GetMenuItemCount(bar));
  EXPECT_EQ("&File", Text(bar, 0));
  EXPECT_EQ("&Backup set", Text(bar, 1));
  EXPECT_EQ("Tools", Text(bar, 2));
  EXPECT_EQ("&Help", Text(bar, 3));

  HMENU file = ::GetSubMenu(bar, 0);
  HMENU set = ::GetSubMenu(bar, 1);
  HMENU tools = ::GetSubMenu(bar, 2);
  HMENU help = ::GetSubMenu(bar, 3);
  // The popup is part of each row because a command can be absent from one and present in another:
  // ID_TAPE_CONSOLE must be gone from File yet stay in Tools.
  struct Row {
    HMENU popup;
    UINT command;
    bool present;
  } rows[] = {
      {file, ID_SETTINGS, true},          {file, ID_FTP_STORAGE, false},     {file, ID_TAPE_CONSOLE, false},
      {file, ID_FILE_SPLITTER, false},    {file, ID_FILE_OBSOLETE1, false},  {set, ID_NEW_SET, true},
      {set, ID_CLONE_SET, true},          {set, ID_SET_OBSOLETE1, false},    {set, ID_SET_OBSOLETE2, false},
      {set, ID_RESTORE, true},            {tools, ID_COPY_FOLDER, true},     {tools, ID_DECODE_FILES, true},
      {tools, ID_TAPE_CONSOLE, true},     {tools, ID_NETWORK_ADMIN, true},   {tools, ID_REMOTE_STORAGE_PAIR, true},   {help, ID_LOCAL_MANUAL, false},
      {help, ID_TIP_OF_THE_DAY, false},   {help, ID_ADVISER, false},         {help, ID_ONLINE_MANUAL, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_EQ(row.present, Has(row.popup, row.command));
  }
  // Clone comes right before Delete.
  std::vector<UINT> setCommands = Commands(set);
  for (size_t i = 0; i < setCommands.size(); ++i)
    if (setCommands[i] == ID_DELETE_SET) {
      // Stops before i - 1 would wrap around on an unsigned zero.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(static_cast<UINT>(ID_CLONE_SET), setCommands[i - 1]);
    }
  // No popup starts or ends with a separator, and none has two in a row.
  for (HMENU popup : {file, set, tools, help}) {
    std::vector<UINT> ids = Commands(popup);
    // front() and back() below are undefined on an empty list, so an empty popup ends the test
    // here.
    ASSERT_FALSE(ids.empty());
    EXPECT_NE(0u, ids.front());
    EXPECT_NE(0u, ids.back());
    // Starts at 1 to compare each id with the one before: 5, 0, 0, 7 would fail at i = 2.
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_FALSE(ids[i] == 0 && ids[i - 1] == 0) << i;
  }
}

TEST_F(MainMenuTest, BrandingKeepsTheLocalManualAndHidesTheConsole) {
  CMainMenu menu;
  // Both choices are set before the load and turn round what the test above finds with the
  // defaults, where the local manual is absent and the network console present.
  menu.m_bOnlineManualOnly = FALSE;
  menu.m_bNetworkAdmin = FALSE;
  ASSERT_EQ(1, LoadMainMenu(menu));
  HMENU bar = menu.m_Menu.m_hMenu;
  EXPECT_TRUE(Has(::GetSubMenu(bar, 3), ID_LOCAL_MANUAL));
  EXPECT_FALSE(Has(::GetSubMenu(bar, 2), ID_NETWORK_ADMIN));
}

// The continuous-protection tool is listed only where the program that is
// the tool can be started; the decode wizard only where encryption works.
TEST_F(MainMenuTest, ToolsAreListedWhereTheyCanRun) {
  // Stands in for a real menu: it keeps the ids in the order BuildToolsList adds them, with 0 for
  // a separator, and drops the texts.
  struct Recorder : CToolsBuilder {
    std::vector<UINT> commands;
    void AddItem(UINT command, const TCHAR*) override { commands.push_back(command); }
    void AddSeparator() override { commands.push_back(0); }
    bool Has(UINT command) const {
      for (UINT id : commands)
        if (id == command) return true;
      return false;
    }
  };
  // Kept so that the last line can put the program's name back for whatever runs after this test.
  const KString program = GetCurrentModuleFileName();
  ov::test::TempFolder folder;
  const std::string file = folder.Write("ovshell", "#!/bin/sh\n");
  ASSERT_TRUE(SetCurrentModuleFileName(folder.Path("ovshell")));
  struct Row {
    const char* what;
    mode_t mode;
    bool listed;
  };
  for (const Row& row : {Row{"a program that runs", 0700, true}, Row{"a file that cannot run", 0600, false}}) {
    SCOPED_TRACE(row.what);
    // Both passes use the same file, so the owner's execute bit is the only difference between
    // them.
    ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
    // A fresh recorder for each pass, or the first pass's ids would still be found in the second.
    Recorder tools;
    BuildToolsList(tools, TRUE);
    EXPECT_EQ(tools.Has(ID_CDP_TOOL), row.listed);
    // The expectation follows what this machine supports, so the check holds with or without
    // encryption.
    EXPECT_EQ(tools.Has(ID_DECODE_FILES), CReserveCrypt::IsAvailable() != FALSE);
    // Shows that the list was still built when the protection tool is left out.
    EXPECT_TRUE(tools.Has(ID_COPY_FOLDER));
  }
  SetCurrentModuleFileName(program);
}

}  // namespace
