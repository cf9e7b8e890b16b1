// Property sheets and wizards: the sheet window, its buttons and tabs, and
// the page changes with the PSN_* notifications.

#include "platform/ui/PropertySheet.h"

#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include "platform/ui/TabCtrl.h"
#include "platform/ui/Core.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinApp.h"

namespace {
constexpr int kMargin = 7, kButtonW = 75, kButtonH = 23, kGap = 6, kSeparatorH = 2;
constexpr int kTabId = 0x3020;

// Converts the template's dialog units to pixels with the base units of its own font: with a base
// of 6 by 13, a 200 by 100 template gives 200*6/4 = 300 by 100*13/8 = 162. A template that is not
// found yields 0 by 0, which cannot enlarge the maximum that Layout takes.
SIZE TemplateSize(LPCWSTR name) {
  const ui::DialogTemplate* t = ui::FindDialogTemplate(name);
  if (!t) return SIZE{0, 0};
  SIZE base = ui::DialogBaseUnits(t->fontFace.c_str(), t->pointSize);
  return SIZE{t->cx * base.cx / 4, t->cy * base.cy / 8};
}

// The control of the window's top-level window that has the keyboard
// focus, or takes it when that window becomes active. A sheet that is not
// shown yet, or not the active window, still keeps the control a page
// chose; GetFocus, which asks the active window, would not see it.
HWND FocusKeptBy(HWND window) {
  ui::detail::WindowRecord* rec = ui::detail::Lookup(window);
  if (!rec || !rec->widget) return nullptr;
  return ui::detail::HandleOf(rec->widget->window()->focusWidget());
}

// A page made from a template name yields 0. OnWizardStep treats 0 as "the neighbour" before it
// searches, so such a page can't be the target of a jump by id.
UINT TemplateIdOf(const CPropertyPage* p) {
  return IS_INTRESOURCE(p->m_psp.pszTemplate) ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(p->m_psp.pszTemplate)) : 0;
}
}  // namespace

// ---- CPropertyPage ----
CPropertyPage::CPropertyPage(UINT templateId, UINT captionId) : CDialog(templateId) {
  m_psp.pszTemplate = MAKEINTRESOURCEW(templateId);
  if (captionId) m_strCaption.LoadString(captionId);
}
CPropertyPage::CPropertyPage(LPCTSTR templateName, UINT captionId) : CDialog(templateName) {
  // This keeps the pointer, not the characters, and Layout reads it again on every run, so the
  // name must stay valid as long as the page belongs to a sheet.
  m_psp.pszTemplate = templateName;
  if (captionId) m_strCaption.LoadString(captionId);
}

BOOL CPropertyPage::PreTranslateMessage(MSG* msg) {
  // A page has no OK or Next of its own: the sheet's are the ones meant.
  if (m_pSheet && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return FALSE;
  return CDialog::PreTranslateMessage(msg);
}

BOOL CPropertyPage::OnSetActive() { return TRUE; }
// UpdateData(TRUE) moves the controls' contents into the members and fails when a check does.
// OnNotify turns that FALSE into a nonzero result, which makes LeaveActive refuse the page change.
BOOL CPropertyPage::OnKillActive() { return UpdateData(TRUE); }
// Goes through OnOK, so a page that overrides OnOK is called for Apply as well as for the sheet's
// OK.
BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}
void CPropertyPage::OnReset() { OnCancel(); }
BOOL CPropertyPage::OnQueryCancel() { return TRUE; }
LRESULT CPropertyPage::OnWizardBack() { return 0; }
LRESULT CPropertyPage::OnWizardNext() { return 0; }
BOOL CPropertyPage::OnWizardFinish() { return TRUE; }
// A page does not end anything itself: OK and Cancel belong to the sheet.
void CPropertyPage::OnOK() { m_bModified = FALSE; }
void CPropertyPage::OnCancel() {}

// The flag is set here first, so it holds even before the sheet has a window. With a window, the
// message makes the sheet find the page by its handle and run ShowButtons, which enables or greys
// Apply.
void CPropertyPage::SetModified(BOOL changed) {
  m_bModified = changed;
  if (m_pSheet && m_pSheet->m_hWnd) m_pSheet->SendMessage(changed ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd));
}

// Greying Cancel also makes PressButton refuse it. Escape and WM_CLOSE call OnCancelSheet directly
// and don't depend on the button's state.
void CPropertyPage::CancelToClose() {
  if (!m_pSheet || !m_pSheet->m_hWnd) return;
  m_pSheet->SetDlgItemText(IDOK, u"Close");
  if (HWND c = ::GetDlgItem(m_pSheet->m_hWnd, IDCANCEL)) ::EnableWindow(c, FALSE);
}

// The first non-empty source wins: a title set with PSP_USETITLE, then the page window's text,
// then the stored caption, which is all that is left before the window exists.
CString CPropertyPage::GetTitle() const {
  if ((m_psp.dwFlags & PSP_USETITLE) && m_psp.pszTitle && *m_psp.pszTitle) return CString(m_psp.pszTitle);
  CString title;
  if (m_hWnd) GetWindowText(title);
  return title.IsEmpty() ? m_strCaption : title;
}

// Only notifications that carry the sheet's window as sender are page events; those of the page's
// own controls go on to CDialog. The hooks answer TRUE for "agreed" while the sheet reads nonzero
// as "refused", hence the negations: OnKillActive returning FALSE becomes a result of 1.
BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!m_pSheet || hdr->hwndFrom != m_pSheet->m_hWnd) return CDialog::OnNotify(wParam, lParam, result);
  switch (hdr->code) {
    case PSN_SETACTIVE:
      // Runs on each activation and before OnSetActive, so that texts the page writes in
      // OnSetActive come after the translation.
      ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), GetLangToolTip());
      *result = OnSetActive() ? 0 : -1;
      return TRUE;
    case PSN_KILLACTIVE: *result = !OnKillActive(); return TRUE;
    case PSN_APPLY: *result = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE; return TRUE;
    case PSN_RESET: OnReset(); return TRUE;
    case PSN_QUERYCANCEL: *result = !OnQueryCancel(); return TRUE;
    case PSN_WIZBACK: *result = OnWizardBack(); return TRUE;
    case PSN_WIZNEXT: *result = OnWizardNext(); return TRUE;
    case PSN_WIZFINISH: *result = !OnWizardFinish(); return TRUE;
    // Help reaches the page as an ordinary IDHELP command, so a page handles it as if the button
    // were its own.
    case PSN_HELP: SendMessage(WM_COMMAND, IDHELP, 0); return TRUE;
    default: return CDialog::OnNotify(wParam, lParam, result);
  }
}

// ---- CPropertySheet ----
CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage)
    : m_pParentWnd(parent), m_nStartPage(selectPage) {
  if (captionId) m_strCaption.LoadString(captionId);
}
CPropertySheet::CPropertySheet(LPCTSTR caption, CWnd* parent, UINT selectPage)
    : m_strCaption(caption), m_pParentWnd(parent), m_nStartPage(selectPage) {}
// The window must go while m_pages and m_tab still exist, because the sheet's handlers use both.
CPropertySheet::~CPropertySheet() {
  if (m_hWnd) DestroyWindow();
}

// The sheet stores the bare pointer and never deletes it: the caller owns the page and must keep
// it alive until it is removed or the sheet is gone. The tab is appended like the page, since tab
// index and page index must stay equal. The page's window is made later, on its first activation.
void CPropertySheet::AddPage(CPropertyPage* page) {
  if (!page) return;
  page->m_pSheet = this;
  m_pages.push_back(page);
  if (m_hWnd) {
    if (m_tab) m_tab->InsertItem(GetPageCount() - 1, page->m_strCaption);
    Layout();
  }
}

void CPropertySheet::RemovePage(CPropertyPage* page) { RemovePage(GetPageIndex(page)); }
void CPropertySheet::RemovePage(int index) {
  // Also catches the -1 that GetPageIndex returns for a page that isn't in this sheet.
  if (index < 0 || index >= GetPageCount()) return;
  CPropertyPage* p = m_pages[static_cast<size_t>(index)];
  if (p->m_hWnd) p->DestroyWindow();
  p->m_pSheet = nullptr;
  m_pages.erase(m_pages.begin() + index);
  if (m_tab) m_tab->DeleteItem(index);
  // The active page is gone without being asked, so there is no old page to hide. Its successor
  // has slid into the same index, or the new last page is taken: removing page 2 of 0..2 activates
  // min(2, 1) = 1. Removing an earlier page only shifts the active index down by one.
  if (index == m_active) {
    m_active = -1;
    if (m_hWnd && !m_pages.empty()) Activate(std::min(index, GetPageCount() - 1), 1);
  } else if (index < m_active) {
    --m_active;
  }
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? m_pages[static_cast<size_t>(index)] : nullptr;
}
int CPropertySheet::GetPageIndex(CPropertyPage* page) const {
  auto it = std::find(m_pages.begin(), m_pages.end(), page);
  return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}
CPropertyPage* CPropertySheet::GetActivePage() const { return GetPage(m_active); }
CTabCtrl* CPropertySheet::GetTabControl() const { return m_tab.get(); }

void CPropertySheet::SetTitle(LPCTSTR title, UINT style) {
  m_strCaption = title;
  if (style & PSH_PROPTITLE) m_strCaption = CString(u"Properties for ") + m_strCaption;
  if (m_hWnd) SetWindowText(m_strCaption);
}

// Sends synchronously and returns the page's answer. A page without a window, or an index out of
// range, answers 0, which the callers read as "no objection". The sheet's handle in the header is
// what CPropertyPage::OnNotify recognises.
LRESULT CPropertySheet::Notify(int index, UINT code) {
  CPropertyPage* p = GetPage(index);
  if (!p || !p->m_hWnd) return 0;
  NMHDR hdr{m_hWnd, 0, code};
  return ::SendMessageW(p->m_hWnd, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
}

// Pages get their windows on first use, and further calls return at once. The new window is hidden
// because the page may still refuse PSN_SETACTIVE; Activate shows it after it has agreed.
BOOL CPropertySheet::CreatePage(int index) {
  CPropertyPage* p = GetPage(index);
  if (!p) return FALSE;
  if (p->m_hWnd) return TRUE;
  p->m_pSheet = this;
  if (!p->CreateFromTemplate(this, TRUE)) return FALSE;
  p->ShowWindow(SW_HIDE);
  Layout();
  return TRUE;
}

BOOL CPropertySheet::LeaveActive() {
  // A page that fails its checks keeps the focus.
  return m_active < 0 || Notify(m_active, PSN_KILLACTIVE) == 0;
}

// Shows the first page from index on that accepts PSN_SETACTIVE, moving by step past those that
// answer -1: from page 0, Activate(1, 1) lands on 2 if page 1 refuses. Step 0 tries that one page
// alone. The old page isn't asked for permission here; callers that need it call LeaveActive
// first.
BOOL CPropertySheet::Activate(int index, int step) {
  for (int i = index; i >= 0 && i < GetPageCount(); i += step) {
    if (!CreatePage(i)) return FALSE;
    int old = m_active;
    // Set before the notification so that a page calling GetActivePage or SetWizardButtons from
    // OnSetActive already counts as the active one. A refusal puts the old index back.
    m_active = i;
    if (Notify(i, PSN_SETACTIVE) == -1) {
      m_active = old;
      if (step == 0) return FALSE;
      continue;
    }
    // The old page is hidden only once the new one has agreed, so a failed change leaves it on
    // view. The test old != i covers activating the current page again, as OnWizardStep may do.
    if (CPropertyPage* o = GetPage(old); o && o->m_hWnd && old != i) o->ShowWindow(SW_HIDE);
    CPropertyPage* p = GetPage(i);
    Layout();
    p->ShowWindow(SW_SHOW);
    // The keys go to the page's first field, unless the page chose one:
    // a page is hidden while it is made, which takes the focus it set away.
    const HWND focus = FocusKeptBy(m_hWnd);
    if (!focus || !::IsChild(p->m_hWnd, focus))
      if (HWND first = ::GetNextDlgTabItem(p->m_hWnd, nullptr, FALSE)) ::SetFocus(first);
    if (m_tab) m_tab->SetCurSel(i);
    // A wizard without a title of its own is titled by its current page,
    // as wizards are; else the window manager would show the program's
    // name.
    if (IsWizard() && m_strCaption.IsEmpty() && !GetLangBlock()) SetWindowText(p->GetTitle());
    ShowButtons();
    OnActivePageChanged();
    return TRUE;
  }
  return FALSE;
}

BOOL CPropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) return FALSE;
  // Without a window there is nothing to switch, so the index is only kept for Build to start
  // with.
  if (!m_hWnd) {
    m_nStartPage = static_cast<UINT>(index);
    return TRUE;
  }
  if (!LeaveActive()) return FALSE;
  return Activate(index, 0);
}

void CPropertySheet::SetWizardButtons(DWORD flags) {
  m_wizardButtons = flags;
  ShowButtons();
}

void CPropertySheet::SetFinishText(LPCTSTR text) {
  m_finishText = text;
  // The flag puts Finish in the place of Next through ShowButtons. The stored text serves a sheet
  // that has no window yet: Build labels the button with it.
  m_wizardButtons |= PSWIZB_FINISH;
  if (m_hWnd) SetDlgItemText(ID_WIZFINISH, text);
  ShowButtons();
}

void CPropertySheet::ShowButtons() {
  if (!m_hWnd) return;
  if (IsWizard()) {
    bool finishAlways = m_psh.dwFlags & PSH_WIZARDHASFINISH;
    // Either flag brings Finish into view; PSWIZB_DISABLEDFINISH shows it greyed.
    bool finish = (m_wizardButtons & (PSWIZB_FINISH | PSWIZB_DISABLEDFINISH)) != 0;
    ::EnableWindow(::GetDlgItem(m_hWnd, ID_WIZBACK), (m_wizardButtons & PSWIZB_BACK) != 0);
    ::EnableWindow(::GetDlgItem(m_hWnd, ID_WIZNEXT), (m_wizardButtons & PSWIZB_NEXT) != 0);
    ::ShowWindow(::GetDlgItem(m_hWnd, ID_WIZNEXT), finish && !finishAlways ? SW_HIDE : SW_SHOW);
    ::ShowWindow(::GetDlgItem(m_hWnd, ID_WIZFINISH), finish || finishAlways ? SW_SHOW : SW_HIDE);
    ::EnableWindow(::GetDlgItem(m_hWnd, ID_WIZFINISH), !(m_wizardButtons & PSWIZB_DISABLEDFINISH) &&
                                                           (finish || (m_wizardButtons & PSWIZB_FINISH)));
  } else if (HWND apply = ::GetDlgItem(m_hWnd, ID_APPLY_NOW)) {
    bool changed = std::any_of(m_pages.begin(), m_pages.end(), [](CPropertyPage* p) { return p->m_bModified; });
    ::EnableWindow(apply, changed);
  }
  // Build makes the Help button if the sheet or at least one page offers help, so it must be
  // enabled anew for whichever page is active.
  if (HWND help = ::GetDlgItem(m_hWnd, IDHELP)) {
    CPropertyPage* p = GetActivePage();
    ::EnableWindow(help, (m_psh.dwFlags & PSH_HASHELP) || (p && (p->m_psp.dwFlags & PSP_HASHELP)));
  }
}

void CPropertySheet::Layout() {
  if (!m_hWnd) return;
  // A wizard's heading stands above its pages, the same for every page; a
  // page that heads itself (PSP_HIDEHEADER) is laid over the band, so that
  // it needs no more room than its template. `page` is the room of such a
  // page: band and page together.
  const int band = IsWizard() && !m_tab ? GetHeadingBandHeight() : 0;
  // Starts from the last result, so the room for pages only grows; removing the largest page does
  // not shrink the sheet.
  SIZE page = m_pageSize;
  for (CPropertyPage* p : m_pages) {
    SIZE s = TemplateSize(p->m_psp.pszTemplate);
    if (!(p->m_psp.dwFlags & PSP_HIDEHEADER)) s.cy += band;
    page.cx = std::max(page.cx, s.cx), page.cy = std::max(page.cy, s.cy);
  }
  m_pageSize = page;
  // From here page.cy is the room below the band. With a band of 40, a 200 high page with heading
  // needs 240 and a 230 high one without it needs 230, so the room is 240 and page.cy becomes 200.
  page.cy -= band;
  const int top = kMargin + band;
  CRect area(kMargin, top, kMargin + page.cx, top + page.cy);
  if (m_tab) {
    CRect tabRect(kMargin, kMargin, kMargin + page.cx, kMargin + page.cy);
    // Grows the page area to the outer rectangle of the tab control. That pushes its left and top
    // edges outwards, so it is moved back to the margin, and the second AdjustRect finds the place
    // inside it for the pages.
    m_tab->AdjustRect(TRUE, &tabRect);
    tabRect.OffsetRect(kMargin - tabRect.left, kMargin - tabRect.top);
    m_tab->MoveWindow(&tabRect);
    area = tabRect;
    m_tab->AdjustRect(FALSE, &area);
  }
  for (CPropertyPage* p : m_pages)
    if (p->m_hWnd) {
      const int pageTop = m_tab || !(p->m_psp.dwFlags & PSP_HIDEHEADER) ? area.top : kMargin;
      // A page laid over the band gets the band's height as well: with a band of 40 its top is 7
      // instead of 47 and its height 200 + 47 - 7 = 240.
      p->MoveWindow(area.left, pageTop, page.cx, page.cy + area.top - pageTop);
    }
  int bottom = (m_tab ? area.bottom + 6 : area.bottom) + kMargin;
  // However small the pages are, the sheet is at least 5*(75+6)+7 = 412 wide, so that the button
  // row has room.
  int width = std::max<int>(area.right + kMargin + (m_tab ? 4 : 0), 5 * (kButtonW + kGap) + kMargin);
  // Every wizard has the same frame: its page, a line across, the buttons.
  if (HWND line = ::GetDlgItem(m_hWnd, kSeparatorId)) {
    ::MoveWindow(line, kMargin, bottom, width - 2 * kMargin, kSeparatorH, TRUE);
    bottom += kSeparatorH + kMargin;
  }
  // The buttons sit in one row at the bottom right, in the order of the
  // ids, the last one at the right margin.
  const int order[] = {ID_WIZBACK, ID_WIZNEXT, ID_WIZFINISH, IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP};
  std::vector<HWND> row;
  for (int id : order)
    if (HWND b = ::GetDlgItem(m_hWnd, id)) row.push_back(b);
  // Next and Finish share one place.
  int places = static_cast<int>(row.size());
  if (::GetDlgItem(m_hWnd, ID_WIZNEXT) && ::GetDlgItem(m_hWnd, ID_WIZFINISH)) --places;
  // Each place is a button and a gap, and the last gap is given back. Back, Next, Finish and
  // Cancel take three places: at width 412, x starts at 412-7-243+6 = 168, and Cancel ends at
  // 330+75 = 405, the right margin.
  int x = width - kMargin - places * (kButtonW + kGap) + kGap;
  for (HWND b : row) {
    ::MoveWindow(b, x, bottom, kButtonW, kButtonH, TRUE);
    // Not advancing after Next puts Finish, which follows it in the order, on the same spot.
    if (::GetDlgCtrlID(b) != ID_WIZNEXT) x += kButtonW + kGap;
  }
  CRect client;
  GetClientRect(&client);
  // Layout runs on every page change, so the window is resized only when the size differs.
  if (client.Width() != width || client.Height() != bottom + kButtonH + kMargin)
    SetWindowPos(nullptr, 0, 0, width, bottom + kButtonH + kMargin, SWP_NOMOVE | SWP_NOZORDER);
}

// Makes the window, buttons and first page for both DoModal and Create, but leaves the sheet
// hidden for them to show.
BOOL CPropertySheet::Build(CWnd* parent, BOOL modal) {
  ui::EnsureApplication();
  m_bModal = modal;
  m_bEnded = FALSE;
  // The answer if the window disappears without EndDialog being called.
  m_result = IDCANCEL;
  // The top-level window is taken rather than the parent itself, because DoModal disables the
  // owner and that must block the whole window.
  HWND owner = parent ? ::GetAncestor(parent->m_hWnd, GA_ROOT) : (AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr);
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  if (!CreateEx(WS_EX_DLGMODALFRAME, u"#32770", m_strCaption, style, 0, 0, 400, 300, owner, nullptr)) return FALSE;
  // No sizing border: the sheet's size follows its pages alone.
  ui::detail::FixWindowSize(m_hWnd);
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  auto button = [&](int id, LPCTSTR text, DWORD kind = BS_PUSHBUTTON) {
    HWND b = CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind, 0, 0, kButtonW, kButtonH,
                             m_hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
    ::SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  };
  bool help = m_psh.dwFlags & PSH_HASHELP;
  for (CPropertyPage* p : m_pages) help = help || (p->m_psp.dwFlags & PSP_HASHELP);
  if (IsWizard()) {
    button(ID_WIZBACK, u"< &Back");
    button(ID_WIZNEXT, u"&Next >", BS_DEFPUSHBUTTON);
    button(ID_WIZFINISH, m_finishText.IsEmpty() ? u"Finish" : static_cast<LPCTSTR>(m_finishText));
    button(IDCANCEL, u"Cancel");
    CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, 0, 10, kSeparatorH, m_hWnd,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSeparatorId)), nullptr, nullptr);
  } else {
    // From here on m_tab tells a tabbed sheet from a wizard in Layout and Activate. Tabs are
    // inserted in page order, which keeps their indexes equal.
    m_tab = std::make_unique<CTabCtrl>();
    m_tab->Create(WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 10, 10), this, kTabId);
    ::SendMessageW(m_tab->m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    for (int i = 0; i < GetPageCount(); ++i) {
      CPropertyPage* p = m_pages[static_cast<size_t>(i)];
      if (p->m_strCaption.IsEmpty())
        if (const ui::DialogTemplate* t = ui::FindDialogTemplate(p->m_psp.pszTemplate)) p->m_strCaption = CString(t->caption);
      m_tab->InsertItem(i, p->m_strCaption);
    }
    button(IDOK, u"OK", BS_DEFPUSHBUTTON);
    button(IDCANCEL, u"Cancel");
    if (!(m_psh.dwFlags & PSH_NOAPPLYNOW)) button(ID_APPLY_NOW, u"&Apply");
  }
  if (help) button(IDHELP, u"&Help");
  Layout();
  ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), GetLangToolTip());
  OnInitDialog();
  // A start page past the end becomes the last one: 9 with three pages gives 2. If every page from
  // there on refuses, the search begins again at page 0. A sheet without pages activates nothing.
  int start = std::min<int>(static_cast<int>(m_nStartPage), GetPageCount() - 1);
  if (!m_pages.empty() && !Activate(std::max(0, start), 1)) Activate(0, 1);
  // OnInitDialog and the activation may have changed the pages, and the centring below needs the
  // final size.
  Layout();
  if (owner) {
    CRect o, me;
    ::GetWindowRect(owner, &o);
    GetWindowRect(&me);
    SetWindowPos(nullptr, (o.left + o.right - me.Width()) / 2, (o.top + o.bottom - me.Height()) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  }
  return TRUE;
}

BOOL CPropertySheet::OnInitDialog() { return TRUE; }

INT_PTR CPropertySheet::DoModal() {
  CWnd* parent = m_pParentWnd;
  if (!Build(parent, TRUE)) return -1;
  // A wizard whose every page skipped itself has nothing to ask: it ends
  // as finished instead of showing an empty frame.
  if (IsWizard() && m_active < 0) {
    DestroyWindow();
    m_bModal = FALSE;
    return ID_WIZFINISH;
  }
  // Kept as a local copy because the window may be destroyed while the loop runs; the IsWindow
  // tests below need the old handle.
  HWND self = m_hWnd;
  HWND owner = ::GetParent(self);
  // An owner that was already disabled, by another modal window for instance, must not be enabled
  // when this sheet ends.
  bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
  if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
  ShowWindow(SW_SHOW);
  QEventLoop loop;
  m_loop = &loop;
  // The zero timer delays the hook until the loop runs. With the loop as its context, the call is
  // dropped if the loop is gone first.
  if (ui::ModalHook hook = ui::TakeModalHook())
    QTimer::singleShot(0, &loop, [hook, self] {
      if (::IsWindow(self)) hook(self);
    });
  int quit = 0;
  while (!m_bEnded && ::IsWindow(self) && !ui::detail::QuitRequested(&quit)) loop.exec();
  // The loop is a local object, so EndDialog must not find it after this point.
  m_loop = nullptr;
  // The owner is enabled before the sheet is destroyed; otherwise Windows could not activate it
  // and might bring another program's window to the front.
  if (ownerWasEnabled && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  if (::IsWindow(self)) DestroyWindow();
  m_bModal = FALSE;
  return m_result;
}

BOOL CPropertySheet::Create(CWnd* parent, DWORD, DWORD) {
  if (!Build(parent, FALSE)) return FALSE;
  ShowWindow(SW_SHOW);
  return TRUE;
}

// Only hides the window, so that a page handler still on the stack keeps it. DoModal destroys it
// once its loop has returned; a modeless sheet stays hidden until it is destroyed elsewhere.
void CPropertySheet::EndDialog(int result) {
  m_result = result;
  m_bEnded = TRUE;
  if (m_hWnd) ShowWindow(SW_HIDE);
  if (m_loop) static_cast<QEventLoop*>(m_loop)->exit();
}

// The order is fixed: the page first picks the target, then LeaveActive checks its data, then the
// new page is activated. An unknown template id, or a step past either end, changes nothing.
void CPropertySheet::OnWizardStep(int direction) {
  if (m_active < 0) return;
  // The page chooses: 0 the neighbour, -1 stay, or a template id.
  LRESULT target = Notify(m_active, direction > 0 ? PSN_WIZNEXT : PSN_WIZBACK);
  if (target == -1) return;
  int index = m_active + direction;
  if (target != 0) {
    index = -1;
    for (int i = 0; i < GetPageCount(); ++i)
      if (TemplateIdOf(GetPage(i)) == static_cast<UINT>(target)) index = i;
    if (index < 0) return;
  }
  if (index < 0 || index >= GetPageCount()) return;
  if (!LeaveActive()) return;
  int from = m_active;
  // Pages that refuse are skipped in the direction of travel: a jump from 1 to 3 tries 4 next, a
  // step back from 2 to 1 tries 0. If none accepts, the old page is activated again, because it
  // has already been sent PSN_KILLACTIVE.
  if (!Activate(index, index >= from ? 1 : -1)) Activate(from, 0);
}

// After the active page's check, pages apply in index order. The first refusal brings that page to
// the front and stops; pages before it have applied already and stay unmodified.
BOOL CPropertySheet::OnApplyNow() {
  if (!LeaveActive()) return FALSE;
  for (int i = 0; i < GetPageCount(); ++i) {
    CPropertyPage* p = GetPage(i);
    // A page that was never activated has no window, so the user can't have changed anything in
    // it.
    if (!p->m_hWnd) continue;
    if (Notify(i, PSN_APPLY) == PSNRET_INVALID_NOCHANGEPAGE) {
      Activate(i, 0);
      return FALSE;
    }
    p->m_bModified = FALSE;
  }
  ShowButtons();
  return TRUE;
}

BOOL CPropertySheet::OnFinishOrOk(bool ok) {
  if (IsWizard()) {
    // A wizard asks only its active page, and sends neither PSN_KILLACTIVE nor PSN_APPLY here, so
    // data must be checked and taken over in OnWizardFinish.
    if (Notify(m_active, PSN_WIZFINISH) != 0) return FALSE;
    EndDialog(ID_WIZFINISH);
    return TRUE;
  }
  if (!OnApplyNow()) return FALSE;
  if (ok) EndDialog(IDOK);
  return TRUE;
}

// Only the active page can veto the cancel. After that each page with a window gets PSN_RESET,
// before the sheet is hidden.
void CPropertySheet::OnCancelSheet() {
  if (m_active >= 0 && Notify(m_active, PSN_QUERYCANCEL) != 0) return;
  for (int i = 0; i < GetPageCount(); ++i) Notify(i, PSN_RESET);
  EndDialog(IDCANCEL);
}

void CPropertySheet::OnHelpButton() { Notify(m_active, PSN_HELP); }

BOOL CPropertySheet::PressButton(int button) {
  UINT id = button == PSBTN_BACK      ? ID_WIZBACK
            : button == PSBTN_NEXT    ? ID_WIZNEXT
            : button == PSBTN_FINISH  ? ID_WIZFINISH
            : button == PSBTN_OK      ? IDOK
            : button == PSBTN_APPLYNOW ? ID_APPLY_NOW
            : button == PSBTN_CANCEL  ? IDCANCEL
            : button == PSBTN_HELP    ? IDHELP
                                      : 0;
  if (!id || !m_hWnd) return FALSE;
  // A disabled button does nothing, as when clicked.
  HWND b = ::GetDlgItem(m_hWnd, static_cast<int>(id));
  if (!b || !::IsWindowEnabled(b)) return FALSE;
  // Takes the same path as a click and runs at once. TRUE means the button was pressed, not that
  // the page agreed to the step.
  OnCommand(MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(b));
  return TRUE;
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  UINT id = LOWORD(wParam);
  // A zero lParam means that no control sent the command, so menu and accelerator commands with
  // these ids work like the buttons.
  if (HIWORD(wParam) == BN_CLICKED || lParam == 0) {
    switch (id) {
      case ID_WIZBACK: OnWizardStep(-1); return TRUE;
      case ID_WIZNEXT: OnWizardStep(1); return TRUE;
      case ID_WIZFINISH: OnFinishOrOk(true); return TRUE;
      case IDOK: OnFinishOrOk(true); return TRUE;
      case ID_APPLY_NOW: OnFinishOrOk(false); return TRUE;
      case IDCANCEL: OnCancelSheet(); return TRUE;
      case IDHELP: OnHelpButton(); return TRUE;
      default: break;
    }
  }
  // Commands of the page's menus and accelerators go to the page.
  if (CPropertyPage* p = GetActivePage(); p && p->m_hWnd && p->OnCmdMsg(id, HIWORD(wParam), nullptr, nullptr)) return TRUE;
  return CWnd::OnCommand(wParam, lParam);
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (m_tab && hdr->hwndFrom == m_tab->m_hWnd) {
    if (hdr->code == TCN_SELCHANGING) {
      *result = !LeaveActive();
      return TRUE;
    }
    if (hdr->code == TCN_SELCHANGE) {
      // The old page has already agreed during TCN_SELCHANGING, so LeaveActive isn't called a
      // second time.
      Activate(m_tab->GetCurSel(), 0);
      return TRUE;
    }
  }
  return CWnd::OnNotify(wParam, lParam, result);
}

LRESULT CPropertySheet::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case PSM_CHANGED:
    case PSM_UNCHANGED:
      for (CPropertyPage* p : m_pages)
        if (p->m_hWnd == reinterpret_cast<HWND>(wParam)) p->m_bModified = msg == PSM_CHANGED;
      ShowButtons();
      return 0;
    case PSM_SETWIZBUTTONS: SetWizardButtons(static_cast<DWORD>(lParam)); return 0;
    case PSM_PRESSBUTTON: PressButton(static_cast<int>(wParam)); return 0;
    case PSM_SETCURSEL: return SetActivePage(static_cast<int>(wParam));
    case PSM_GETCURRENTPAGEHWND: return reinterpret_cast<LRESULT>(GetActivePage() ? GetActivePage()->m_hWnd : nullptr);
    case PSM_GETTABCONTROL: return reinterpret_cast<LRESULT>(m_tab ? m_tab->m_hWnd : nullptr);
    // Closing the window counts as Cancel, so the active page can veto it; the default handling,
    // which would destroy the window, is not reached.
    case WM_CLOSE: OnCancelSheet(); return 0;
    default: return CWnd::WindowProc(msg, wParam, lParam);
  }
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN) &&
      ::GetKeyState(VK_CONTROL) >= 0) {
    if (msg->wParam == VK_ESCAPE) {
      OnCancelSheet();
      return TRUE;
    }
    HWND focus = msg->hwnd;
    // Return in a multi-line field, on a button or in a control that takes
    // every key stays there.
    if (ui::detail::WindowRecord* r = ui::detail::Lookup(focus))
      if ((ui::detail::EqualsNoCase(r->className, u"Edit") && (r->style & ES_WANTRETURN)) ||
          ui::detail::EqualsNoCase(r->className, u"Button") ||
          (::SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS))
        return FALSE;
    // Through PressButton a greyed button ignores Return, yet the key still counts as handled. In
    // a wizard PSWIZB_FINISH decides between Finish and Next.
    PressButton(IsWizard() ? ((m_wizardButtons & PSWIZB_FINISH) ? PSBTN_FINISH : PSBTN_NEXT) : PSBTN_OK);
    return TRUE;
  }
  return FALSE;
}
