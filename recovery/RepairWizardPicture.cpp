#include "recovery/RepairWizardPicture.h"

#include <algorithm>

#include "gui/HTMLStatic.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WinApi.h"
#include "resources/recovery.h"
#include "util/CaseTables.h"

void ShowRepairWizardPicture(CWnd* page) {
  CWnd* control = page ? page->GetDlgItem(IDC_REPAIR_PICTURE) : nullptr;
  if (!control) return;
  static HBITMAP picture = nullptr;
  if (!picture) picture = LoadBitmapW(nullptr, MAKEINTRESOURCEW(IDB_REPAIR_WIZARD));
  if (picture && !control->SendMessage(STM_GETIMAGE, IMAGE_BITMAP, 0))
    control->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
}

KString WithPageHeading(const CPropertyPage* page, const KString& text) {
  if (CompareStringsNoCase(text.Left(6), _T("<P><B>")) == 0) return text;
  const KString title = page && page->m_psp.pszTitle ? KString(page->m_psp.pszTitle) : KString();
  if (title.IsEmpty()) return text;
  const KString body = CompareStringsNoCase(text.Left(2), _T("<P")) == 0 ? text : _T("<P>") + text + _T("</P>");
  return _T("<P><B>") + title + _T("</B></P>") + body;
}

void PlaceBelowText(CWnd* page, CHTMLStatic& text, std::initializer_list<int> ids) {
  if (!page || !text.GetSafeHwnd() || ids.size() == 0) return;
  const int height = text.GetContentHeight();
  CWnd* first = page->GetDlgItem(*ids.begin());
  if (height <= 0 || !first) return;
  CRect area, top;
  text.GetWindowRect(&area);
  page->ScreenToClient(&area);
  first->GetWindowRect(&top);
  page->ScreenToClient(&top);
  // A line's space between the text and the first control.
  const int gap = std::max(8, static_cast<int>(top.Height()));
  const int wanted = area.top + height + gap;
  if (wanted >= top.top) return;
  const int shift = top.top - wanted;
  for (int id : ids) {
    CWnd* control = page->GetDlgItem(id);
    if (!control) continue;
    CRect r;
    control->GetWindowRect(&r);
    page->ScreenToClient(&r);
    r.OffsetRect(0, -shift);
    control->MoveWindow(&r, FALSE);
  }
  area.bottom = std::min(static_cast<int>(area.bottom), wanted - gap / 2);
  text.MoveWindow(&area, FALSE);
  page->Invalidate(TRUE);
}
