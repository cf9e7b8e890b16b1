#include "gui/LinkCtrl.h"

#include <unistd.h>

#include "platform/win32/FileAttributes.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Process.h"
#include "util/CharSet.h"

KLinkCtrl::KLinkCtrl(LPCTSTR url, COLORREF hover, COLORREF normal) : m_crHover(hover), m_crNormal(normal) {
  SetURL(url);
}

KLinkCtrl::~KLinkCtrl() = default;

void KLinkCtrl::SetURL(LPCTSTR text) { m_strURL = text ? text : _T(""); }

const MessageMap* KLinkCtrl::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<KLinkCtrl>(CStatic::GetMessageMap())
                                    .Reflect(WM_CTLCOLORSTATIC, &KLinkCtrl::CtlColor)
                                    .ControlReflect(STN_CLICKED, &KLinkCtrl::OnClicked)
                                    .On(WM_TIMER, &KLinkCtrl::OnTimer)
                                    .On(WM_PAINT, &KLinkCtrl::OnPaint);
  return &map;
}

HCURSOR KLinkCtrl::ArrowCursor() {
  static const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  return arrow;
}

HCURSOR KLinkCtrl::HandCursor() {
  static const HCURSOR hand = [] {
    HCURSOR c = LoadCursor(nullptr, IDC_HAND);
    if (!c) c = LoadCursor(AfxGetResourceHandle(), _T("IDC_LINK_HAND"));
    return c ? c : ArrowCursor();
  }();
  return hand;
}

LRESULT KLinkCtrl::CtlColor(WPARAM wParam, LPARAM) {
  DWORD style = GetStyle();
  // Clicks reach the parent, and come back reflected, only with SS_NOTIFY.
  if (!(style & SS_NOTIFY)) ModifyStyle(0, SS_NOTIFY);
  if (!m_bTimerStarted) {
    SetTimer(kHoverTimer, kHoverPeriodMs);
    // The first paint already shows the right colour.
    UpdateHover();
    m_bTimerStarted = TRUE;
  }
  // Pictures, frames and the other non-wrapping kinds keep the parent's
  // look. The kind is taken from the type bits alone: SS_NOPREFIX sits in
  // the same low byte and must not take the link look away from a text.
  if ((style & SS_TYPEMASK) >= 3) return 0;
  if (!m_font.GetSafeHandle()) {
    HFONT current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (!current) current = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    LOGFONTW lf{};
    CFont::FromHandle(current)->GetLogFont(&lf);
    lf.lfUnderline = TRUE;
    m_font.CreateFontIndirect(&lf);
  }
  CDC* dc = CDC::FromHandle(reinterpret_cast<HDC>(wParam));
  dc->SelectObject(&m_font);
  dc->SetTextColor(m_crCurrent);
  dc->SetBkMode(TRANSPARENT);
  return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
}

// The layer's own text static never asks its parent for colours, so a text
// link draws itself as a system static does: the parent's answer to
// WM_CTLCOLORSTATIC (which comes back to CtlColor) sets up the DC, then the
// text goes in with the static's alignment. Pictures stay the layer's.
void KLinkCtrl::OnPaint() {
  DWORD style = GetStyle();
  DWORD type = style & SS_TYPEMASK;
  if (type >= 3) {
    Default();
    return;
  }
  CPaintDC dc(this);
  CWnd* parent = GetParent();
  HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(parent->SendMessage(
                              WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                              reinterpret_cast<LPARAM>(m_hWnd)))
                        : nullptr;
  CRect client;
  GetClientRect(&client);
  if (brush) ::FillRect(dc.GetSafeHdc(), &client, brush);
  CString text;
  GetWindowText(text);
  UINT format = DT_WORDBREAK | (type == 1 ? DT_CENTER : type == 2 ? DT_RIGHT : DT_LEFT);
  if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  dc.DrawText(text, &client, format);
}

void KLinkCtrl::OnTimer(UINT_PTR id) {
  if (id == kHoverTimer) UpdateHover();
  Default();
}

void KLinkCtrl::UpdateHover() {
  POINT point{};
  GetCursorPos(&point);
  ScreenToClient(&point);
  CRect client;
  GetClientRect(&client);
  bool inside = PtInRect(&client, point) != FALSE;
  COLORREF colour = inside ? m_crHover : m_crNormal;
  if (colour != m_crCurrent) {
    m_crCurrent = colour;
    Invalidate(TRUE);
  }
  m_hCursor = m_crCurrent == m_crHover ? HandCursor() : ArrowCursor();
  // The layer keeps no per-class cursor, so the control sets the cursor of
  // its own window while the pointer is over it; outside it leaves the
  // cursor of whatever lies under the pointer alone.
  if (inside) SetCursor(m_hCursor);
}

void KLinkCtrl::OnClicked() {
  if (m_strURL.IsEmpty()) GetWindowText(m_strURL);
  BeginWaitCursor();
  if (m_onOpen) m_onOpen(m_strURL);
  else OpenLinkTarget(m_strURL);
  EndWaitCursor();
}

namespace {
bool StartsWithNoCase(const CString& text, const char16_t* prefix) {
  std::u16string_view p(prefix);
  if (static_cast<size_t>(text.GetLength()) <= p.size()) return false;
  return text.Left(static_cast<int>(p.size())).CompareNoCase(prefix) == 0;
}
}  // namespace

bool KLinkCtrl::IsOpenableTarget(const CString& target) {
  if (target.IsEmpty()) return false;
  for (int i = 0; i < target.GetLength(); ++i)
    if (target[i] < 0x20 || target[i] == 0x7F) return false;
  for (const char16_t* scheme : {u"http://", u"https://", u"ftp://", u"mailto:"})
    if (StartsWithNoCase(target, scheme)) return target.Find(u' ') < 0;
  // A local page may carry a query or an anchor that the browser keeps, so
  // "file://" addresses are opened as they are; the file itself must exist.
  CString path = target;
  if (StartsWithNoCase(target, u"file://")) {
    path = target.Mid(7);
    const int cut = path.FindOneOf(u"?#");
    if (cut >= 0) path = path.Left(cut);
  }
  if (path.IsEmpty() || path[0] != u'/') return false;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // A link never starts a program: an executable file is not handed over.
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) || ::access(static_cast<const char*>(CImmutableANSIString(path, CP_UTF8)), X_OK) != 0;
}

BOOL KLinkCtrl::OpenLinkTarget(const CString& target) {
  if (!IsOpenableTarget(target)) return FALSE;
  // The target is one quoted argument of the opener, never a command line
  // of its own; a path is absolute, so it cannot pass for an option.
  std::u16string commandLine = u"xdg-open " + QuoteCommandLineArg(target.str(), true);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return FALSE;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return TRUE;
}
