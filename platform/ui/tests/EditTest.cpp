// The multi-line edit: one that scrolls shows its bar from the start, so
// that a text longer than the box is plainly more than what shows.

#include <gtest/gtest.h>

#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "ControlParent.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Core.h"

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

// A one-line field the user cannot change looks it: the dialog's face
// behind its text, as long as it stays read-only and whatever palette the
// looks set meanwhile.
TEST(EditTest, AReadOnlyFieldShowsTheFaceBehindItsText) {
  ControlParent parent;
  ASSERT_TRUE(parent.Make());
  CEdit edit;
  ASSERT_TRUE(edit.CWnd::Create(u"Edit", u"/home/anna", WS_CHILD | WS_VISIBLE | ES_READONLY, CRect(0, 0, 200, 20),
                                &parent, 40));
  ui::detail::WindowRecord* record = ui::detail::Lookup(edit.m_hWnd);
  ASSERT_NE(nullptr, record);
  QWidget* field = record->widget.data();
  ASSERT_NE(nullptr, field);
  QWidget* dialog = field->parentWidget();
  ASSERT_NE(nullptr, dialog);
  auto base = [&] { return field->palette().color(QPalette::Base); };
  EXPECT_EQ(dialog->palette().color(QPalette::Window), base());
  EXPECT_NE(dialog->palette().color(QPalette::Base), base());

  QPalette other = dialog->palette();
  other.setColor(QPalette::Window, QColor(40, 50, 60));
  other.setColor(QPalette::Base, QColor(250, 250, 240));
  dialog->setPalette(other);
  EXPECT_EQ(QColor(40, 50, 60), base());

  edit.SetReadOnly(FALSE);
  EXPECT_EQ(QColor(250, 250, 240), base());
  edit.SetReadOnly(TRUE);
  EXPECT_EQ(QColor(40, 50, 60), base());
  parent.DestroyWindow();
}

}  // namespace
