// The multi-line edit: one that scrolls shows its bar from the start, so
// that a text longer than the box is plainly more than what shows.

#include <gtest/gtest.h>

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

}  // namespace
