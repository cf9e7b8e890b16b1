// The tooltip control: its list of tools, the tip shown while the mouse
// rests on a tool (watched or relayed), its delays, and the text it shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QRegion>

#include "platform/ui/Button.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/ToolTipCtrl.h"
#include "ControlParent.h"

namespace {

// Checks the tooltip control against a parent window with two buttons. A test registers tools,
// moves the mouse or relays messages, and ends the initial delay by firing the control's show
// timer by hand; the text then on screen is read back through the helper. The fixture's tip is a
// balloon that keeps "&" as written, and tests that need another style create a second control on
// the same parent. Since the mouse position outlasts a single step, tests move to an empty spot of
// the parent before they enter a tool afresh.
constexpr int kOk = 10, kCancel = 11;

class ToolTipCtrlTest : public testing::Test {
 protected:
  // The parent comes first because the buttons and the tip are created on it. The points used
  // later follow from these rectangles: (50, 25) lies on OK, (140, 25) on Cancel and (250, 150) on
  // neither.
  void SetUp() override {
    ASSERT_TRUE(parent.Make(300, 200));
    ASSERT_TRUE(ok.Create(u"Button", u"OK", WS_CHILD | WS_VISIBLE, CRect(10, 10, 90, 40), &parent, kOk));
    ASSERT_TRUE(cancel.Create(u"Button", u"Cancel", WS_CHILD | WS_VISIBLE, CRect(100, 10, 180, 40), &parent, kCancel));
    ASSERT_TRUE(tip.Create(&parent, TTS_NOPREFIX | TTS_BALLOON));
  }
  void TearDown() override {
    // Leaves nothing hovered for the next test.
    ui::test::MoveMouse(parent, POINT{250, 150});
    parent.DestroyWindow();
  }
  // Rests the mouse on a point of the parent and lets the initial delay end.
  void RestAt(POINT p) {
    ui::test::MoveMouse(parent, p);
    // The result is ignored on purpose: where no tip is due, such as with an inactive control,
    // there may be no timer to fire.
    ui::test::FireTimer(tip, CToolTipCtrl::kShowTimerId);
  }
  std::u16string TextOf(CWnd* wnd, UINT_PTR id = 0) {
    WCHAR buffer[80] = {};
    TOOLINFOW info{};
    info.lpszText = buffer;
    return tip.GetToolInfo(info, wnd, id) ? std::u16string(buffer) : u"<none>";
  }
  ControlParent parent;
  CButton ok, cancel;
  CToolTipCtrl tip;
};

TEST_F(ToolTipCtrlTest, ToolsAreAddedOncePerWindowUpdatedAndRemoved) {
  EXPECT_EQ(tip.GetToolCount(), 0);
  EXPECT_TRUE(tip.AddTool(&ok, u"Saves the set"));
  EXPECT_TRUE(tip.AddTool(&cancel, u"Closes"));
  EXPECT_EQ(tip.GetToolCount(), 2);

  WCHAR buffer[80] = {};
  TOOLINFOW info{};
  info.lpszText = buffer;
  ASSERT_TRUE(tip.GetToolInfo(info, &ok));
  // For such a tool uId carries the control's own handle, while hwnd names the parent that holds
  // it.
  EXPECT_EQ(info.uFlags & TTF_IDISHWND, TTF_IDISHWND) << "a whole window is known by its handle";
  EXPECT_EQ(info.hwnd, parent.m_hWnd);
  EXPECT_EQ(info.uId, reinterpret_cast<UINT_PTR>(ok.m_hWnd));

  // Adding a window again (as a page does at every activation) replaces it.
  EXPECT_TRUE(tip.AddTool(&ok, u"Stores the set"));
  EXPECT_EQ(tip.GetToolCount(), 2);
  EXPECT_EQ(TextOf(&ok), u"Stores the set");
  tip.UpdateTipText(u"Leaves", &cancel);
  EXPECT_EQ(TextOf(&cancel), u"Leaves");

  tip.DelTool(&ok);
  EXPECT_EQ(tip.GetToolCount(), 1);
  EXPECT_EQ(TextOf(&ok), u"<none>");
  tip.DelTool(&ok);  // not there: nothing happens
  EXPECT_EQ(tip.GetToolCount(), 1);
  EXPECT_FALSE(tip.AddTool(nullptr, u"x"));
}

// A tool's text comes back whole, however long; the tool information
// gives what fits the buffer of its old callers; an unknown tool has none.
TEST_F(ToolTipCtrlTest, ATextComesBackWholeThroughGetText) {
  const std::u16string longText = u"The backup of \"Documents\" could not be sent to backup.example.org:\n" +
                                  std::u16string(5000, u'x') + u" end";
  ASSERT_TRUE(tip.AddTool(&ok, longText.c_str()));
  ASSERT_TRUE(tip.AddTool(&cancel, u"Closes"));
  const struct {
    CButton* control;
    std::u16string whole;
  } rows[] = {{&ok, longText}, {&cancel, u"Closes"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.whole.size());
    CString text;
    tip.GetText(text, row.control);
    EXPECT_EQ(text.str(), row.whole);
    // The buffer of 80 has room for 79 characters and the terminating zero, so the long text is
    // cut there while "Closes" stays whole.
    EXPECT_EQ(TextOf(row.control), row.whole.substr(0, 79));
  }
  tip.DelTool(&ok);
  // Filled beforehand to prove that GetText empties the string for an unknown tool instead of
  // leaving it untouched.
  CString gone = u"stale";
  tip.GetText(gone, &ok);
  EXPECT_EQ(gone.str(), u"");
}

TEST_F(ToolTipCtrlTest, TipShowsAfterTheInitialDelayOverItsControlOnly) {
  tip.Activate(TRUE);
  tip.AddTool(&ok, u"Saves the set");
  tip.AddTool(&cancel, u"Closes");

  ui::test::MoveMouse(parent, POINT{50, 25});
  EXPECT_EQ(ui::test::ShownToolTip(), u"") << "nothing before the delay ends";
  // A null record only asks whether a tip is up; the same call with a record also fills in which
  // tool it belongs to.
  EXPECT_FALSE(tip.GetCurrentTool(nullptr));
  ui::test::FireTimer(tip, CToolTipCtrl::kShowTimerId);
  EXPECT_EQ(ui::test::ShownToolTip(), u"Saves the set");
  TOOLINFOW current{};
  ASSERT_TRUE(tip.GetCurrentTool(&current));
  EXPECT_EQ(current.uId, reinterpret_cast<UINT_PTR>(ok.m_hWnd));

  // The next control's tip follows after its own delay.
  RestAt(POINT{140, 25});
  EXPECT_EQ(ui::test::ShownToolTip(), u"Closes");

  // Off every tool: the tip goes at once.
  ui::test::MoveMouse(parent, POINT{250, 150});
  EXPECT_EQ(ui::test::ShownToolTip(), u"");
  EXPECT_FALSE(tip.GetCurrentTool(nullptr));
}

TEST_F(ToolTipCtrlTest, ClickOrTheAutomaticDelayHidesTheTip) {
  tip.AddTool(&ok, u"Saves the set");
  RestAt(POINT{50, 25});
  ASSERT_EQ(ui::test::ShownToolTip(), u"Saves the set");
  EXPECT_TRUE(ui::test::FireTimer(tip, CToolTipCtrl::kPopTimerId));
  EXPECT_EQ(ui::test::ShownToolTip(), u"");

  // The pointer leaves the button first, so the second half starts with a new entry and a new
  // delay.
  ui::test::MoveMouse(parent, POINT{250, 150});
  RestAt(POINT{50, 25});
  ASSERT_EQ(ui::test::ShownToolTip(), u"Saves the set");
  ui::test::ClickAt(parent, POINT{50, 25});
  EXPECT_EQ(ui::test::ShownToolTip(), u"");
}

// A dialog opened over the tip's window (from a menu, say) is what the user
// works in: a tip shown or waiting for its delay goes, and none comes up
// over the dialog until it closes.
TEST_F(ToolTipCtrlTest, AModalWindowOverTheToolEndsItsTipAndShowsNone) {
  tip.AddTool(&ok, u"Saves the set");
  for (bool shownBefore : {true, false}) {
    SCOPED_TRACE(shownBefore ? "tip shown when the dialog opens" : "tip waiting for its delay");
    ui::test::MoveMouse(parent, POINT{250, 150});
    ui::test::MoveMouse(parent, POINT{50, 25});
    // In the second round this step is skipped, so the dialog opens while the delay is still
    // running.
    if (shownBefore) {
      ui::test::FireTimer(tip, CToolTipCtrl::kShowTimerId);
      ASSERT_EQ(ui::test::ShownToolTip(), u"Saves the set");
    }
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    // Lets Qt act on the opened dialog before the timer is fired beneath it.
    QApplication::processEvents();
    // Fired in both rounds: a tip that was waiting must not come up now, and one that was shown
    // must not come back.
    ui::test::FireTimer(tip, CToolTipCtrl::kShowTimerId);
    EXPECT_EQ(ui::test::ShownToolTip(), u"");
    dialog.hide();
    QApplication::processEvents();
    // Two pixels from the earlier point, so the pointer really moves, yet it is still on the
    // button.
    RestAt(POINT{52, 25});
    EXPECT_EQ(ui::test::ShownToolTip(), u"Saves the set") << "the tips come back once the dialog is closed";
  }
}

TEST_F(ToolTipCtrlTest, RelayedMovesShowAreaToolsAndButtonsEndThem) {
  // An area of the parent, watched by nobody: only relayed messages reach it.
  CRect area(200, 100, 280, 180);
  // The rectangle is in the parent's client coordinates, and 7 is the id by which the tool is
  // reported later.
  ASSERT_TRUE(tip.AddTool(&parent, u"Drop files here", &area, 7));
  MSG move{parent.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(240, 140), 0, {}};
  tip.RelayEvent(&move);
  // A true result proves that the relayed move alone started the delay.
  EXPECT_TRUE(ui::test::FireTimer(tip, CToolTipCtrl::kShowTimerId));
  EXPECT_EQ(ui::test::ShownToolTip(), u"Drop files here");
  TOOLINFOW current{};
  ASSERT_TRUE(tip.GetCurrentTool(&current));
  EXPECT_EQ(current.uId, 7u);

  MSG press{parent.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(240, 140), 0, {}};
  // Takes the message route instead of RelayEvent; lParam carries the address of the relayed
  // message.
  tip.SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&press));
  EXPECT_EQ(ui::test::ShownToolTip(), u"");

  tip.RelayEvent(&move);
  ui::test::FireTimer(tip, CToolTipCtrl::kShowTimerId);
  ASSERT_EQ(ui::test::ShownToolTip(), u"Drop files here");
  // Left of the area, whose x range starts at 200, but still a message of the same window, so the
  // position alone has to end the tip.
  MSG outside{parent.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 150), 0, {}};
  tip.RelayEvent(&outside);
  EXPECT_EQ(ui::test::ShownToolTip(), u"");
  EXPECT_FALSE(ui::test::FireTimer(tip, CToolTipCtrl::kShowTimerId)) << "no tip waits";
}

TEST_F(ToolTipCtrlTest, SubclassedToolsAreWatchedWithoutRelaying) {
  // As a wizard page adds its sheet button: a raw record with the flags.
  TOOLINFOW button{};
  button.cbSize = sizeof button;
  // TTF_SUBCLASS has the control watch the window by itself, so no message is relayed in this
  // test. TTF_IDISHWND says that uId is a window handle.
  button.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  button.hwnd = parent.m_hWnd;
  button.uId = reinterpret_cast<UINT_PTR>(cancel.m_hWnd);
  button.lpszText = const_cast<LPWSTR>(u"Adds a network folder");
  ASSERT_TRUE(tip.SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&button)));
  TOOLINFOW area{};
  area.cbSize = sizeof area;
  // Without TTF_IDISHWND the uId is a plain number and the rectangle says where the tool lies.
  area.uFlags = TTF_SUBCLASS;
  area.hwnd = parent.m_hWnd;
  area.uId = 3;
  area.rect = CRect(200, 100, 280, 180);
  area.lpszText = const_cast<LPWSTR>(u"Drop files here");
  ASSERT_TRUE(tip.SendMessage(TTM_ADDTOOL, 0, reinterpret_cast<LPARAM>(&area)));

  RestAt(POINT{140, 25});
  EXPECT_EQ(ui::test::ShownToolTip(), u"Adds a network folder");
  RestAt(POINT{240, 140});
  EXPECT_EQ(ui::test::ShownToolTip(), u"Drop files here");
  ui::test::MoveMouse(parent, POINT{150, 150});
  EXPECT_EQ(ui::test::ShownToolTip(), u"") << "off the area, still on its window";
}

TEST_F(ToolTipCtrlTest, InactiveControlShowsNothing) {
  tip.AddTool(&ok, u"Saves the set");
  RestAt(POINT{50, 25});
  ASSERT_EQ(ui::test::ShownToolTip(), u"Saves the set");
  // Turning the control off hides the tip at once but keeps the list: after it is turned on again
  // below, the same text shows without another AddTool.
  tip.Activate(FALSE);
  EXPECT_EQ(ui::test::ShownToolTip(), u"");
  ui::test::MoveMouse(parent, POINT{250, 150});
  RestAt(POINT{50, 25});
  EXPECT_EQ(ui::test::ShownToolTip(), u"");
  tip.Activate(TRUE);
  ui::test::MoveMouse(parent, POINT{250, 150});
  RestAt(POINT{50, 25});
  EXPECT_EQ(ui::test::ShownToolTip(), u"Saves the set");
}

TEST_F(ToolTipCtrlTest, ToolWithoutTextOrWithADeadWindowShowsNothing) {
  tip.AddTool(&ok);  // text asked for later: this layer has none to show
  RestAt(POINT{50, 25});
  EXPECT_EQ(ui::test::ShownToolTip(), u"");
  tip.AddTool(&cancel, u"Closes");
  // Only moves and does not fire the timer, so the button is destroyed while its tip is still
  // waiting.
  ui::test::MoveMouse(parent, POINT{140, 25});
  cancel.DestroyWindow();
  ui::test::FireTimer(tip, CToolTipCtrl::kShowTimerId);
  EXPECT_EQ(ui::test::ShownToolTip(), u"");
  EXPECT_EQ(tip.GetToolCount(), 2) << "tools stay until removed";
}

TEST_F(ToolTipCtrlTest, TextLosesPrefixesUnlessAskedAndWrapsAtTheMaximumWidth) {
  // Created without TTS_NOPREFIX, so it treats "&" as a key mark, unlike the fixture's tip.
  CToolTipCtrl prefixed;
  ASSERT_TRUE(prefixed.Create(&parent, 0));
  struct Row {
    CToolTipCtrl* control;
    const char16_t* text;
    const char16_t* shown;
  };
  // A single "&" is dropped, "&&" leaves one, and a trailing one vanishes; under TTS_NOPREFIX the
  // text stays as written. The prefixed rows come first, while the fixture's tip has no tool yet
  // and cannot show a text of its own.
  const Row rows[] = {
      {&prefixed, u"&Save && close", u"Save & close"},
      {&prefixed, u"Trailing &", u"Trailing "},
      {&tip, u"&Save && close", u"&Save && close"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text, r.text + std::char_traits<char16_t>::length(r.text)));
    ui::test::MoveMouse(parent, POINT{250, 150});
    r.control->AddTool(&ok, r.text);
    RestAt(POINT{50, 25});
    // RestAt fires only the timer of the fixture's tip, so the row's own control needs this call.
    ui::test::FireTimer(*r.control, CToolTipCtrl::kShowTimerId);
    EXPECT_EQ(ui::test::ShownToolTip(), r.shown);
    // Takes the tip down so that the next row cannot read this one's text.
    r.control->Pop();
  }

  EXPECT_EQ(tip.GetMaxTipWidth(), -1) << "no limit until set";
  const std::u16string longText = u"Copies every file of the set to the chosen folder before the run starts";
  tip.AddTool(&ok, longText.c_str());
  ui::test::MoveMouse(parent, POINT{250, 150});
  RestAt(POINT{50, 25});
  EXPECT_EQ(ui::test::ShownToolTip(), longText) << "one line without a maximum width";
  tip.Pop();
  // Returns the width that was set before, here -1 for no limit.
  EXPECT_EQ(tip.SetMaxTipWidth(120), -1);
  ui::test::MoveMouse(parent, POINT{250, 150});
  RestAt(POINT{50, 25});
  std::u16string shown = ui::test::ShownToolTip();
  EXPECT_NE(shown.find(u'\n'), std::u16string::npos) << "wrapped";
  // Each break stands in place of one blank, so turning breaks back into blanks must give the
  // original text.
  for (char16_t& c : shown)
    if (c == u'\n') c = u' ';
  EXPECT_EQ(shown, longText) << "only blanks become line breaks";
}

TEST_F(ToolTipCtrlTest, DelaysDefaultToTheDoubleClickTimeAndCanBeSet) {
  struct Row {
    DWORD which;
    int expected;
  };
  const int base = static_cast<int>(GetDoubleClickTime());
  // The defaults hang on the double-click time: with 500 ms they would be 500, 5000 and 100.
  for (const Row& r : {Row{TTDT_INITIAL, base}, Row{TTDT_AUTOPOP, base * 10}, Row{TTDT_RESHOW, base / 5}}) {
    SCOPED_TRACE(r.which);
    EXPECT_EQ(tip.GetDelayTime(r.which), r.expected);
  }
  tip.SetDelayTime(TTDT_AUTOPOP, 10000);
  EXPECT_EQ(tip.GetDelayTime(TTDT_AUTOPOP), 10000);
  EXPECT_EQ(tip.GetDelayTime(TTDT_INITIAL), base) << "the others stay";
  // Without a kind, the call sets the initial delay and derives the others from it: 200 * 10 =
  // 2000 and 200 / 5 = 40. The 10000 set above is replaced as well.
  tip.SetDelayTime(200);
  EXPECT_EQ(tip.GetDelayTime(TTDT_INITIAL), 200);
  EXPECT_EQ(tip.GetDelayTime(TTDT_AUTOPOP), 2000);
  EXPECT_EQ(tip.GetDelayTime(TTDT_RESHOW), 40);
  tip.SetDelayTime(TTDT_AUTOPOP, -1);
  EXPECT_EQ(tip.GetDelayTime(TTDT_AUTOPOP), 2000) << "back to the one derived from the initial delay";
}

TEST_F(ToolTipCtrlTest, ClosingTheOwnerEndsTheControlAndItsTip) {
  tip.AddTool(&ok, u"Saves the set");
  RestAt(POINT{50, 25});
  ASSERT_EQ(ui::test::ShownToolTip(), u"Saves the set");
  // Kept before the parent goes, to ask afterwards whether that very window still exists.
  HWND handle = tip.m_hWnd;
  EXPECT_FALSE(tip.GetStyle() & WS_CHILD) << "a popup owned by the window";
  parent.DestroyWindow();
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(ui::test::ShownToolTip(), u"");
}

// A balloon tip takes the balloon's shape: a box below a stem whose point
// lies under the mouse pointer; a plain tip stays a rectangle.
TEST_F(ToolTipCtrlTest, BalloonTipsAreShapedWithAStem) {
  CToolTipCtrl plain;
  ASSERT_TRUE(plain.Create(&parent, TTS_NOPREFIX));
  for (CToolTipCtrl* control : {&tip, &plain}) {
    const bool balloon = control == &tip;
    SCOPED_TRACE(balloon ? "balloon" : "plain");
    control->Activate(TRUE);
    control->AddTool(&ok, u"Saves the set");
    ui::test::MoveMouse(parent, POINT{50, 25});
    ui::test::FireTimer(*control, CToolTipCtrl::kShowTimerId);
    ASSERT_EQ(ui::test::ShownToolTip(), u"Saves the set");
    QLabel* shown = nullptr;
    // The tip's label is a top-level widget found by its object name; the check for visibility
    // passes over labels that are hidden.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "ovtooltip" && w->isVisible()) shown = qobject_cast<QLabel*>(w);
    ASSERT_NE(shown, nullptr);
    const QRegion shape = shown->mask();
    // Qt gives an empty region for a widget without a mask, which here means the plain rectangle.
    EXPECT_EQ(shape.isEmpty(), !balloon);
    if (balloon) {
      EXPECT_FALSE(shape.contains(QPoint(1, 1))) << "the corner above the box is cut away";
      EXPECT_TRUE(shape.contains(QPoint(16, 4))) << "the stem";
      EXPECT_TRUE(shape.contains(QPoint(shown->width() / 2, shown->height() / 2))) << "the box";
      EXPECT_FALSE(shape.contains(QPoint(0, shown->height() - 1))) << "a rounded corner";
    }
    ui::test::MoveMouse(parent, POINT{250, 150});
    // Both controls use the same button, so the tool is removed before the other control has its
    // turn.
    control->DelTool(&ok);
  }
  // This control is local to the test, so it is ended here and not left to the parent's
  // destruction in TearDown.
  plain.DestroyWindow();
}

}  // namespace
