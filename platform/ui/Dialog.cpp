// CDialog: windows and controls made from dialog templates, the modal loop,
// keyboard navigation and data exchange.

#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <map>

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Core.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/Resources.h"
#include "platform/ui/WinApp.h"

using namespace ui::detail;

namespace ui {
namespace {
// Waits here between SetModalHook and the next modal loop, which takes it out through
// TakeModalHook.
ModalHook g_modalHook;

// One font per face and size, alive as long as the program: dialogs share it.
HFONT TemplateFont(const DialogTemplate& t) {
  // The key holds every template field that goes into the LOGFONTW; a field added below must join
  // the key, or dialogs that differ in it would share a font.
  static std::map<std::tuple<std::u16string, int, int, bool>, HFONT> fonts;
  auto key = std::make_tuple(t.fontFace, t.pointSize, t.weight, t.italic);
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  LOGFONTW lf{};
  // Points become pixels at 96 per inch: 8 points give 10.67, rounded to 11. The minus sign asks
  // for character height instead of cell height.
  lf.lfHeight = -static_cast<LONG>(std::lround(t.pointSize * 96.0 / 72.0));
  lf.lfWeight = t.weight;
  lf.lfItalic = t.italic;
  lf.lfCharSet = DEFAULT_CHARSET;
  // A long face name is cut to leave room for the terminator, which the zeroed structure supplies.
  size_t n = std::min<size_t>(t.fontFace.size(), LF_FACESIZE - 1);
  std::copy_n(t.fontFace.data(), n, lf.lfFaceName);
  return fonts[key] = CreateFontIndirectW(&lf);
}
}  // namespace

void SetModalHook(ModalHook hook) { g_modalHook = std::move(hook); }
// Moves the hook out so that it serves one window only. The explicit reset is needed because a
// moved-from std::function has an unspecified value and might still test as set.
ModalHook TakeModalHook() {
  ModalHook h = std::move(g_modalHook);
  g_modalHook = nullptr;
  return h;
}

// Measures the font that the controls will use, so that template units scale with it. A null face
// falls back to "MS Shell Dlg".
SIZE DialogBaseUnits(LPCWSTR face, int pointSize) {
  DialogTemplate t;
  t.fontFace = face ? face : u"MS Shell Dlg";
  t.pointSize = pointSize;
  QFontMetrics fm(FontOf(TemplateFont(t)));
  // The average width of the letters, as Windows measures it.
  int width = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The string has 52 letters, so dividing by 26 gives twice the average, and adding one before
  // halving rounds it: a width of 338 gives 13, then 7.
  return SIZE{(width / 26 + 1) / 2, fm.height()};
}

// Builds the window hidden, adds font and controls, centres it, and only then sends WM_INITDIALOG,
// so the handler finds all controls in place. Null means that creation failed or that the handler
// destroyed the window.
HWND CreateDialogWindow(const DialogTemplate& t, HWND parent, bool child) {
  SIZE base = DialogBaseUnits(t.fontFace.c_str(), t.pointSize);
  // A horizontal unit is a quarter of the average letter width and a vertical one an eighth of the
  // height. With base units of 6 by 13, a 50 by 14 button becomes 75 by 22 pixels, fractions
  // dropped.
  auto px = [&](int v) { return v * base.cx / 4; };
  auto py = [&](int v) { return v * base.cy / 8; };
  // Visibility is held back so that the user does not watch the controls appear; the template's
  // own flag is honoured at the end.
  DWORD style = t.style & ~WS_VISIBLE;
  // A page must not carry the frame of a top-level window, and WS_POPUP cannot be combined with
  // WS_CHILD.
  if (child) style = (style & ~(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU)) | WS_CHILD;
  const char16_t* cls = t.className.empty() ? u"#32770" : t.className.c_str();
  HWND h = CreateWindowExW(t.exStyle, cls, t.caption.c_str(), style, child ? px(t.x) : 0, child ? py(t.y) : 0,
                           px(t.cx), py(t.cy), parent, nullptr, nullptr, nullptr);
  if (!h) return nullptr;
  if (!child && !(style & WS_THICKFRAME)) detail::FixWindowSize(h);
  HFONT font = TemplateFont(t);
  SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (const DialogItem& item : t.items) {
    HWND c = CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                             px(item.x), py(item.y), px(item.cx), py(item.cy), h,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), nullptr, nullptr);
    if (!c) {
      // With DS_NOFAILCREATE a control that cannot be made is left out; without it one failure
      // takes down the whole dialog, including the controls already created.
      if (t.style & DS_NOFAILCREATE) continue;
      DestroyWindow(h);
      return nullptr;
    }
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (!child) {
    // Centred on the owner, or on the screen without one.
    RECT around{0, 0, 1024, 768}, me;
    // A hidden owner counts as none, so the default rectangle stays in use.
    if (parent && IsWindowVisible(parent)) GetWindowRect(parent, &around);
    GetWindowRect(h, &me);
    int w = me.right - me.left, hh = me.bottom - me.top;
    // Half of the two edges' sum less the width gives the left side: an owner from 100 to 500 and
    // a dialog 200 wide give 200.
    SetWindowPos(h, nullptr, (around.left + around.right - w) / 2, (around.top + around.bottom - hh) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
  }
  HWND first = GetNextDlgTabItem(h, nullptr, FALSE);
  // A nonzero answer asks for the default focus; a handler that has set the focus itself returns
  // zero. The control is tested again because the handler may have destroyed it.
  if (SendMessageW(h, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0) && first && IsWindow(first))
    SetFocus(first);
  // The handler may also have destroyed the dialog, so the handle is checked before showing and
  // again before it is returned.
  if (IsWindow(h) && (t.style & WS_VISIBLE)) ShowWindow(h, SW_SHOW);
  return IsWindow(h) ? h : nullptr;
}

}  // namespace ui

// ---- CDialog ----
CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {
  m_lpszTemplateName = MAKEINTRESOURCEW(templateId);
  m_nIDHelp = templateId;
}
// Only the pointer is kept, so the name must stay alive until the dialog has been created.
CDialog::CDialog(LPCTSTR templateName, CWnd* parent) : m_lpszTemplateName(templateName), m_pParentWnd(parent) {}
CDialog::~CDialog() = default;

BOOL CDialog::CreateFromTemplate(CWnd* parent, BOOL child) {
  const ui::DialogTemplate* t = ui::FindDialogTemplate(m_lpszTemplateName);
  if (!t) return SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND), FALSE;
  // The object is attached as the dialog window is made, so that it sees
  // WM_INITDIALOG.
  HWND parentHwnd = parent ? parent->m_hWnd : (AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr);
  // A dialog that is itself the main window must not become its own parent.
  if (parentHwnd == m_hWnd) parentHwnd = nullptr;
  ui::detail::PendCreation(this);
  HWND h = ui::CreateDialogWindow(*t, parentHwnd, child);
  // Withdrawn whether or not creation worked, so that this object is not left pending for some
  // later window.
  ui::detail::PendCreation(nullptr);
  return h != nullptr;
}

// Creates the dialog, disables its owner, runs a nested event loop until the dialog ends, then
// undoes both. Returns the EndDialog result, or -1 if creation failed or the window was destroyed
// without EndDialog.
INT_PTR CDialog::DoModal() {
  // These are reset before creation because OnInitDialog runs during it and may already call
  // EndDialog; a later reset would lose that result.
  m_bModal = TRUE;
  m_bEnded = FALSE;
  m_nModalResult = -1;
  // The parent may be a control or a page, so its top-level window is taken; disabling only the
  // child would leave the rest of that window usable.
  HWND owner = m_pParentWnd ? ::GetAncestor(m_pParentWnd->m_hWnd, GA_ROOT)
                            : (AfxGetMainWnd() ? AfxGetMainWnd()->m_hWnd : nullptr);
  CWnd* saveParent = m_pParentWnd;
  if (!CreateFromTemplate(owner ? CWnd::FromHandle(owner) : nullptr, FALSE)) {
    m_bModal = FALSE;
    return -1;
  }
  m_pParentWnd = saveParent;
  // The handle is copied since the member need not outlive the window, while the checks below
  // still have to ask about it.
  HWND self = m_hWnd;
  // An owner already disabled, for instance by an outer modal dialog, must stay disabled when this
  // one closes.
  bool ownerWasEnabled = owner && ::IsWindowEnabled(owner);
  if (ownerWasEnabled) ::EnableWindow(owner, FALSE);
  // Skips the loop when OnInitDialog has ended the dialog, since no later exit call would come to
  // stop it.
  if (!m_bEnded) {
    ::ShowWindow(self, SW_SHOW);
    QEventLoop loop;
    m_loop = &loop;
    // The zero timer fires once the loop is running, and having the loop as its context cancels it
    // if the loop goes first.
    if (ui::ModalHook hook = ui::TakeModalHook())
      QTimer::singleShot(0, &loop, [hook, self] {
        if (IsWindow(self)) hook(self);
      });
    // exec may return for other reasons, so the loop is entered again until the dialog has ended,
    // its window is gone or the program is quitting.
    int quit = 0;
    while (!m_bEnded && ::IsWindow(self) && !QuitRequested(&quit)) loop.exec();
    m_loop = nullptr;
  }
  // The owner is enabled before the dialog is destroyed; in the other order the system would find
  // it disabled and could activate another program's window.
  if (ownerWasEnabled && ::IsWindow(owner)) ::EnableWindow(owner, TRUE);
  if (::IsWindow(self)) ::DestroyWindow(self);
  m_bModal = FALSE;
  return m_nModalResult;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) { return Create(MAKEINTRESOURCEW(templateId), parent); }

BOOL CDialog::Create(LPCTSTR templateName, CWnd* parent) {
  m_lpszTemplateName = templateName;
  // A template given by name leaves the numeric id as it was.
  if (IS_INTRESOURCE(templateName)) m_nIDTemplate = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(templateName));
  m_pParentWnd = parent;
  m_bModal = FALSE;
  // Becomes a child only if the template has WS_CHILD and a parent is given; otherwise it is a
  // top-level window, owned by the main window when no parent is named.
  return CreateFromTemplate(parent, parent && (ui::FindDialogTemplate(templateName) &&
                                               (ui::FindDialogTemplate(templateName)->style & WS_CHILD)));
}

// Only hides the window. DoModal destroys a modal dialog after its loop, while a modeless one
// lives on until its user destroys it. The result and flag are set before the loop is told to
// exit, because DoModal reads them next.
void CDialog::EndDialog(int result) {
  m_nModalResult = result;
  m_bEnded = TRUE;
  if (m_bModal) {
    ::ShowWindow(m_hWnd, SW_HIDE);
    // There is no loop yet when this is called from OnInitDialog.
    if (m_loop) static_cast<QEventLoop*>(m_loop)->exit();
  } else {
    ::ShowWindow(m_hWnd, SW_HIDE);
  }
}

// Fills the controls from the members. TRUE lets CreateDialogWindow focus the first tab stop; an
// override that sets the focus itself returns FALSE.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // A failed validation keeps the dialog open with the focus on the field at fault.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

// Ends without UpdateData, so edits in the controls do not reach the members.
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnHelpCommand() { ::WinHelpW(m_hWnd, nullptr, 0, m_nIDHelp); }

void CDialog::TranslateOnOpen() { ui::TranslateDialogWindow(m_hWnd, GetLangBlock(), GetLangToolTip()); }

LRESULT CDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // Runs before any initialisation, so texts set there are not overwritten by the translation.
    TranslateOnOpen();
    LRESULT r = 0;
    // A WM_INITDIALOG handler in the message map takes the place of OnInitDialog, which is then
    // not called.
    if (OnWndMsg(msg, wParam, lParam, &r)) return r;
    return OnInitDialog();
  }
  if (msg == WM_CLOSE) {
    LRESULT r = 0;
    if (OnWndMsg(msg, wParam, lParam, &r)) return r;
    // Closing a dialog is pressing its cancel button.
    SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                reinterpret_cast<LPARAM>(::GetDlgItem(m_hWnd, IDCANCEL)));
    return 0;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

const MessageMap* CDialog::GetMessageMap() const {
  // Built once, on the first call, on top of the CWnd map. OnOK and OnCancel are virtual, so an
  // override is reached through these entries without a map entry of its own.
  static const MessageMap map = MessageMapBuilder<CDialog>(CWnd::GetMessageMap())
                                    .Command(IDOK, &CDialog::OnOK)
                                    .Command(IDCANCEL, &CDialog::OnCancel)
                                    .Command(IDHELP, &CDialog::OnHelpCommand);
  return &map;
}

BOOL CDialog::PreTranslateMessage(MSG* msg) { return ::IsDialogMessageW(m_hWnd, msg); }

void CDialog::NextDlgCtrl() const {
  if (HWND n = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), FALSE)) ::SetFocus(n);
}
void CDialog::PrevDlgCtrl() const {
  if (HWND n = ::GetNextDlgTabItem(m_hWnd, ::GetFocus(), TRUE)) ::SetFocus(n);
}
void CDialog::GotoDlgCtrl(CWnd* control) {
  if (control) ::SetFocus(control->m_hWnd);
}
// Only stores the id for Enter; button styles do not change, and a button styled BS_DEFPUSHBUTTON
// takes precedence over it.
void CDialog::SetDefID(UINT id) { m_nDefId = id; }
DWORD CDialog::GetDefID() const { return MAKELONG(m_nDefId, 0x534B); }
void CDialog::MapDialogRect(LPRECT rect) const { ::MapDialogRect(m_hWnd, rect); }

// ---- dialog functions ----
BOOL EndDialog(HWND dialog, INT_PTR result) {
  // Works only for a window attached to a CDialog object; for others it returns FALSE.
  auto* d = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(dialog));
  if (!d) return FALSE;
  d->EndDialog(static_cast<int>(result));
  return TRUE;
}

LONG GetDialogBaseUnits() {
  SIZE s = ui::DialogBaseUnits(u"MS Shell Dlg", 8);
  return MAKELONG(s.cx, s.cy);
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  if (!rect) return FALSE;
  WindowRecord* rec = Lookup(dialog);
  // Uses the dialog's current font with the same formula as DialogBaseUnits, so that results line
  // up with the controls. At 6 by 13, a right edge of 40 becomes 60 and a bottom of 16 becomes 26.
  QFontMetrics fm(FontOf(rec ? rec->font : nullptr));
  int cx = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  int cy = fm.height();
  rect->left = rect->left * cx / 4, rect->right = rect->right * cx / 4;
  rect->top = rect->top * cy / 8, rect->bottom = rect->bottom * cy / 8;
  return TRUE;
}

// Handles Escape and Enter for the dialog and its descendants. TRUE means the key is used up;
// FALSE leaves it to normal dispatch, as for key presses with Ctrl or Alt held.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (!msg || msg->message != WM_KEYDOWN || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) return FALSE;
  WindowRecord* focus = Lookup(msg->hwnd);
  if (msg->wParam == VK_ESCAPE) {
    // Sent even if the template has no cancel button; the control handle is then null.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    return TRUE;
  }
  if (msg->wParam == VK_RETURN) {
    // Multi-line fields that want Enter, and controls that claim all keys, get it before any
    // button is considered.
    if (focus && EqualsNoCase(focus->className, u"Edit") && (focus->style & ES_WANTRETURN)) return FALSE;
    if (focus && focus->hwnd != dialog && (SendMessageW(focus->hwnd, WM_GETDLGCODE, 0, 0) & DLGC_WANTALLKEYS))
      return FALSE;
    // A focused push button is pressed; otherwise the default button.
    if (focus && EqualsNoCase(focus->className, u"Button") && (focus->style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON) {
      SendMessageW(focus->hwnd, BM_CLICK, 0, 0);
      return TRUE;
    }
    // The choice is refined in steps: IDOK, then the id from SetDefID, then the first direct child
    // styled as default button.
    int id = IDOK;
    if (auto* d = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(dialog))) id = LOWORD(d->GetDefID());
    for (HWND c : ChildrenOf(dialog)) {
      WindowRecord* r = Lookup(c);
      if (EqualsNoCase(r->className, u"Button") && (r->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        id = static_cast<int>(r->id);
        break;
      }
    }
    HWND button = GetDlgItem(dialog, id);
    // A disabled default button swallows Enter. If no control has the id, the command is still
    // sent, so OnOK runs in a dialog without an OK button.
    if (button && !IsWindowEnabled(button)) return TRUE;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return TRUE;
  }
  return FALSE;
}

namespace ui {
namespace {
std::atomic<DialogTranslator> g_translator{nullptr};
}  // namespace

void SetDialogTranslator(DialogTranslator translator) { g_translator = translator; }

void TranslateDialogWindow(HWND dialog, LPCTSTR block, CToolTipCtrl* toolTip) {
  // The pointer is loaded once, so the test and the call see the same translator even if another
  // thread changes it in between.
  if (DialogTranslator translate = g_translator.load(); translate && block && dialog) translate(dialog, block, toolTip);
}

}  // namespace ui
