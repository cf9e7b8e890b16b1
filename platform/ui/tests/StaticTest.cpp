// Static controls that something else paints: a subclass with its own
// WM_PAINT, a raw subclass procedure, an owner-drawn static; and plain or
// merely subclassed statics that keep their label.

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QString>

#include "platform/ui/Static.h"
#include "platform/ui/Core.h"
#include "platform/ui/DC.h"
#include "testing/ui/TestHelper.h"
#include "ControlParent.h"

namespace {

constexpr COLORREF kPaint = RGB(200, 30, 40);

// A static that paints itself entirely.
class PaintingStatic : public CStatic {
 public:
  int paints = 0;
  void OnPaint() {
    ++paints;
    CPaintDC dc(this);
    CRect r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, kPaint);
  }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<PaintingStatic>(CStatic::GetMessageMap()).On(WM_PAINT, &PaintingStatic::OnPaint);
    return &map;
  }
};

// A static subclassed for clicks only: the label keeps painting it.
class ClickStatic : public CStatic {
 public:
  int clicks = 0;
  void OnLButtonDown(UINT, CPoint) { ++clicks; }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<ClickStatic>(CStatic::GetMessageMap()).On(WM_LBUTTONDOWN, &ClickStatic::OnLButtonDown);
    return &map;
  }
};

// An owner-drawn static whose DrawItem fills the rectangle it is given.
class OwnerStatic : public CStatic {
 public:
  int draws = 0;
  CRect item;
  UINT type = 0;
  void DrawItem(LPDRAWITEMSTRUCT dis) override {
    ++draws;
    type = dis->CtlType;
    item = dis->rcItem;
    CDC::FromHandle(dis->hDC)->FillSolidRect(&dis->rcItem, kPaint);
  }
};

WNDPROC g_oldProc = nullptr;
int g_rawPaints = 0;
LRESULT CALLBACK RawPaintProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_PAINT) return CallWindowProcW(g_oldProc, h, msg, w, l);
  ++g_rawPaints;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT r;
  GetClientRect(h, &r);
  HBRUSH b = CreateSolidBrush(kPaint);
  FillRect(dc, &r, b);
  DeleteObject(b);
  EndPaint(h, &ps);
  return 0;
}

int CountColour(const ui::test::Image& img, COLORREF c) {
  int n = 0;
  for (COLORREF p : img.pixels) n += p == c;
  return n;
}

class StaticTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(parent.Make()); }
  void TearDown() override { parent.DestroyWindow(); }
  HWND MakeStatic(DWORD style, UINT id, LPCTSTR text = u"Label text") {
    return CreateWindowExW(0, u"Static", text, WS_CHILD | WS_VISIBLE | style, 10, 10, 80, 20, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
  }
  ControlParent parent;
};

TEST_F(StaticTest, SubclassThatPaintsGetsWmPaintAndItsPixelsShow) {
  struct Row {
    const char* name;
    DWORD style;
  };
  const Row rows[] = {{"text", SS_LEFT}, {"notify", SS_LEFT | SS_NOTIFY}, {"bitmap", SS_BITMAP}};
  UINT id = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND h = MakeStatic(row.style, ++id);
    ASSERT_TRUE(h);
    PaintingStatic s;
    ASSERT_TRUE(s.SubclassDlgItem(id, &parent));
    ui::test::Image img = ui::test::Render(s);
    EXPECT_GT(s.paints, 0);
    EXPECT_EQ(CountColour(img, kPaint), 80 * 20) << "the whole static is what OnPaint drew";
    // Every later paint asks the subclass again.
    int before = s.paints;
    s.Invalidate();
    EXPECT_EQ(CountColour(ui::test::Render(s), kPaint), 80 * 20);
    EXPECT_GT(s.paints, before);
    s.DestroyWindow();
  }
}

TEST_F(StaticTest, CreatedSubclassPaintsToo) {
  PaintingStatic s;
  ASSERT_TRUE(s.Create(u"Static", u"", WS_VISIBLE | SS_NOTIFY, CRect(0, 0, 30, 12), &parent, 7));
  EXPECT_EQ(CountColour(ui::test::Render(s), kPaint), 30 * 12);
}

TEST_F(StaticTest, RawSubclassProcedurePaints) {
  HWND h = MakeStatic(SS_LEFT, 9);
  g_rawPaints = 0;
  g_oldProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RawPaintProc)));
  ASSERT_TRUE(g_oldProc);
  EXPECT_EQ(CountColour(ui::test::Render(h), kPaint), 80 * 20);
  EXPECT_GT(g_rawPaints, 0);
}

TEST_F(StaticTest, OwnerDrawnStaticIsDrawnByItsParentMessage) {
  HWND h = MakeStatic(SS_OWNERDRAW, 12);
  OwnerStatic s;
  ASSERT_TRUE(s.SubclassWindow(h));
  ui::test::Image img = ui::test::Render(h);
  EXPECT_GT(s.draws, 0);
  EXPECT_EQ(s.type, ODT_STATIC);
  EXPECT_EQ(s.item, CRect(0, 0, 80, 20));
  EXPECT_EQ(CountColour(img, kPaint), 80 * 20);
}

TEST_F(StaticTest, StaticsThatDoNotPaintKeepTheirLabel) {
  // The label's text shows as dark pixels on the face colour, plain or
  // subclassed for something else; nothing of our paint colour appears.
  HWND plain = MakeStatic(SS_LEFT, 20, u"WWWW");
  HWND other = MakeStatic(SS_LEFT | SS_NOTIFY, 21, u"WWWW");
  ClickStatic s;
  ASSERT_TRUE(s.SubclassWindow(other));
  for (HWND h : {plain, other}) {
    ui::test::Image img = ui::test::Render(h);
    int dark = 0;
    for (COLORREF p : img.pixels) dark += GetRValue(p) < 100 && GetGValue(p) < 100 && GetBValue(p) < 100;
    EXPECT_GT(dark, 5);
  }
  // A second render asks the subclass no more (its answer was kept) and
  // still shows the label.
  ui::test::Image again = ui::test::Render(other);
  int dark = 0;
  for (COLORREF p : again.pixels) dark += GetRValue(p) < 100 && GetGValue(p) < 100 && GetBValue(p) < 100;
  EXPECT_GT(dark, 5);
}

// A text too wide for a static with an ellipsis style is cut as the style
// says, on one line: a path keeps its file's name whole and its start, an
// end ellipsis keeps the start; a text that fits shows whole.
TEST_F(StaticTest, EllipsisStylesCutATextTooWideOnOneLine) {
  const std::u16string path = u"home/anna/Documents/Letters/2026-09-18 Shelving catalogue.pdf";
  struct Row {
    const char* name;
    DWORD style;
    std::u16string text;
    const char16_t* starts;
    const char16_t* ends;
  } rows[] = {
      {"path", SS_LEFT | SS_PATHELLIPSIS, path, u"home/", u"\u2026/2026-09-18 Shelving catalogue.pdf"},
      {"path centred", SS_CENTER | SS_PATHELLIPSIS, path, u"home/", u"\u2026/2026-09-18 Shelving catalogue.pdf"},
      {"end", SS_CENTER | SS_ENDELLIPSIS, u"Compressing the files into the archive of the documents set", u"Compressing",
       u"\u2026"},
      {"a name longer than the static", SS_LEFT | SS_PATHELLIPSIS,
       u"/home/anna/" + std::u16string(60, u'x') + u".txt", u"/home", u".txt"},
      {"fits", SS_LEFT | SS_PATHELLIPSIS, u"home/anna/Notes.txt", u"home/anna/Notes.txt", u"Notes.txt"},
  };
  UINT id = 300;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND h = CreateWindowExW(0, u"Static", row.text.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX | row.style, 0, 0,
                             320, 40, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(++id)), nullptr, nullptr);
    ASSERT_TRUE(h);
    const QString shown = ui::detail::ShownStaticText(h);
    EXPECT_TRUE(shown.startsWith(QString::fromStdU16String(row.starts))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QString::fromStdU16String(row.ends))) << shown.toStdString();
    auto* label = qobject_cast<QLabel*>(ui::detail::Lookup(h)->widget.data());
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->wordWrap());
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << "within the static";
    DestroyWindow(h);
  }
}

}  // namespace
