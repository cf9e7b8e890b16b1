// Every dialog template of the programs, as a user sees it laid out: no
// control leaves its dialog, no two buttons lie over each other, no
// button lies across the edge of a frame (it is in the frame or beside
// it), and the first row inside a titled frame starts below the title's
// line. Checked in dialog units, which every font scales alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/Resources.h"
#include "platform/ui/WinUser.h"
#include "platform/win32/CodePage.h"

namespace {

struct Box {
  int left, top, right, bottom;
  bool Overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
  bool Inside(const Box& o) const { return left >= o.left && top >= o.top && right <= o.right && bottom <= o.bottom; }
};

bool IsClass(const ui::DialogItem& item, const char16_t* name) {
  const std::u16string& c = item.className;
  if (c.size() != std::char_traits<char16_t>::length(name)) return false;
  for (size_t i = 0; i < c.size(); ++i)
    if ((c[i] | 0x20) != (name[i] | 0x20)) return false;
  return true;
}

bool IsGroupBox(const ui::DialogItem& item) {
  return IsClass(item, u"Button") && (item.style & BS_TYPEMASK) == BS_GROUPBOX;
}
bool IsButton(const ui::DialogItem& item) {
  if (!IsClass(item, u"Button")) return false;
  const DWORD type = item.style & BS_TYPEMASK;
  return type != BS_GROUPBOX;
}

Box BoxOf(const ui::DialogItem& item) {
  // A combo box's height is that of its open list; closed it is one line.
  const int cy = IsClass(item, u"ComboBox") ? std::min(item.cy, 14) : item.cy;
  return {item.x, item.y, item.x + item.cx, item.y + cy};
}

std::string Name(const ui::DialogItem& item) {
  std::string name;
  for (const ui::ResourceDefine& d : ui::ResourceDefines())
    if (d.value == item.id && d.name.rfind(u"IDC_", 0) == 0) return Utf16ToUtf8(d.name);
  if (item.id == IDOK) return "IDOK";
  if (item.id == IDCANCEL) return "IDCANCEL";
  return std::to_string(item.id) + " \"" + Utf16ToUtf8(item.text) + "\"";
}

TEST(DialogTemplateLayoutTest, NoControlLeavesItsDialogAndNoButtonLiesOverAnotherOrAFramesEdge) {
  int dialogs = 0;
  for (const ui::ResourceDefine& define : ui::ResourceDefines()) {
    // The programs' own templates, not those the tests add for themselves.
    if (define.name.rfind(u"IDD_", 0) != 0 || define.file.find(u"/tests/") != std::u16string::npos) continue;
    const ui::DialogTemplate* dialog = ui::FindDialogTemplate(MAKEINTRESOURCEW(define.value));
    if (!dialog) continue;
    ++dialogs;
    SCOPED_TRACE(Utf16ToUtf8(define.name));
    const Box whole{0, 0, dialog->cx, dialog->cy};
    std::vector<const ui::DialogItem*> shown;
    for (const ui::DialogItem& item : dialog->items)
      if (item.style & WS_VISIBLE) shown.push_back(&item);
    for (size_t i = 0; i < shown.size(); ++i) {
      const ui::DialogItem& a = *shown[i];
      EXPECT_TRUE(BoxOf(a).Inside(whole)) << Name(a) << " leaves the dialog";
      if (!IsButton(a)) continue;
      for (size_t j = i + 1; j < shown.size(); ++j) {
        const ui::DialogItem& b = *shown[j];
        if (IsButton(b)) EXPECT_FALSE(BoxOf(a).Overlaps(BoxOf(b))) << Name(a) << " lies over " << Name(b);
      }
      for (const ui::DialogItem* frame : shown) {
        if (!IsGroupBox(*frame)) continue;
        const Box f = BoxOf(*frame), own = BoxOf(a);
        EXPECT_TRUE(own.Inside(f) || !own.Overlaps(f)) << Name(a) << " lies across the edge of " << Name(*frame);
      }
    }
  }
  EXPECT_GT(dialogs, 100) << "the programs' templates were read";
}

TEST(DialogTemplateLayoutTest, TheRowsInsideATitledFrameStartBelowItsTitle) {
  // The title is one line of the dialog's font, 8 units high, with the
  // frame's top line through its middle; a control from the 9th unit on
  // clears both. (A frame titled only by its language text is not seen
  // here: its dialog lays its rows from the frame's inside.)
  constexpr int kTitleHeight = 8;
  int frames = 0;
  for (const ui::ResourceDefine& define : ui::ResourceDefines()) {
    if (define.name.rfind(u"IDD_", 0) != 0 || define.file.find(u"/tests/") != std::u16string::npos) continue;
    const ui::DialogTemplate* dialog = ui::FindDialogTemplate(MAKEINTRESOURCEW(define.value));
    if (!dialog) continue;
    SCOPED_TRACE(Utf16ToUtf8(define.name));
    for (const ui::DialogItem& frame : dialog->items) {
      if (!IsGroupBox(frame) || frame.text.empty() || !(frame.style & WS_VISIBLE)) continue;
      ++frames;
      const Box f = BoxOf(frame);
      for (const ui::DialogItem& item : dialog->items) {
        if (&item == &frame || IsGroupBox(item) || !(item.style & WS_VISIBLE)) continue;
        const Box own = BoxOf(item);
        if (!own.Inside(f)) continue;
        EXPECT_GT(own.top, f.top + kTitleHeight) << Name(item) << " lies on the title of " << Name(frame);
      }
    }
  }
  EXPECT_GT(frames, 20) << "the templates' frames were read";
}

}  // namespace
