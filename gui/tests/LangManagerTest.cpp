// The language manager: lookups, messages, dialog and menu translation,
// accelerators and key names.
#include "gui/LangManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/ui/Menu.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/ToolTipCtrl.h"
#include "platform/ui/WinApi.h"
#include "testing/TempFolder.h"

namespace {

// Base for the tests below. GoogleTest builds a new object for every test, so a test starts with
// an empty folder and a manager that has loaded nothing until Use gives it a file.
class LangManagerTest : public ::testing::Test {
 protected:
  // Writes the text as a real file and loads it, so parsing is tested along with the lookup. The
  // name is fixed: a second call in one test overwrites the file and loads into the same manager.
  // A failed assertion here leaves just this helper, and the calling test runs on.
  void Use(const std::string& text) {
    m_folder.Write("t.lng", text);
    ASSERT_TRUE(m_lang.Load(m_folder.Path("t.lng")));
  }
  ov::test::TempFolder m_folder;
  CLangManager m_lang;
};

TEST_F(LangManagerTest, MessagesFormatOnlyWhenTheyHoldAPercentSign) {
  // Number 2 appears twice and its first line must win. The doubled sign in 3 turns into one even
  // when no argument is passed, so formatting depends on the text and not on the arguments.
  Use("BLOCK MessageStrings\r\n1=Plain text\r\n2=%s has %d files\r\n3=100%%\r\n2=second line\r\n4=%s and %s\r\n");
  EXPECT_TRUE(m_lang.GetMessage(1, _T("ignored"), 5) == KString(_T("Plain text")));
  EXPECT_TRUE(m_lang.GetMessage(2, _T("Set"), 12) == KString(_T("Set has 12 files")));
  EXPECT_TRUE(m_lang.GetMessage(3) == KString(_T("100%")));
  EXPECT_TRUE(m_lang.GetMessage(99) == KString());
  EXPECT_TRUE(m_lang.GetMessage(99, 1, 2) == KString());
  // Fewer arguments than conversions: the missing ones are empty.
  EXPECT_TRUE(m_lang.GetMessage(4, _T("one")) == KString(_T("one and ")));
  EXPECT_TRUE(m_lang.GetMessage(4) == KString(_T(" and ")));
}

TEST_F(LangManagerTest, WithoutAMessageBlockRecordsOutsideBlocksAreMessages) {
  // With no MessageStrings block the message block is -1, which stands for the records ahead of
  // the first BLOCK line. The 7 inside X must not be found.
  Use("7=loose\r\nBLOCK X\r\n7=in block\r\n");
  EXPECT_EQ(-1, m_lang.GetMessageBlock());
  EXPECT_TRUE(m_lang.GetMessage(7) == KString(_T("loose")));
}

TEST_F(LangManagerTest, KeyedLookupsUseTheCurrentBlockAndTheFirstLine) {
  Use("k=outside\r\nBLOCK A\r\nk=first\r\nk=second\r\nBLOCK B\r\nk=other\r\n");
  // Named blocks count from 1 in file order here, so A is 1 and B is 2.
  EXPECT_EQ(1, m_lang.SelectBlock(_T("A")));
  EXPECT_TRUE(m_lang.GetText(_T("k")) == KString(_T("first")));
  EXPECT_TRUE(m_lang.GetText(_T("K")) == KString());  // keys are case-sensitive
  EXPECT_TRUE(m_lang.FindKeyInNamedBlock(_T("B"), _T("k"))->m_strValue == KString(_T("other")));
  // Looking up a key in a named block also makes that block current, so the call for B moved it
  // from 1 to 2.
  EXPECT_EQ(2, m_lang.GetCurrentBlock());
  // Block names are case-sensitive too, and a failed selection leaves no block current instead of
  // keeping B.
  EXPECT_EQ(-1, m_lang.SelectBlock(_T("a")));
  EXPECT_TRUE(m_lang.FindKeyInNamedBlock(_T("missing"), _T("k")) == nullptr);
  // No block current: the records read outside any block answer.
  EXPECT_TRUE(m_lang.GetText(_T("k")) == KString(_T("outside")));
  // Values may be changed in place and are then what lookups give.
  m_lang.FindKeyInNamedBlock(_T("A"), _T("k"))->m_strValue = _T("changed");
  // The lookup that changed the value also selected A again, which is why the plain lookup finds
  // the changed text and not "outside".
  EXPECT_TRUE(m_lang.GetText(_T("k")) == KString(_T("changed")));
}

TEST_F(LangManagerTest, VersionTextIsTheLastWordOfTheAboutLine) {
  struct Row {
    const char* line;
    // A one-word line is its own last word. The third row has no record 1198, and the answer is
    // then three question marks, not an empty text.
    const char16_t* version;
  } rows[] = {{"1198=Version 4.2.1", u"4.2.1"}, {"1198=4.2", u"4.2"}, {"1199=other", u"???"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    // A new manager per row, so a version read for an earlier row cannot answer for the row
    // without one.
    CLangManager lang;
    m_folder.Write("v.lng", std::string("BLOCK AboutDlg\r\n") + row.line + "\r\n");
    ASSERT_TRUE(lang.Load(m_folder.Path("v.lng")));
    EXPECT_TRUE(lang.GetVersionText() == KString(row.version));
  }
}

TEST_F(LangManagerTest, ClearEmptiesEverything) {
  Use("BLOCK MessageStrings\r\n1=a\r\n");
  m_lang.Clear();
  EXPECT_EQ(0, m_lang.GetRecords().GetSize());
  EXPECT_EQ(0, m_lang.GetBlockNames().GetSize());
  EXPECT_EQ(-1, m_lang.GetMessageBlock());
  EXPECT_TRUE(m_lang.GetMessage(1) == KString());
}

TEST_F(LangManagerTest, MessagesFromManyThreadsAtOnce) {
  // Every thread formats its own number into the same message. If calls shared a buffer, one
  // thread would see another's number, and 8 times 2000 calls give that many chances to show.
  Use("BLOCK MessageStrings\r\n1=%d of %s\r\n");
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      KString expected;
      expected.Format(_T("%d of %s"), t, _T("eight"));
      for (int i = 0; i < 2000; ++i)
        if (m_lang.GetMessage(1, t, _T("eight")) != expected) ++wrong;
    });
  // Joining comes before the count is read, and before the locals the threads hold by reference go
  // away.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, wrong.load());
}

TEST(LangManagerKeyNameTest, NamesKeysWithTheirModifiers) {
  struct Row {
    int key;
    // A sum of bits: 1 is Shift, 2 is Ctrl, 4 is Alt. Names come out in the order Alt, Ctrl,
    // Shift, so 7 gives all three. A key without a name gives an empty text, even when modifiers
    // are set.
    int modifiers;
    const char16_t* name;
  } rows[] = {
      {0x70, 4, u"Alt + F1"},     {0xBF, 3, u"Ctrl + Shift + /"}, {0x2D, 2, u""},
      {'O', 2, u"Ctrl + O"},      {0x87, 0, u"F24"},              {145, 7, u"Alt + Ctrl + Shift + Scroll Lock"},
      {0xDC, 0, u"\\"},           {0xC0, 1, u"Shift + `"},        {'5', 0, u"5"},
      {0, 2, u""},
  };
  CLangManager lang;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_TRUE(lang.GetKeyName(row.key, row.modifiers) == KString(row.name));
  }
  // The low byte is the key and the bits above it the modifiers: 0x24F is 2 for Ctrl and 0x4F for
  // O. The separator is a backslash and a letter t, as written in a language file; the old hint
  // behind it is replaced.
  EXPECT_TRUE(lang.AppendAcceleratorText(_T("&Open...\\tCtrl+X"), 0x24F) == KString(_T("&Open...\\tCtrl + O")));
  // Key 0 means no shortcut, so the written hint goes together with its separator.
  EXPECT_TRUE(lang.AppendAcceleratorText(_T("&Open...\\tCtrl+X"), 0) == KString(_T("&Open...")));
}

// ---- Windows ----

KString WindowText(HWND hwnd) {
  WCHAR text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return KString(text);
}

class LangManagerWindowTest : public LangManagerTest {
 protected:
  void SetUp() override {
    ui::EnsureApplication();
    // A plain popup window stands in for a dialog; translation needs just a caption and children
    // with ids.
    m_dialog = CreateWindowExW(0, u"Static", u"resource caption", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(nullptr, m_dialog);
    // For a child window the menu parameter carries the control id, which GetDlgItem searches for
    // later.
    for (int id : {1, 2, 1001, 1002})
      CreateWindowExW(0, u"Button", u"resource", WS_CHILD, 0, 0, 50, 20, m_dialog,
                      reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  // Destroying the parent destroys its child buttons too.
  void TearDown() override { DestroyWindow(m_dialog); }
  HWND m_dialog = nullptr;
};

TEST_F(LangManagerWindowTest, DialogTakesDefaultsThenItsOwnBlock) {
  // Button 2 has a text in both blocks, so it shows the order: "Cancel" from the defaults, then
  // "Close" from the dialog's own block. Id 9999 has no control and is passed over without failing
  // the call.
  Use("BLOCK DefaultDialogTitles\r\n1=OK\r\n2=Cancel\r\n"
      "BLOCK MyDlg\r\nCAPTION=My dialog\r\n2=Close\r\n1001=First\r\n1001=Later line\r\nTT_1002=tip\r\n9999=none\r\n");
  ASSERT_TRUE(m_lang.TranslateDialog(m_dialog, _T("MyDlg"), nullptr));
  EXPECT_TRUE(WindowText(m_dialog) == KString(_T("My dialog")));
  EXPECT_TRUE(WindowText(GetDlgItem(m_dialog, 1)) == KString(_T("OK")));
  EXPECT_TRUE(WindowText(GetDlgItem(m_dialog, 2)) == KString(_T("Close")));
  EXPECT_TRUE(WindowText(GetDlgItem(m_dialog, 1001)) == KString(_T("First")));
  EXPECT_TRUE(WindowText(GetDlgItem(m_dialog, 1002)) == KString(_T("resource")));
}

TEST_F(LangManagerWindowTest, MissingDialogBlockStillAppliesDefaults) {
  Use("k=outside\r\nBLOCK DefaultDialogTitles\r\n1=OK\r\n");
  EXPECT_FALSE(m_lang.TranslateDialog(m_dialog, _T("NoSuchDlg"), nullptr));
  EXPECT_TRUE(WindowText(GetDlgItem(m_dialog, 1)) == KString(_T("OK")));
  EXPECT_TRUE(WindowText(m_dialog) == KString(_T("resource caption")));
  // Applying the defaults must not leave their block current, or the next lookup would miss the
  // record outside the blocks.
  EXPECT_EQ(-1, m_lang.GetCurrentBlock());
  EXPECT_TRUE(m_lang.GetText(_T("k")) == KString(_T("outside")));
}

KString ToolText(CToolTipCtrl& tip, HWND control) {
  WCHAR text[80] = {};
  TOOLINFOW info{};
  info.lpszText = text;
  return tip.GetToolInfo(info, CWnd::FromHandle(control)) ? KString(text) : KString(_T("<none>"));
}

TEST_F(LangManagerWindowTest, TooltipRecordsBecomeToolsOfExistingControls) {
  // Seven records give two tools: the repeated 1001 keeps its first line, and the last four name
  // no existing control or are not of the form TT_ plus number.
  Use("BLOCK MyDlg\r\nTT_1002=Second tip\r\nTT_1001=First tip\r\nTT_1001=Later line\r\n"
      "TT_4711=no such control\r\nTT_=no number\r\nTT_x=no number\r\nTT1=no prefix\r\n");
  CToolTipCtrl tip;
  ASSERT_TRUE(m_lang.TranslateDialog(m_dialog, _T("MyDlg"), &tip));
  ASSERT_NE(nullptr, tip.GetSafeHwnd()) << "created for the dialog";
  EXPECT_EQ(TTS_BALLOON | TTS_NOPREFIX, tip.GetStyle() & (TTS_BALLOON | TTS_NOPREFIX));
  EXPECT_EQ(300, tip.GetMaxTipWidth());
  EXPECT_EQ(10000, tip.GetDelayTime(TTDT_AUTOPOP));
  EXPECT_EQ(2, tip.GetToolCount());
  EXPECT_TRUE(ToolText(tip, GetDlgItem(m_dialog, 1001)) == KString(_T("First tip")));
  EXPECT_TRUE(ToolText(tip, GetDlgItem(m_dialog, 1002)) == KString(_T("Second tip")));
  EXPECT_TRUE(WindowText(GetDlgItem(m_dialog, 1002)) == KString(_T("resource"))) << "a tip is no control text";

  // Translating again (a page does at every activation) keeps the control
  // and its settings and adds no second tool per control.
  HWND first = tip.GetSafeHwnd();
  // A width other than the 300 set at creation, so that setting the control up a second time would
  // be noticed.
  tip.SetMaxTipWidth(100);
  ASSERT_TRUE(m_lang.TranslateDialog(m_dialog, _T("MyDlg"), &tip));
  EXPECT_EQ(first, tip.GetSafeHwnd());
  EXPECT_EQ(100, tip.GetMaxTipWidth());
  EXPECT_EQ(2, tip.GetToolCount());
}

TEST_F(LangManagerWindowTest, WithoutABlockNoTooltipControlIsMade) {
  // The tip record in the defaults block is there to show that it does not cause a control to be
  // made either.
  Use("BLOCK DefaultDialogTitles\r\nTT_1001=tip\r\n");
  CToolTipCtrl tip;
  EXPECT_FALSE(m_lang.TranslateDialog(m_dialog, _T("NoSuchDlg"), &tip));
  EXPECT_EQ(nullptr, tip.GetSafeHwnd());
}

TEST_F(LangManagerWindowTest, TranslatedTipShowsOverItsControl) {
  Use("BLOCK MyDlg\r\nTT_1002=Removes the &set\r\n");
  HWND control = GetDlgItem(m_dialog, 1002);
  // The button covers x 100 to 180 and y 50 to 80. The point 120,60 lies on it; 250,150 is off it
  // but still inside the 300 by 200 dialog.
  MoveWindow(control, 100, 50, 80, 30, TRUE);
  ShowWindow(control, SW_SHOW);
  ShowWindow(m_dialog, SW_SHOW);
  CToolTipCtrl tip;
  ASSERT_TRUE(m_lang.TranslateDialog(m_dialog, _T("MyDlg"), &tip));
  ui::test::MoveMouse(m_dialog, POINT{120, 60});
  // Fires the show timer by hand, so the test does not wait for the real delay.
  ui::test::FireTimer(tip, CToolTipCtrl::kShowTimerId);
  EXPECT_EQ(u"Removes the &set", ui::test::ShownToolTip()) << "no-prefix style keeps the ampersand";
  ui::test::MoveMouse(m_dialog, POINT{250, 150});
  EXPECT_EQ(u"", ui::test::ShownToolTip());
}

class LangManagerMenuTest : public LangManagerTest {
 protected:
  enum { ID_OPEN = 501, ID_SAVE = 502, ID_PRINT = 503, ID_HELP = 601 };
  void SetUp() override {
    ui::EnsureApplication();
    m_menu = CreateMenu();
    HMENU file = CreatePopupMenu();
    // The order in the popup differs from the order of the ids, so a translation that went by id
    // instead of position would put texts on the wrong items.
    AppendMenuW(file, MF_STRING, ID_SAVE, u"res save");
    AppendMenuW(file, MF_STRING | MF_GRAYED, ID_PRINT, u"res print");
    AppendMenuW(file, MF_STRING, ID_OPEN, u"res open");
    AppendMenuW(m_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"res file");
    AppendMenuW(m_menu, MF_STRING, ID_HELP, u"res help");
    // Keys are positions from zero: 0 is the first popup, 0_2 the third item in it, and _1 a
    // top-level item that is a plain command. Position 0_1 has no record, so that item keeps its
    // resource text.
    Use("BLOCK MainMenu\r\n0=&File\r\n0_0=&Save\r\n0_2=&Open...\\tCtrl+O\r\n_1=&Help\r\n");
  }
  // The file popup was attached to this menu and is destroyed with it.
  void TearDown() override { DestroyMenu(m_menu); }
  KString Item(HMENU menu, int position) {
    WCHAR text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
    return KString(text);
  }
  HMENU m_menu = nullptr;
};

TEST_F(LangManagerMenuTest, TranslateMenuDropsTheWrittenHints) {
  ASSERT_TRUE(m_lang.TranslateMenu(m_menu, _T("MainMenu"), 0));
  HMENU file = GetSubMenu(m_menu, 0);
  EXPECT_TRUE(Item(m_menu, 0) == KString(_T("&File")));
  EXPECT_TRUE(Item(file, 0) == KString(_T("&Save")));
  EXPECT_TRUE(Item(file, 1) == KString(_T("res print")));
  EXPECT_TRUE(Item(file, 2) == KString(_T("&Open...")));
  EXPECT_TRUE(Item(m_menu, 1) == KString(_T("&Help")));
  EXPECT_EQ(static_cast<UINT>(ID_OPEN), GetMenuItemID(file, 2));  // the item keeps its command
  EXPECT_TRUE(GetMenuState(file, 1, MF_BYPOSITION) & MF_GRAYED);
  EXPECT_FALSE(m_lang.TranslateMenu(m_menu, _T("NoMenu"), 0));
}

TEST_F(LangManagerMenuTest, AssignedKeysShowAndBuildTheAcceleratorTable) {
  ClassLinkList2<CLangManager::CKeyInfo> keys(1);
  keys.InsertAfter(new CLangManager::CKeyInfo(0x24F, ID_OPEN));    // Ctrl+O
  // 0x570 is 5 for Alt and Shift (4 + 1) and 0x70 for F1.
  keys.InsertAfter(new CLangManager::CKeyInfo(0x570, ID_SAVE));    // Alt+Shift+F1
  keys.InsertAfter(new CLangManager::CKeyInfo(0x270, ID_HELP));    // Ctrl+F1, also on a top-level item
  HACCEL table = nullptr;
  ASSERT_TRUE(m_lang.TranslateMenuWithAccelerators(m_menu, _T("MainMenu"), 0, &keys, &table));
  HMENU file = GetSubMenu(m_menu, 0);
  // In the menu the separator is a real tab, and the key's own name replaces the hint written in
  // the file.
  EXPECT_TRUE(Item(file, 2) == KString(u"&Open...\tCtrl + O"));
  EXPECT_TRUE(Item(file, 0) == KString(u"&Save\tAlt + Shift + F1"));
  EXPECT_TRUE(Item(m_menu, 1) == KString(u"&Help\tCtrl + F1"));
  ASSERT_NE(nullptr, table);
  ACCEL entries[8] = {};
  ASSERT_EQ(3, CopyAcceleratorTableW(table, entries, 8));
  bool sawOpen = false;
  // Entries past the three copied stay zero and match no command.
  for (const ACCEL& entry : entries)
    if (entry.cmd == ID_OPEN) {
      sawOpen = true;
      EXPECT_EQ(FVIRTKEY | FCONTROL, entry.fVirt);
      EXPECT_EQ('O', entry.key);
    }
  EXPECT_TRUE(sawOpen);
  // The table was handed to the caller, who has to destroy it.
  DestroyAcceleratorTable(table);
}

TEST_F(LangManagerMenuTest, ACommandShownTwiceNeverOverrunsTheTable) {
  HMENU file = GetSubMenu(m_menu, 0);
  // Lands at position 3 of the popup, hence the key 0_3 in the text loaded next.
  AppendMenuW(file, MF_STRING, ID_OPEN, u"res open again");
  Use("BLOCK MainMenu\r\n0_3=Open &again\r\n");
  ClassLinkList2<CLangManager::CKeyInfo> keys(1);
  keys.InsertAfter(new CLangManager::CKeyInfo(0x24F, ID_OPEN));
  HACCEL table = nullptr;
  ASSERT_TRUE(m_lang.TranslateMenuWithAccelerators(m_menu, _T("MainMenu"), 0, &keys, &table));
  ASSERT_NE(nullptr, table);
  // One assigned key gives two entries, one per item with its command, so the number of keys is no
  // bound for the table's size. With a null buffer the call just returns the count.
  EXPECT_EQ(2, CopyAcceleratorTableW(table, nullptr, 0));
  DestroyAcceleratorTable(table);
}

}  // namespace
