#pragma once
// CBackupSetStatusPage: the first tab of a set view. It shows the summary
// of the set's last backup session as an HTML page (CStatusPageText over
// CCachedSessionInformation) with buttons to run the set, to open its saved
// files or its log, and to order backup media, in a row near the pane's
// bottom. It reloads while visible whenever the set's log changed.
#include <memory>

#include "gui/BasePanelView.h"
#include "gui/HTMLCtrl.h"
#include "platform/ui/Button.h"
#include "platform/ui/ToolTipCtrl.h"

class CBackupSetStatusPage : public CBasePanelView {
 public:
  static constexpr UINT kPageId = 1230;
  static constexpr UINT kFirstButton = 325;
  static constexpr UINT kLastCommand = 425;
  static constexpr int kButtonCount = 4;
  // The buttons' row: its indent, the distance of its top above the pane's
  // bottom, its height and the gap between two buttons; the page ends
  // kPageGap above it, whether the buttons are shown or not.
  static constexpr int kButtonIndent = 75, kButtonsAboveBottom = 100, kButtonHeight = 25, kButtonGap = 10, kPageGap = 5;

  CBackupSetStatusPage();
  ~CBackupSetStatusPage() override;
  static CBackupSetStatusPage* CreateObject() { return new CBackupSetStatusPage; }

  BOOL Refresh(BOOL bTimer) override;
  BOOL NeedsRefresh() override;
  void SetPageText(const KString& text);
  const KString& GetPageText() const { return m_strPageText; }
  CHTMLCtrl& GetPage() { return m_Page; }
  // The page's tip: what the summary says beside its values (a next run
  // that nothing will start); no tool while there is nothing to say.
  CToolTipCtrl& GetPageTip() { return m_PageTip; }
  // Button i (0..3, ids 325..328); null when the branding hides them.
  CButton* GetButton(int index) const;
  // The width of a button on a screen this wide.
  static int GetButtonWidth(int screenWidth);
  // The address the order button opens for the set.
  KString GetOrderMediaAddress() const;

  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;

 protected:
  int OnCreate(LPCREATESTRUCT cs);
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  // The palette changed (the desktop's, or a look of its own): the page
  // takes the new colours at once, its text parsed again in them.
  void OnSysColorChange();
  void OnButton(UINT id);
  void Layout();

 private:
  CHTMLCtrl m_Page;
  CToolTipCtrl m_PageTip;
  std::unique_ptr<CButton> m_Buttons[kButtonCount];
  KString m_strPageText;
};
