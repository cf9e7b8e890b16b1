// The list box: a list that does not scroll sideways breaks a long line
// into as many rows as it needs, within its width; one that scrolls keeps
// every item on one line.

#include <gtest/gtest.h>

#include "ControlParent.h"
#include "platform/ui/ListBox.h"

namespace {

TEST(ListBoxTest, ALongLineWrapsUnlessTheListScrollsSideways) {
  const char16_t* longLine =
      u"The boot files of the recovery medium could not be made: the kernel /boot/vmlinuz-6.1.0-28-amd64 "
      u"cannot be read, so no medium was written.";
  struct Row {
    const char* name;
    DWORD style;
    bool wraps;
  } rows[] = {
      {"no sideways scrolling", WS_VSCROLL, true},
      {"sideways scrolling", WS_VSCROLL | WS_HSCROLL, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ControlParent parent;
    ASSERT_TRUE(parent.Make());
    CListBox list;
    ASSERT_TRUE(list.CWnd::Create(u"ListBox", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | row.style,
                                  CRect(0, 0, 220, 150), &parent, 40));
    list.AddString(u"Short");
    list.AddString(longLine);
    CRect client, shortRow, longRow;
    list.GetClientRect(&client);
    ASSERT_NE(LB_ERR, list.SendMessage(LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&shortRow)));
    ASSERT_NE(LB_ERR, list.SendMessage(LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&longRow)));
    EXPECT_EQ(longRow.Height() >= 2 * shortRow.Height(), row.wraps) << longRow.Height() << " " << shortRow.Height();
    if (row.wraps) EXPECT_LE(longRow.right, client.right);
    // The text is the item's, whole, however it is shown.
    CString text;
    list.GetText(1, text);
    EXPECT_EQ(std::u16string(longLine), text.GetString());
    EXPECT_EQ(LB_ERR, list.SendMessage(LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&longRow)));
    parent.DestroyWindow();
  }
}

}  // namespace
