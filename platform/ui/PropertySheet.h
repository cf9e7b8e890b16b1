#pragma once
// Property sheets and wizards. A sheet shows one page (a child dialog from
// its template) at a time, with tabs or, in wizard mode, with Back, Next
// and Finish. The sheet talks to its pages with the PSN_* notifications,
// which CPropertyPage turns into its virtual functions; the wizard rules
// our pages rely on are the system's:
//  - OnSetActive returning FALSE skips the page in the direction of travel;
//  - OnWizardNext/OnWizardBack return 0 (the neighbouring page), -1 (stay)
//    or the template id of the page to go to;
//  - OnWizardFinish returning FALSE keeps the wizard open;
//  - SetWizardButtons chooses the enabled buttons and Finish over Next.

#include <memory>
#include <vector>

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Dialog.h"

class CPropertySheet;
class CTabCtrl;

struct PROPSHEETPAGEW {
  DWORD dwSize = sizeof(PROPSHEETPAGEW);
  DWORD dwFlags = PSP_DEFAULT;
  LPCWSTR pszTemplate = nullptr;
  LPCWSTR pszTitle = nullptr;
  LPARAM lParam = 0;
};
typedef PROPSHEETPAGEW PROPSHEETPAGE;

struct PROPSHEETHEADERW {
  DWORD dwSize = sizeof(PROPSHEETHEADERW);
  DWORD dwFlags = PSH_DEFAULT;
  LPCWSTR pszCaption = nullptr;
  UINT nStartPage = 0;
};
typedef PROPSHEETHEADERW PROPSHEETHEADER;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId, UINT captionId = 0);
  explicit CPropertyPage(LPCTSTR templateName, UINT captionId = 0);
  CPropertyPage() = default;

  virtual BOOL OnSetActive();
  virtual BOOL OnKillActive();
  virtual BOOL OnApply();
  virtual void OnReset();
  virtual BOOL OnQueryCancel();
  virtual LRESULT OnWizardBack();
  virtual LRESULT OnWizardNext();
  virtual BOOL OnWizardFinish();
  void OnOK() override;
  void OnCancel() override;
  // Marks the page changed: the sheet's Apply button becomes available.
  void SetModified(BOOL changed = TRUE);
  void CancelToClose();
  // The page's title: the one given with PSP_USETITLE, else its window's
  // text (its template's caption, translated), else its caption.
  CString GetTitle() const;
  CPropertySheet* GetSheet() const { return m_pSheet; }
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // Return and Escape go on to the sheet, whose buttons they press.
  BOOL PreTranslateMessage(MSG* msg) override;

  PROPSHEETPAGEW m_psp;
  CString m_strCaption;

 protected:
  // A page takes its language texts each time it is shown.
  void TranslateOnOpen() override {}

 private:
  friend class CPropertySheet;
  CPropertySheet* m_pSheet = nullptr;
  BOOL m_bModified = FALSE;
};

class CPropertySheet : public CWnd {
 public:
  // The etched line of a wizard between its page and its buttons.
  static constexpr int kSeparatorId = 0x3026;

  explicit CPropertySheet(UINT captionId = 0, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit CPropertySheet(LPCTSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
  ~CPropertySheet() override;

  void AddPage(CPropertyPage* page);
  void RemovePage(CPropertyPage* page);
  void RemovePage(int index);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int index) const;
  int GetPageIndex(CPropertyPage* page) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return m_active; }
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
  void SetTitle(LPCTSTR title, UINT style = 0);
  CTabCtrl* GetTabControl() const;

  void SetWizardMode() { m_psh.dwFlags |= PSH_WIZARD; }
  BOOL IsWizard() const { return (m_psh.dwFlags & (PSH_WIZARD | PSH_WIZARD97)) != 0; }
  void SetWizardButtons(DWORD flags);
  void SetFinishText(LPCTSTR text);
  // Acts as if the button (PSBTN_*) was pressed.
  BOOL PressButton(int button);

  virtual INT_PTR DoModal();
  virtual BOOL Create(CWnd* parent = nullptr, DWORD style = static_cast<DWORD>(-1), DWORD exStyle = 0);
  void EndDialog(int result);
  virtual BOOL OnInitDialog();
  // The language block of the sheet's own window (its caption and buttons),
  // translated before OnInitDialog; null for none.
  virtual LPCTSTR GetLangBlock() const { return nullptr; }
  virtual CToolTipCtrl* GetLangToolTip() { return nullptr; }
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  PROPSHEETHEADERW m_psh;
  CString m_strCaption;
  CWnd* m_pParentWnd = nullptr;

 protected:
  // The height of the band a wizard keeps above its pages for the heading
  // its sheet draws there; 0 for none. Asked at every layout. A page that
  // heads itself (PSP_HIDEHEADER) is laid over the band.
  virtual int GetHeadingBandHeight() const { return 0; }
  // Called each time a page has become the active one and is shown.
  virtual void OnActivePageChanged() {}

 private:
  friend class CPropertyPage;
  BOOL Build(CWnd* parent, BOOL modal);
  void Layout();
  BOOL CreatePage(int index);
  // Activates `index`, or the next page after it in `step`'s direction
  // that agrees; FALSE when none did.
  BOOL Activate(int index, int step);
  BOOL LeaveActive();
  void OnWizardStep(int direction);
  BOOL OnFinishOrOk(bool ok);
  BOOL OnApplyNow();
  void OnCancelSheet();
  void OnHelpButton();
  LRESULT Notify(int index, UINT code);
  void ShowButtons();

  std::vector<CPropertyPage*> m_pages;  // not owned
  std::unique_ptr<CTabCtrl> m_tab;
  int m_active = -1;
  UINT m_nStartPage = 0;
  DWORD m_wizardButtons = PSWIZB_NEXT;
  CString m_finishText;
  BOOL m_bModal = FALSE;
  BOOL m_bEnded = FALSE;
  int m_result = IDCANCEL;
  void* m_loop = nullptr;
  SIZE m_pageSize{0, 0};
};
