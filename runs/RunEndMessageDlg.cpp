#include "runs/RunEndMessageDlg.h"

#include <algorithm>

#include "gui/HtmlSafeText.h"
#include "platform/ui/WinApi.h"

namespace {

// The plain text as the box's HTML: each line made safe on its own, the
// breaks kept.
KString ToHtml(const KString& plain) {
  KString html;
  int start = 0;
  for (;;) {
    const int end = plain.Find(TCHAR('\n'), start);
    html += MakeHtmlSafeText(end < 0 ? plain.Mid(start) : plain.Mid(start, end - start));
    if (end < 0) return html;
    html += _T("<BR>");
    start = end + 1;
  }
}

}  // namespace

CRunEndMessageDlg::CRunEndMessageDlg(const TCHAR* text, UINT style, HWND runWindow)
    : CHTMLMessageBox(ToHtml(text ? text : _T("")), style), m_strPlain(text ? text : _T("")), m_hRunWindow(runWindow) {}

CRect CRunEndMessageDlg::PlaceBeside(const CRect& run, CSize size, const CRect& work) {
  constexpr int kGap = 8;
  const int left = std::clamp<int>(run.left + (run.Width() - size.cx) / 2, work.left, std::max<int>(work.left, work.right - size.cx));
  const int top = std::clamp<int>(run.top + (run.Height() - size.cy) / 2, work.top, std::max<int>(work.top, work.bottom - size.cy));
  if (run.bottom + kGap + size.cy <= work.bottom) return CRect(CPoint(left, run.bottom + kGap), size);
  if (run.top - kGap - size.cy >= work.top) return CRect(CPoint(left, run.top - kGap - size.cy), size);
  if (run.right + kGap + size.cx <= work.right) return CRect(CPoint(run.right + kGap, top), size);
  if (run.left - kGap - size.cx >= work.left) return CRect(CPoint(run.left - kGap - size.cx, top), size);
  return CRect(CPoint(left, std::max<int>(work.top, work.bottom - size.cy)), size);
}

BOOL CRunEndMessageDlg::OnInitDialog() {
  const BOOL result = CHTMLMessageBox::OnInitDialog();
  // The button that only closes the message (No to the log, or OK) is its
  // Cancel: Escape and the window's close box answer as it does.
  for (const int id : {IDNO, IDOK}) {
    CWnd* button = GetDlgItem(id);
    if (!button) continue;
    button->SetDlgCtrlID(IDCANCEL);
    if (GetDefID() == static_cast<DWORD>(MAKELONG(id, 0x534B))) SetDefID(IDCANCEL);
    break;
  }
  CRect run, box, work;
  if (!m_hRunWindow || !::IsWindow(m_hRunWindow) || !::GetWindowRect(m_hRunWindow, &run)) return result;
  GetWindowRect(&box);
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0) || work.IsRectEmpty()) return result;
  // The rectangles are the windows' own; the desktop's frames and title
  // bars lie around them, and the message keeps clear of both.
  const int frame = GetSystemMetrics(SM_CYCAPTION) + 8;
  run.InflateRect(frame, frame);
  const CRect place = PlaceBeside(run, box.Size(), work);
  SetWindowPos(nullptr, place.left, place.top, 0, 0, SWP_NOZORDER | SWP_NOSIZE | SWP_NOACTIVATE);
  return result;
}
