// Renders the layer's sample dialog and a sample frame (ribbon, docked,
// tabbed and auto-hidden panes, status bar) offscreen and checks what they
// show.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ui/Controls.h"
#include "platform/ui/DC.h"
#include "platform/ui/FrameWndEx.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/HtmlView.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/RibbonBar.h"
#include "platform/ui/RibbonStatusBar.h"
#include "testing/ui/TestHelper.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/VisualManager.h"
#include "platform/ui/tests/resources/layer_sample.h"

namespace {

// A strip of simple pictures (a rounded tile with a mark) on the magenta key.
HIMAGELIST MakeStrip(int size, int count) {
  // The list starts out empty; `count` only reserves room, and the pictures are appended one by
  // one at the end of the loop.
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, count, 1);
  static const COLORREF colours[] = {RGB(0x2E, 0x7D, 0x32), RGB(0x15, 0x65, 0xC0), RGB(0xEF, 0x6C, 0x00),
                                     RGB(0x6A, 0x1B, 0x9A), RGB(0xC6, 0x28, 0x28), RGB(0x00, 0x83, 0x8F)};
  for (int i = 0; i < count; ++i) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap bmp;
    bmp.CreateBitmap(size, size, 1, 32, nullptr);
    CBitmap* old = dc.SelectObject(&bmp);
    // Whatever the tile leaves uncovered keeps this colour, which ImageList_AddMasked turns into
    // the transparent part.
    dc.FillSolidRect(0, 0, size, size, RGB(0xFF, 0, 0xFF));
    CBrush brush(colours[i % 6]);
    CPen pen(PS_SOLID, 1, RGB(0x30, 0x30, 0x30));
    dc.SelectObject(&brush);
    dc.SelectObject(&pen);
    // The proportions follow the size. At 16 the tile runs from 2 to 14 and the mark from 5 to 11;
    // at 48 they run from 6 to 42 and from 16 to 32.
    int m = size / 8;
    dc.RoundRect(m, m, size - m, size - m, size / 3, size / 3);
    CBrush white(RGB(0xFF, 0xFF, 0xFF));
    dc.SelectObject(&white);
    dc.Ellipse(size / 3, size / 3, size - size / 3, size - size / 3);
    // The bitmap has to leave the device context before it is handed over, since the image list
    // cannot read one that is still selected.
    dc.SelectObject(old);
    ImageList_AddMasked(list, bmp, RGB(0xFF, 0, 0xFF));
  }
  return list;
}

int CountColour(const ui::test::Image& image, COLORREF colour) {
  // Only exact matches count, so pixels blended at the edges of text or shapes are left out.
  return static_cast<int>(std::count(image.pixels.begin(), image.pixels.end(), colour));
}

TEST(SampleScreenshotTest, SampleDialog) {
  ui::EnsureApplication();
  CDialog dlg(IDD_LAYER_SAMPLE);
  ASSERT_TRUE(dlg.Create(IDD_LAYER_SAMPLE));
  dlg.SetDlgItemText(IDC_SAMPLE_NAME, u"Documents");
  dlg.SetDlgItemText(IDC_SAMPLE_COUNT, u"7");
  dlg.CheckDlgButton(IDC_SAMPLE_CHECK, BST_CHECKED);
  // The first two ids bound the group and the third is the button to check; the others in the
  // group are cleared.
  dlg.CheckRadioButton(IDC_SAMPLE_RADIO1, IDC_SAMPLE_RADIO2, IDC_SAMPLE_RADIO2);
  for (const char16_t* s : {u"Daily", u"Weekly", u"Monthly"})
    dlg.SendDlgItemMessage(IDC_SAMPLE_COMBO, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // The index counts from zero and must refer to an existing entry, so the strings are added
  // first.
  dlg.SendDlgItemMessage(IDC_SAMPLE_COMBO, CB_SETCURSEL, 1, 0);
  for (const char16_t* s : {u"/home/anna/Documents", u"/home/anna/Pictures", u"/srv/projects"})
    dlg.SendDlgItemMessage(IDC_SAMPLE_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  dlg.SendDlgItemMessage(IDC_SAMPLE_PROGRESS, PBM_SETPOS, 60, 0);
  dlg.ShowWindow(SW_SHOW);
  ui::test::Image image = ui::test::Render(dlg);
  // Only the size of the picture is checked: the test shows that the filled dialog can be created
  // and painted, not how each control looks.
  ASSERT_GT(image.width, 100);
  ASSERT_GT(image.height, 100);
  dlg.DestroyWindow();
}

TEST(SampleScreenshotTest, SampleFrame) {
  CMFCVisualManagerOffice2007::SetStyle(CMFCVisualManagerOffice2007::Office2007_LunaBlue);
  CMFCVisualManager::SetDefaultManager(RUNTIME_CLASS(CMFCVisualManagerOffice2007));
  CFrameWndEx frame;
  ASSERT_TRUE(frame.Create(nullptr, u"Ovindo", WS_OVERLAPPEDWINDOW, CRect(0, 0, 980, 620)));
  // Docking and auto-hiding are switched on for all sides before the panes below make use of them.
  frame.EnableDocking(CBRS_ALIGN_ANY);
  frame.EnableAutoHidePanes(CBRS_ALIGN_ANY);

  CMFCRibbonBar ribbon;
  ASSERT_TRUE(ribbon.Create(&frame));
  CMFCRibbonApplicationButton app;
  // Declared outside the drawing block so that the bitmap handle given to the button stays valid
  // until the frame has been rendered.
  CBitmap appImage;
  {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    appImage.CreateBitmap(24, 24, 1, 32, nullptr);
    CBitmap* old = dc.SelectObject(&appImage);
    dc.FillSolidRect(0, 0, 24, 24, RGB(0x2A, 0x5C, 0xAA));
    CBrush b(RGB(0xFF, 0xC1, 0x07));
    dc.SelectObject(&b);
    dc.Ellipse(3, 3, 21, 21);
    // Frees the bitmap from the drawing context before SetImage uses it.
    dc.SelectObject(old);
  }
  app.SetImage(appImage);
  ribbon.SetApplicationButton(&app, CSize(45, 45));
  ribbon.AddMainCategory(u"File", 0, 0, CSize(16, 16), CSize(48, 48))
      ->AddPanel(u"File")
      ->Add(new CMFCRibbonButton(ID_APP_EXIT, u"Exit", 5, 5));
  const struct {
    const char16_t* category;
    std::vector<std::pair<UINT, const char16_t*>> buttons;
  } cats[] = {{u"Backup", {{32797, u"New set"}, {32799, u"Edit set"}, {0, nullptr}, {32804, u"Run"}, {32805, u"Full run"}}},
              {u"Tools", {{32915, u"Options"}, {32820, u"Copy folder"}}},
              {u"Help", {{32822, u"Contents"}, {ID_APP_ABOUT, u"About"}}}};
  for (const auto& c : cats) {
    CMFCRibbonCategory* cat = ribbon.AddCategory(c.category, MakeStrip(16, 6), MakeStrip(48, 6));
    CMFCRibbonPanel* panel = cat->AddPanel(c.category);
    int image = 0;
    for (auto [id, text] : c.buttons) {
      // An entry without text stands for a separator and takes no picture number. In "Backup",
      // "New set" and "Edit set" use pictures 0 and 1, and "Run" after the separator uses 2.
      if (!text) {
        panel->AddSeparator();
        continue;
      }
      // One number serves both the small and the large picture, which works because the two strips
      // hold the same tiles in the same order.
      panel->Add(new CMFCRibbonButton(id, text, image, image));
      ++image;
    }
  }
  ribbon.AddToTabs(new CMFCRibbonButton(static_cast<UINT>(-1), u"Style"));
  ribbon.AddToTabs(new CMFCRibbonButton(ID_APP_ABOUT, u"?\na"));

  CMFCRibbonStatusBar status;
  ASSERT_TRUE(status.Create(&frame));
  status.AddElement(new CMFCRibbonStatusBarPane(1, u"Ready", TRUE), u"Ready");
  status.AddExtendedElement(new CMFCRibbonStatusBarPane(2, u"3 backup sets", TRUE), u"Sets");

  CDockablePane sets, log, files, props;
  ASSERT_TRUE(sets.Create(u"Backup sets", &frame, CRect(0, 0, 230, 200), TRUE, 101, WS_CHILD | WS_VISIBLE | CBRS_LEFT));
  ASSERT_TRUE(log.Create(u"Log", &frame, CRect(0, 0, 300, 150), TRUE, 102, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM));
  ASSERT_TRUE(files.Create(u"Saved files", &frame, CRect(0, 0, 300, 150), TRUE, 103, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM));
  ASSERT_TRUE(props.Create(u"Properties", &frame, CRect(0, 0, 200, 200), TRUE, 104, WS_CHILD | WS_VISIBLE | CBRS_RIGHT));
  for (CDockablePane* p : {&sets, &log, &files, &props}) frame.DockPane(p);
  // Both bottom panes share one tabbed container after this. The cast gives null if the result is
  // of another type, and the assertion stops the test before the pointer is used.
  auto* tabbed = dynamic_cast<CTabbedPane*>(files.AttachToTabWnd(&log));
  ASSERT_NE(tabbed, nullptr);
  tabbed->SetActiveTab(0);
  ASSERT_TRUE(props.SetAutoHideMode(TRUE, CBRS_ALIGN_RIGHT));

  CTreeCtrl tree;
  ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, CRect(0, 0, 10, 10), &sets, 201));
  HTREEITEM root = tree.InsertItem(u"All backup sets");
  for (const char16_t* s : {u"Documents", u"Photos", u"Mail"}) tree.InsertItem(s, root);
  // Expanding comes after the children are inserted, since an item without children has nothing to
  // open.
  tree.Expand(root, TVE_EXPAND);
  // The tree was created at 10 by 10 after its pane had been docked, so the pane gets a size
  // message by hand to lay out its new child.
  sets.SendMessage(WM_SIZE, 0, 0);

  CListCtrl list;
  ASSERT_TRUE(list.Create(WS_VISIBLE | LVS_REPORT, CRect(0, 0, 10, 10), &log, 202));
  list.InsertColumn(0, u"Time", LVCFMT_LEFT, 140);
  list.InsertColumn(1, u"Event", LVCFMT_LEFT, 420);
  const char16_t* rows[][2] = {{u"12:00:01", u"Backup of \"Documents\" started"},
                               {u"12:03:47", u"1,204 files saved (2.1 GB)"},
                               {u"12:03:48", u"Backup finished without errors"}};
  for (int i = 0; i < 3; ++i) {
    // InsertItem creates the row with its first column; SetItemText can fill the second only once
    // that row exists.
    list.InsertItem(i, rows[i][0]);
    list.SetItemText(i, 1, rows[i][1]);
  }
  log.SendMessage(WM_SIZE, 0, 0);

  CHtmlView html;
  ASSERT_TRUE(html.Create(WS_VISIBLE, CRect(0, 0, 10, 10), &frame, 203));
  html.LoadFromString(
      u"<h2 style='color:#1E395B'>Documents</h2><p>Last backup: <b>today, 12:03</b> &mdash; 1,204 files, "
      u"no errors.</p><p>Next backup: tomorrow at 12:00.</p><p><a href='run'>Run now</a></p>");
  frame.SetContentWindow(&html);
  frame.ShowWindow(SW_SHOW);
  // Lays the frame out once more now that the bars, panes and content are all in place, so the
  // picture shows the final arrangement.
  frame.RecalcLayout();

  ui::test::Image image = ui::test::Render(frame);
  ASSERT_EQ(image.width, 980);
  // The ribbon's panel background and the pane captions are there, in the look's colours.
  const CMFCVisualManager* look = CMFCVisualManager::GetInstance();
  // Both limits are lower bounds, not exact areas: the panel colour must cover more than 39,200
  // pixels, as much as 40 full rows of the frame, and the caption colour more than 2,000.
  EXPECT_GT(CountColour(image, look->GetColor(LookColor::RibbonPanel)), 980 * 40);
  EXPECT_GT(CountColour(image, look->GetColor(LookColor::PaneCaption)), 200 * 10);
  // The view is declared after the frame and is destroyed before it, so the frame has to let go of
  // it first.
  frame.SetContentWindow(nullptr);
  // The default manager is shared by the whole process; clearing it keeps this look from carrying
  // over into later tests. `look` is not used after this point.
  CMFCVisualManager::SetDefaultManager(nullptr);
}

}  // namespace
