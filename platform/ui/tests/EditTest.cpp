// The multi-line edit: one that scrolls shows its bar from the start, so
// that a text longer than the box is plainly more than what shows. A line
// field that takes no typing looks it.

#include <gtest/gtest.h>

#include <memory>

#include <QPlainTextEdit>
#include <QScrollBar>

#include "ControlParent.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Core.h"
#include "platform/ui/CueBanner.h"
#include "platform/ui/WinApi.h"
#include "testing/ui/TestHelper.h"

namespace {

TEST(EditTest, AMultiLineBoxThatScrollsShowsItsBarAtOnce) {
  struct Row {
    const char* name;
    DWORD style;
    bool bar;
  } rows[] = {{"scrolls", WS_VSCROLL, true}, {"does not scroll", 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ControlParent parent;
    ASSERT_TRUE(parent.Make());
    CEdit edit;
    ASSERT_TRUE(edit.CWnd::Create(u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | row.style,
                                  CRect(0, 0, 200, 150), &parent, 40));
    edit.SetWindowText(u"one short line");
    ui::detail::WindowRecord* record = ui::detail::Lookup(edit.m_hWnd);
    ASSERT_NE(nullptr, record);
    auto* box = qobject_cast<QPlainTextEdit*>(record->widget.data());
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(row.bar, box->verticalScrollBar()->isVisible());
    parent.DestroyWindow();
  }
}

// A read-only line field has the dialog's face as its background, the
// white of a field that takes typing only while it takes it: made so, or
// switched either way later, on a light desktop and on a dark one.
TEST(EditTest, AReadOnlyFieldLooksReadOnly) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark desktop" : "light desktop");
    std::unique_ptr<ui::test::DarkDesktop> desktop;
    if (dark) desktop = std::make_unique<ui::test::DarkDesktop>();
    ControlParent parent;
    ASSERT_TRUE(parent.Make());
    CEdit edit;
    ASSERT_TRUE(edit.CWnd::Create(u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY,
                                  CRect(10, 10, 210, 34), &parent, 41));
    // The face is what the window behind the field shows beside it.
    const ui::test::Image behind = ui::test::Render(parent.m_hWnd);
    const COLORREF face = behind.Pixel(4, 4), field = GetSysColor(COLOR_WINDOW);
    ASSERT_NE(face, field);
    auto inside = [&] {
      const ui::test::Image picture = ui::test::Render(edit.m_hWnd);
      return picture.Pixel(picture.width / 2, picture.height / 2);
    };
    EXPECT_EQ(face, inside()) << "made read-only";
    edit.SendMessage(EM_SETREADONLY, FALSE, 0);
    EXPECT_EQ(field, inside()) << "made editable";
    edit.SendMessage(EM_SETREADONLY, TRUE, 0);
    EXPECT_EQ(face, inside()) << "read-only again";
    parent.DestroyWindow();
  }
}

// An empty field shows its cue, grey, without taking it for its text; a
// multi-line box has none.
TEST(EditTest, AnEmptyFieldShowsItsCueButHoldsNoText) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  CEdit edit;
  ASSERT_TRUE(edit.CWnd::Create(u"Edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 240, 24), &parent, 41));
  const ui::test::Image bare = ui::test::Render(edit);
  ASSERT_TRUE(ui::SetCueBanner(edit.m_hWnd, u"Not set: no limit"));
  EXPECT_EQ(ui::GetCueBanner(edit.m_hWnd), u"Not set: no limit");
  CString text;
  edit.GetWindowText(text);
  EXPECT_TRUE(text.IsEmpty());
  const ui::test::Image cued = ui::test::Render(edit);
  int changed = 0;
  for (size_t i = 0; i < bare.pixels.size() && i < cued.pixels.size(); ++i) changed += bare.pixels[i] != cued.pixels[i];
  EXPECT_GT(changed, 30) << "the cue is drawn";

  CEdit box;
  ASSERT_TRUE(box.CWnd::Create(u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 30, 240, 90), &parent, 42));
  EXPECT_FALSE(ui::SetCueBanner(box.m_hWnd, u"cue"));
  EXPECT_EQ(ui::GetCueBanner(box.m_hWnd), u"");
  parent.DestroyWindow();
}

}  // namespace
