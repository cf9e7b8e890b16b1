#pragma once
// CTreePropertySheet: a dialog that hosts property pages with a tree of page
// titles on the left in place of tabs, a painted caption band above the
// page area, and OK, Help and Cancel below. The template arguments are the
// dialog template and the ids of its tree, caption band and page frame
// (the last two hidden placeholders that only give rectangles). A page's
// window is made the first time the page is selected, and only pages that
// were made are applied on OK. The pages stay the caller's.

#include "gui/GdiHelpers.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/WinApi.h"
#include "util/ClassLinkList2.h"
#include "util/KString.h"

// The help button of the tree sheet; a click asks the current page for its
// help, as F1 does.
constexpr UINT kTreeSheetHelpButton = 2392;
// The command a page's help answers to.
constexpr UINT kPageHelpCommand = 57670;

// The title a page shows in a sheet: the one set for it, else its caption,
// else its template's caption.
CString GetPropertyPageTitle(CPropertyPage* page);

template <UINT IDD, UINT TreeId, UINT CaptionId, UINT FrameId, class Base = CDialog>
class CTreePropertySheet : public Base {
 public:
  CTreePropertySheet() : Base(IDD, nullptr) {
    m_CaptionFont.CreateFont(20, 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, 0, _T("Arial"));
  }
  ~CTreePropertySheet() override {
    // The pages belong to the caller: the list lets go of them first.
    m_Pages.RemoveAll(0);
  }

  void AddPage(CPropertyPage* page) { m_Pages.InsertAfter(page); }
  int GetPageCount() const { return m_Pages.GetSize(); }
  CPropertyPage* GetCurrentPage() const { return m_pCurrentPage; }
  const KString& GetCaptionText() const { return m_strCaption; }
  CFont& GetCaptionFont() { return m_CaptionFont; }
  CTreeCtrl& GetTree() { return m_Tree; }
  void SetInitialPage(int index) { m_nInitialPage = index; }
  virtual int GetCaptionIndent() { return 10; }

  // Shows the page of a tree item: the current one is told it loses
  // activation and is hidden; the new one is made when needed, translated,
  // and shown when its OnSetActive agrees.
  void SelectPage(HTREEITEM item) {
    CPropertyPage* page = item ? reinterpret_cast<CPropertyPage*>(m_Tree.GetItemData(item)) : nullptr;
    if (page == m_pCurrentPage) return;
    if (m_pCurrentPage) {
      m_pCurrentPage->OnKillActive();
      m_pCurrentPage->ShowWindow(SW_HIDE);
      m_pCurrentPage->EnableWindow(FALSE);
    }
    if (!page) {
      m_pCurrentPage = nullptr;
      return;
    }
    if (!page->GetSafeHwnd()) {
      CRect frame;
      if (CWnd* placeholder = this->GetDlgItem(FrameId)) {
        placeholder->GetWindowRect(&frame);
        this->ScreenToClient(&frame);
      }
      if (!page->Create(page->m_psp.pszTemplate ? page->m_psp.pszTemplate : page->m_lpszTemplateName, this)) {
        m_pCurrentPage = nullptr;
        return;
      }
      page->ShowWindow(SW_HIDE);
      page->EnableWindow(FALSE);
      page->SetWindowPos(nullptr, frame.left, frame.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ui::TranslateDialogWindow(page->GetSafeHwnd(), page->GetLangBlock(), page->GetLangToolTip());
    if (page->OnSetActive()) {
      page->ShowWindow(SW_SHOWNORMAL);
      page->EnableWindow(TRUE);
      m_strCaption = static_cast<const TCHAR*>(GetPropertyPageTitle(page));
      this->Invalidate(TRUE);
      m_pCurrentPage = page;
    } else {
      m_pCurrentPage = nullptr;
    }
  }

  BOOL OnInitDialog() override {
    Base::OnInitDialog();
    HTREEITEM initial = nullptr;
    int index = 0;
    for (CPropertyPage* page = m_Pages.GetFirst(); page; page = m_Pages.GetNext(), ++index) {
      HTREEITEM item = m_Tree.InsertItem(GetPropertyPageTitle(page), 0, 0, TVI_ROOT, TVI_LAST);
      m_Tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(page));
      if (index == m_nInitialPage) initial = item;
    }
    if (!initial) initial = m_Tree.GetRootItem();
    if (initial) {
      m_bSelecting = TRUE;
      m_Tree.Select(initial, TVGN_CARET);
      m_bSelecting = FALSE;
      SelectPage(initial);
    }
    return TRUE;
  }

  void DoDataExchange(CDataExchange* dx) override {
    Base::DoDataExchange(dx);
    DDX_Control(dx, TreeId, m_Tree);
  }

  void OnOK() override {
    for (CPropertyPage* page = m_Pages.GetFirst(); page; page = m_Pages.GetNext())
      if (page->GetSafeHwnd() && !page->OnApply()) return;
    Base::OnOK();
  }

  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB && this->GetSafeHwnd()) {
      if (GetKeyState(VK_CONTROL) < 0) {
        HTREEITEM selected = m_Tree.GetSelectedItem();
        HTREEITEM next = selected ? m_Tree.GetNextItem(selected, TVGN_NEXT) : nullptr;
        if (!next) next = m_Tree.GetRootItem();
        if (next) {
          m_bSelecting = TRUE;
          m_Tree.Select(next, TVGN_CARET);
          m_bSelecting = FALSE;
          SelectPage(next);
        }
        return TRUE;
      }
      HWND focus = ::GetFocus();
      CWnd* parent = focus ? CWnd::FromHandle(::GetParent(focus)) : nullptr;
      if (parent && (parent == this || this->IsChild(parent))) {
        CWnd* next = parent->GetNextDlgTabItem(CWnd::FromHandle(focus), FALSE);
        if (next) {
          next->SetFocus();
          next->SendMessage(EM_SETSEL, 0, -1);
        }
        return TRUE;
      }
    }
    return Base::PreTranslateMessage(msg);
  }

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_PAINT) {
      PaintCaption();
      return 1;
    }
    if (msg == WM_NOTIFY) {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header && header->idFrom == TreeId && header->code == TVN_SELCHANGED) {
        // A selection made here shows its page itself.
        if (!m_bSelecting) SelectPage(reinterpret_cast<NMTREEVIEW*>(lParam)->itemNew.hItem);
        return 1;
      }
    }
    if (msg == WM_COMMAND && LOWORD(wParam) == kTreeSheetHelpButton && HIWORD(wParam) == BN_CLICKED) {
      if (m_pCurrentPage) m_pCurrentPage->SendMessage(WM_COMMAND, kPageHelpCommand, 0);
      return 0;
    }
    return Base::WindowProc(msg, wParam, lParam);
  }

  void PaintCaption() {
    CPaintDC dc(this);
    CWnd* band = this->GetDlgItem(CaptionId);
    if (!band) return;
    CRect rect;
    band->GetWindowRect(&rect);
    this->ScreenToClient(&rect);
    // Grey running lighter to the right, under the page's title in blue
    // over a white shadow.
    FillGradientRect(&dc, rect, RGB(0xC0, 0xC0, 0xC0), RGB(0x80, 0x80, 0x80), 100);
    rect.left += GetCaptionIndent();
    DrawShadowText(&dc, rect, &m_CaptionFont, RGB(0, 0, 0xFF), RGB(0xFF, 0xFF, 0xFF), m_strCaption);
  }

 protected:
  CTreeCtrl m_Tree;
  KString m_strCaption;
  CPropertyPage* m_pCurrentPage = nullptr;
  CFont m_CaptionFont;
  ClassLinkList2<CPropertyPage> m_Pages{1};
  int m_nInitialPage = 0;

 private:
  BOOL m_bSelecting = FALSE;
};
