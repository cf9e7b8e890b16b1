// Menus by command id and position, popup menus answered through the test
// hook, menu commands of a window, and accelerator tables built at run time.

#include <gtest/gtest.h>

#include "platform/ui/Menu.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/Wnd.h"
#include "platform/ui/tests/resources/layer_sample.h"

namespace {

// Builds menus and accelerator tables in code or loads them from resources, then checks which
// command ids come out of them. CommandWnd is the common receiver: menu choices and translated
// keys end in its OnCommand, which records the id. No user is needed, as a hook answers popup
// menus and the test helpers press keys and pick items. The hook is global state, so the test that
// sets it also clears it.
constexpr UINT kOpen = 100, kSave = 101, kPrint = 102, kExit = 103;

class CommandWnd : public CWnd {
 public:
  std::vector<UINT> commands;
  // While null, PreTranslateMessage translates nothing and each message takes its normal way.
  HACCEL accel = nullptr;
  BOOL OnCommand(WPARAM w, LPARAM) override {
    // The id is in the low word; the high word, which tells an accelerator from a menu, is
    // dropped.
    commands.push_back(LOWORD(w));
    return TRUE;
  }
  // TRUE means the key became a command and must not be dispatched as a key as well.
  BOOL PreTranslateMessage(MSG* msg) override { return accel && TranslateAccelerator(m_hWnd, accel, msg); }
  // The application must exist before a window class is registered and a window made.
  BOOL Make() {
    ui::EnsureApplication();
    return CreateEx(0, AfxRegisterWndClass(0), u"menus", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 100), nullptr, 0);
  }
};

// File: Open, Save, ---, Print (popup: Exit)
CMenu* MakeMenu(CMenu& menu, CMenu& sub) {
  menu.CreatePopupMenu();
  sub.CreatePopupMenu();
  menu.AppendMenu(MF_STRING, kOpen, u"&Open");
  menu.AppendMenu(MF_STRING, kSave, u"&Save");
  menu.AppendMenu(MF_SEPARATOR);
  sub.AppendMenu(MF_STRING, kExit, u"E&xit");
  // A popup item carries the submenu's handle in place of an id. Detach hands that handle to the
  // parent menu, which destroys it with itself; otherwise the destructor of "sub" would destroy it
  // too.
  menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), u"&More");
  return &menu;
}

TEST(MenuTest, ItemsByIdAndByPosition) {
  CMenu menu, sub;
  MakeMenu(menu, sub);
  // The separator and the popup count as items: Open 0, Save 1, separator 2, More 3.
  EXPECT_EQ(menu.GetMenuItemCount(), 4u);
  EXPECT_EQ(menu.GetMenuItemID(0), kOpen);
  EXPECT_EQ(menu.GetMenuItemID(3), static_cast<UINT>(-1)) << "a popup has no command";
  EXPECT_EQ(menu.GetMenuItemID(9), static_cast<UINT>(-1));
  ASSERT_NE(menu.GetSubMenu(3), nullptr);
  EXPECT_EQ(menu.GetSubMenu(3)->GetMenuItemID(0), kExit);

  CString text;
  menu.GetMenuString(kSave, text, MF_BYCOMMAND);
  EXPECT_EQ(text, u"&Save");
  menu.GetMenuString(0, text, MF_BYPOSITION);
  EXPECT_EQ(text, u"&Open");

  menu.CheckMenuItem(kSave, MF_BYCOMMAND | MF_CHECKED);
  // Position 1 is Save, the item just checked by id. Both flags must show below, so greying may
  // not clear the check mark.
  menu.EnableMenuItem(1, MF_BYPOSITION | MF_GRAYED);
  UINT state = menu.GetMenuState(kSave, MF_BYCOMMAND);
  EXPECT_TRUE(state & MF_CHECKED);
  EXPECT_TRUE(state & MF_GRAYED);
  EXPECT_TRUE(menu.GetMenuState(2, MF_BYPOSITION) & MF_SEPARATOR);
  // By command, popups are searched too.
  EXPECT_TRUE(menu.EnableMenuItem(kExit, MF_BYCOMMAND | MF_GRAYED) != static_cast<UINT>(-1));
  EXPECT_TRUE(menu.GetSubMenu(3)->GetMenuState(kExit, MF_BYCOMMAND) & MF_GRAYED);

  // Inserts before position 1, so Save moves from 1 to 2.
  menu.InsertMenu(1, MF_BYPOSITION | MF_STRING, kPrint, u"&Print");
  EXPECT_EQ(menu.GetMenuItemID(1), kPrint);
  EXPECT_EQ(menu.GetMenuItemID(2), kSave);
  menu.DeleteMenu(kPrint, MF_BYCOMMAND);
  EXPECT_EQ(menu.GetMenuItemCount(), 4u);
}

TEST(MenuTest, MenuIsLoadedFromTheResources) {
  CMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_LAYER_MENU));
  CMenu* file = menu.GetSubMenu(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->GetMenuItemID(0), static_cast<UINT>(ID_SAMPLE_OPEN));
  EXPECT_TRUE(file->GetMenuState(ID_SAMPLE_SAVE, MF_BYCOMMAND) & MF_GRAYED);
}

TEST(MenuTest, PopupMenuReturnsOrSendsTheChosenCommand) {
  CommandWnd w;
  ASSERT_TRUE(w.Make());
  CMenu menu, sub;
  MakeMenu(menu, sub);
  HMENU shown = nullptr;
  // Plays the user's part: it notes which menu was shown and returns the id chosen. It holds
  // references to locals, so it has to be removed before the test ends.
  ui::SetPopupMenuHook([&](HMENU m) {
    shown = m;
    return kExit;
  });
  EXPECT_EQ(static_cast<UINT>(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &w)), kExit);
  EXPECT_EQ(shown, menu.m_hMenu);
  EXPECT_TRUE(w.commands.empty()) << "TPM_RETURNCMD returns the command instead of sending it";

  EXPECT_TRUE(menu.TrackPopupMenu(0, 0, 0, &w));
  // Runs pending messages, so that a posted command has arrived before the check.
  ui::test::Flush();
  ASSERT_EQ(w.commands.size(), 1u);
  EXPECT_EQ(w.commands[0], kExit);

  // An id of 0 stands for closing the menu without a choice.
  ui::SetPopupMenuHook([](HMENU) { return 0u; });
  EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, 0, 0, &w), 0) << "dismissed";
  ui::SetPopupMenuHook(nullptr);
  w.DestroyWindow();
}

TEST(MenuTest, PickMenuCommandSendsOnlyEnabledCommandsOfTheWindowMenu) {
  CommandWnd w;
  ASSERT_TRUE(w.Make());
  CMenu bar;
  ASSERT_TRUE(bar.LoadMenu(IDR_LAYER_MENU));
  ASSERT_TRUE(w.SetMenu(&bar));
  // Without this the destructor of "bar" would destroy a menu the window still uses.
  bar.Detach();  // the window owns it now
  EXPECT_TRUE(ui::test::PickMenuCommand(w, ID_SAMPLE_OPEN));
  EXPECT_FALSE(ui::test::PickMenuCommand(w, ID_SAMPLE_SAVE)) << "greyed";
  EXPECT_FALSE(ui::test::PickMenuCommand(w, 4242)) << "not in the menu";
  // One entry after three picks: the refused ones sent nothing.
  EXPECT_EQ(w.commands, std::vector<UINT>{ID_SAMPLE_OPEN});
  w.DestroyWindow();
}

TEST(MenuTest, AcceleratorTableBuiltAtRunTimeTranslatesKeys) {
  // With FVIRTKEY an entry matches a key code and its modifiers; without it, the character of a
  // WM_CHAR.
  const ACCEL entries[] = {{FVIRTKEY, VK_F5, static_cast<WORD>(kSave)},
                           {FVIRTKEY | FCONTROL, 'O', static_cast<WORD>(kOpen)},
                           {0, 'x', static_cast<WORD>(kExit)}};
  HACCEL table = CreateAcceleratorTable(const_cast<ACCEL*>(entries), 3);
  ASSERT_NE(table, nullptr);
  ACCEL copy[3]{};
  // With no buffer the call only returns the number of entries.
  EXPECT_EQ(CopyAcceleratorTable(table, nullptr, 0), 3);
  EXPECT_EQ(CopyAcceleratorTable(table, copy, 3), 3);
  EXPECT_EQ(copy[1].key, 'O');
  EXPECT_EQ(copy[1].cmd, kOpen);

  CommandWnd w;
  ASSERT_TRUE(w.Make());
  w.accel = table;
  w.ShowWindow(SW_SHOW);
  w.SetFocus();
  struct Row {
    UINT vk;
    bool ctrl;
    std::vector<UINT> expected;
  };
  // The last two rows must send nothing: O without Ctrl misses the modifier, and F6 has no entry.
  const Row rows[] = {{VK_F5, false, {kSave}}, {'O', true, {kOpen}}, {'O', false, {}}, {VK_F6, false, {}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.vk << (r.ctrl ? " ctrl" : ""));
    w.commands.clear();
    ui::test::PressKey(w, r.vk, r.ctrl);
    EXPECT_EQ(w.commands, r.expected);
  }

  // Character accelerators match WM_CHAR.
  MSG msg{w, WM_CHAR, 'x', 0, 0, {}};
  w.commands.clear();
  // Called directly, past PreTranslateMessage; the command has reached OnCommand by the time it
  // returns.
  EXPECT_EQ(TranslateAccelerator(w, table, &msg), 1);
  EXPECT_EQ(w.commands, std::vector<UINT>{kExit});

  // Cleared first, so the window cannot translate with a table that is gone.
  w.accel = nullptr;
  EXPECT_TRUE(DestroyAcceleratorTable(table));
  MSG key{w, WM_KEYDOWN, VK_F5, 0, 0, {}};
  EXPECT_EQ(TranslateAccelerator(w, table, &key), 0) << "a destroyed table translates nothing";
  w.DestroyWindow();
}

TEST(MenuTest, AcceleratorsAreLoadedFromTheResources) {
  HACCEL table = LoadAccelerators(nullptr, MAKEINTRESOURCE(IDR_LAYER_ACCEL));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(CopyAcceleratorTable(table, nullptr, 0), 2);
  DestroyAcceleratorTable(table);
  // An id without a resource gives null, not an empty table.
  EXPECT_EQ(LoadAccelerators(nullptr, MAKEINTRESOURCE(4711)), nullptr);
}

}  // namespace
