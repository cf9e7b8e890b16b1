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

// A selection in a multi-line box counts each line break as its two
// characters, as the box's text does, and EM_SCROLLCARET brings the caret
// into view: a log that puts its caret after its newest line shows that line.
TEST(EditTest, AMultiLineBoxSelectsByItsTextsOffsetsAndScrollsToItsCaret) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  CEdit edit;
  ASSERT_TRUE(edit.CWnd::Create(u"Edit", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL | ES_READONLY,
                                CRect(0, 0, 200, 100), &parent, 40));
  std::u16string text;
  for (int i = 0; i < 60; ++i) text += (i ? u"\r\n" : u"") + std::u16string(u"line ") + char16_t(u'A' + i % 26);
  edit.SetWindowText(text.c_str());
  ui::detail::WindowRecord* record = ui::detail::Lookup(edit.m_hWnd);
  ASSERT_NE(nullptr, record);
  auto* box = qobject_cast<QPlainTextEdit*>(record->widget.data());
  ASSERT_NE(nullptr, box);
  ui::test::Flush();
  QScrollBar* bar = box->verticalScrollBar();
  // The third line, after two breaks of two characters each.
  const int third = static_cast<int>(text.find(u"line C"));
  edit.SendMessage(EM_SETSEL, third, third + 6);
  EXPECT_EQ(box->textCursor().selectedText().toStdU16String(), u"line C");
  const int lastLine = box->document()->characterCount() - 1;
  const struct {
    const char* name;
    int caret;
    int inBox;  // where the caret is in the box's own text
  } rows[] = {{"after the newest line", static_cast<int>(text.size()), lastLine}, {"at the start", 0, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    edit.SendMessage(EM_SETSEL, row.caret, row.caret);
    edit.SendMessage(EM_SCROLLCARET);
    ui::test::Flush();
    EXPECT_EQ(box->textCursor().position(), row.inBox);
    EXPECT_TRUE(box->viewport()->rect().contains(box->cursorRect())) << "the caret is out of view";
    EXPECT_EQ(bar->value() > 0, row.inBox > 0) << bar->value() << " of " << bar->maximum();
  }
  parent.DestroyWindow();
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
