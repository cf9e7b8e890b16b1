// The dialog static that shows markup: its text, the renderer it makes at
// the first paint, and the messages it passes on to the dialog.

#include "gui/HTMLStatic.h"

#include <gtest/gtest.h>

#include "HtmlHost.h"
#include "gui/WordInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Resources.h"
#include "testing/ui/TestHelper.h"

namespace {

// The static created in SetUp, the DDX_Control binding and the resource script below all use this
// id. The script spells it as a literal 1010, so a change here has to be made there too.
constexpr int kStaticId = 1010;

// A dialog-like parent with a brush of its own for statics.
class Dialog : public htmltest::Host {
 public:
  // Mostly green with a red part of only 10, so the red text counted in the paint test cannot be
  // mistaken for background.
  CBrush staticBrush{RGB(10, 200, 30)};
  std::vector<UINT> forwarded;
  HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return staticBrush; }
  // The 77 has to come back through the static's SendMessage, which shows that the answer is
  // passed along as well as the message. The 7 is just a mark, as only the number of entries is
  // checked.
  LRESULT OnForwarded(WPARAM, LPARAM) {
    forwarded.push_back(7);
    return 77;
  }
  // The host maps the chart request too, and its handler uses the LPARAM as a pointer to chart
  // data. The test sends the plain number 2 there, so this entry must be the one that answers, not
  // the inherited one.
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<Dialog>(htmltest::Host::GetMessageMap())
                                      .On(WM_CTLCOLORSTATIC, &Dialog::OnCtlColor)
                                      .Registered(FormatTextOutCtrl_REQUEST_CHART_DATA, &Dialog::OnForwarded);
    return &map;
  }
};

class HTMLStaticTest : public testing::Test {
 protected:
  // The dialog comes first because the static is created as its child, and SubclassDlgItem then
  // finds that child by its id.
  void SetUp() override {
    ASSERT_TRUE(dialog.Make(300, 200));
    // As a dialog template makes it; the dialog then binds it.
    HWND h = CreateWindowExW(0, u"Static", u"template text", WS_CHILD | WS_VISIBLE | SS_LEFT, 10, 10, 200, 60, dialog,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kStaticId)), nullptr, nullptr);
    ASSERT_TRUE(h);
    ASSERT_TRUE(html.SubclassDlgItem(kStaticId, &dialog));
  }
  // The child window goes before its parent, while both C++ objects are still alive.
  void TearDown() override {
    html.DestroyWindow();
    dialog.DestroyWindow();
  }
  Dialog dialog;
  CHTMLStatic html;
};

TEST_F(HTMLStaticTest, TheTextIsKeptAndReadBack) {
  EXPECT_EQ(html.GetWindowTextLength(), 0) << "the template's text is not taken over";
  dialog.SetDlgItemText(kStaticId, u"<B>Hello</B> world");
  // The markup counts as text: 3 for the opening tag, 5 for Hello, 4 for the closing tag and 6 for
  // the blank and world make 18.
  EXPECT_EQ(html.GetWindowTextLength(), 18);
  WCHAR buffer[64] = {};
  EXPECT_EQ(html.GetWindowText(buffer, 64), 18);
  EXPECT_EQ(std::u16string(buffer), u"<B>Hello</B> world");
  // Filled with x and no terminator, so the comparison below works only if WM_GETTEXT writes the
  // null itself. A size of 5 includes that null, which leaves room for 4 characters.
  WCHAR small[5] = {u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(html.SendMessage(WM_GETTEXT, 5, reinterpret_cast<LPARAM>(small)), 4);
  EXPECT_EQ(std::u16string(small), u"<B>H");
  EXPECT_EQ(html.SendMessage(WM_GETTEXT, 0, reinterpret_cast<LPARAM>(small)), 0);
  html.SendMessage(WM_SETTEXT, 0, 0);
  EXPECT_EQ(html.GetWindowTextLength(), 0) << "a null text counts as empty";
}

TEST_F(HTMLStaticTest, TheFirstPaintMakesTheRendererWithTheDialogsBrush) {
  html.SetWindowText(u"<FONT COLOR=#FF0000>MMMM</FONT>");
  EXPECT_FALSE(html.GetRenderer().GetSafeHwnd()) << "nothing is made before the first paint";
  // Render makes the static paint, and that paint creates the renderer. The handle is therefore
  // checked before and after this call.
  ui::test::Image image = ui::test::Render(html);
  CHTMLCtrl& renderer = html.GetRenderer();
  ASSERT_TRUE(renderer.GetSafeHwnd());
  EXPECT_EQ(renderer.GetDlgCtrlID(), 100);
  EXPECT_EQ(::GetParent(renderer), html.GetSafeHwnd());
  CRect r;
  renderer.GetClientRect(&r);
  EXPECT_EQ(r.Size(), CSize(200, 60));
  EXPECT_GT(renderer.GetLayerCount(), 0) << "the stored text was set";
  // The first picture was taken while the renderer was being made, so a second one is taken for
  // the pixel checks.
  image = ui::test::Render(html);
  EXPECT_EQ(image.Pixel(190, 50), RGB(10, 200, 30)) << "painted with the dialog's static brush";
  int red = 0;
  // Bounds instead of an exact red let blended glyph edges count, while the brush with its green
  // of 200 stays out.
  for (COLORREF c : image.pixels) red += GetRValue(c) > 150 && GetGValue(c) < 100;
  EXPECT_GT(red, 10);

  // A later text is parsed again in the same renderer and shown.
  HWND first = renderer.GetSafeHwnd();
  // The window handle must stay the same, so callers may keep the reference from GetRenderer
  // across a change of text.
  html.SetWindowText(u"plain");
  EXPECT_EQ(renderer.GetSafeHwnd(), first);
  image = ui::test::Render(html);
  red = 0;
  for (COLORREF c : image.pixels) red += GetRValue(c) > 150 && GetGValue(c) < 100;
  EXPECT_EQ(red, 0);
}

TEST_F(HTMLStaticTest, LinksAndControlMessagesReachTheDialog) {
  html.SetWindowText(u"<A HREF=\"#COMMAND_321\">go</A>");
  ui::test::Render(html);
  CHTMLCtrl& renderer = html.GetRenderer();
  ASSERT_TRUE(renderer.GetSafeHwnd());
  CWnd* owner = renderer.GetOwner();
  ASSERT_TRUE(owner);
  // Owner and parent differ on purpose: the renderer's parent is the static, but its owner is the
  // dialog, which is where link commands have to arrive.
  EXPECT_EQ(owner->GetSafeHwnd(), dialog.GetSafeHwnd());
  // The digits after #COMMAND_ become the command id, so 321 lands in the dialog's commandIds as
  // the low word of WM_COMMAND.
  renderer.OnLinkClicked(u"#COMMAND_321");
  EXPECT_EQ(dialog.commandIds, std::vector<UINT>{321});

  // A click beside the link reaches the static, which keeps it.
  dialog.commandIds.clear();
  renderer.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(190, 50));
  EXPECT_TRUE(dialog.commandIds.empty());

  // The registered messages of embedded items go on to the dialog.
  EXPECT_EQ(html.SendMessage(FormatTextOutCtrl_REQUEST_CHART_DATA, 1, 2), 77);
  EXPECT_EQ(dialog.forwarded.size(), 1u);
}

// A dialog of a template binds its static and sets markup on it.
class HtmlDialog : public CDialog {
 public:
  HtmlDialog() : CDialog(u"IDD_HTML_STATIC_TEST") {}
  CHTMLStatic m_html;
  std::vector<UINT> commands;
  void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kStaticId, m_html); }
  // The base call comes first because it runs the data exchange that binds m_html. Text set before
  // that would go to a plain static.
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    SetDlgItemText(kStaticId, u"<B>Bold</B> and <A HREF=\"#COMMAND_555\">link</A>");
    return TRUE;
  }
  void OnLink() { commands.push_back(555); }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<HtmlDialog>(CDialog::GetMessageMap()).Command(555, &HtmlDialog::OnLink);
    return &map;
  }
};

TEST(HTMLStaticDialogTest, ADialogTemplateStaticShowsMarkupAndItsLinksCommandTheDialog) {
  ui::EnsureApplication();
  bmptest::TempDir dir;
  // The control line carries 1010, the value of kStaticId, and the template name matches the one
  // given to the HtmlDialog constructor.
  std::string rc =
      "IDD_HTML_STATIC_TEST DIALOGEX 0, 0, 200, 80\n"
      "STYLE DS_SETFONT | WS_POPUP | WS_CAPTION\n"
      "CAPTION \"Markup\"\n"
      "FONT 8, \"MS Shell Dlg\", 400, 0, 0x1\n"
      "BEGIN\n"
      "    LTEXT \"template text\", 1010, 7, 7, 180, 40\n"
      "END\n";
  dir.Write("html.rc", std::vector<uint8_t>(rc.begin(), rc.end()));
  ASSERT_TRUE(ui::LoadResourceFolder(dir.Path()));
  HtmlDialog dialog;
  ASSERT_TRUE(dialog.Create(u"IDD_HTML_STATIC_TEST"));
  dialog.ShowWindow(SW_SHOW);
  // Painting the dialog paints its children, so no separate render of the static is needed to get
  // a renderer.
  ui::test::Render(dialog);
  CHTMLCtrl& renderer = dialog.m_html.GetRenderer();
  ASSERT_TRUE(renderer.GetSafeHwnd()) << "made at the static's first paint";
  const CWordInfo* link = nullptr;
  auto& items = renderer.GetLayer(0)->GetColumn(0)->m_items;
  // The last item with a link wins. If that item were not a word, the cast would give null and the
  // assertion after the loop would stop the test.
  for (INT_PTR i = 0; i < items.GetSize(); ++i)
    if (!items[i]->GetLink().IsEmpty()) link = dynamic_cast<const CWordInfo*>(items[i]);
  ASSERT_TRUE(link);
  // Clicked as a person clicks: found from the dialog down, through the
  // static, which takes no clicks of its own.
  POINT p = link->GetItemRect().CenterPoint();
  ::MapWindowPoints(renderer, dialog, &p, 1);
  // The point was mapped from renderer to dialog coordinates, since ClickAt starts its search at
  // the dialog.
  ASSERT_TRUE(ui::test::ClickAt(dialog, p));
  EXPECT_EQ(dialog.commands, std::vector<UINT>{555});
  dialog.DestroyWindow();
}

}  // namespace
