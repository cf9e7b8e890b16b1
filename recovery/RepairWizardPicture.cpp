#include "recovery/RepairWizardPicture.h"

#include <algorithm>

#include "gui/HTMLStatic.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"
#include "resources/recovery.h"

void ShowRepairWizardPicture(CWnd* page) {
  CWnd* control = page ? page->GetDlgItem(IDC_REPAIR_PICTURE) : nullptr;
  if (!control) return;
  static HBITMAP picture = nullptr;
  if (!picture) picture = LoadBitmapW(nullptr, MAKEINTRESOURCEW(IDB_REPAIR_WIZARD));
  if (picture && !control->SendMessage(STM_GETIMAGE, IMAGE_BITMAP, 0))
    control->SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
}

namespace {

// The text's control and where its laid-out content ends, in the page's
// client coordinates; false when the text is not laid out (no window, no
// content).
bool TextArea(CWnd* page, CHTMLStatic& text, CRect& area, int& contentBottom) {
  if (!page || !text.GetSafeHwnd()) return false;
  const int height = text.GetContentHeight();
  if (height <= 0) return false;
  text.GetWindowRect(&area);
  page->ScreenToClient(&area);
  contentBottom = area.top + height;
  return true;
}

CRect PlaceOf(CWnd* page, CWnd* control) {
  CRect r;
  control->GetWindowRect(&r);
  page->ScreenToClient(&r);
  return r;
}

// The text's control ends at `bottom`, so that it covers nothing below.
void EndTextAt(CWnd* page, CHTMLStatic& text, CRect area, int bottom) {
  area.bottom = std::min(static_cast<int>(area.bottom), bottom);
  text.MoveWindow(&area, FALSE);
  page->Invalidate(TRUE);
}

}  // namespace

void PlaceBelowText(CWnd* page, CHTMLStatic& text, std::initializer_list<int> ids) {
  CRect area;
  int content = 0;
  CWnd* first = page && ids.size() ? page->GetDlgItem(*ids.begin()) : nullptr;
  if (!first || !TextArea(page, text, area, content)) return;
  const CRect top = PlaceOf(page, first);
  // A line's space between the text and the first control.
  const int gap = std::max(8, static_cast<int>(top.Height()));
  const int wanted = content + gap;
  if (wanted >= top.top) return;
  const int shift = top.top - wanted;
  for (int id : ids) {
    CWnd* control = page->GetDlgItem(id);
    if (!control) continue;
    CRect r = PlaceOf(page, control);
    r.OffsetRect(0, -shift);
    control->MoveWindow(&r, FALSE);
  }
  EndTextAt(page, text, area, wanted - gap / 2);
}

void GrowBelowText(CWnd* page, CHTMLStatic& text, int id) {
  CRect area;
  int content = 0;
  CWnd* control = page ? page->GetDlgItem(id) : nullptr;
  if (!control || !TextArea(page, text, area, content)) return;
  CRect r = PlaceOf(page, control);
  // Half a line's space: the list reads as the text's continuation.
  const int wanted = content + 8;
  if (wanted >= r.top) return;
  r.top = wanted;
  control->MoveWindow(&r, FALSE);
  EndTextAt(page, text, area, wanted - 4);
}
