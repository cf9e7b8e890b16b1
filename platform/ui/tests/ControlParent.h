#pragma once
// A parent window for control tests: it keeps every WM_NOTIFY code and
// WM_COMMAND notification its children send, and can refuse a change.

#include <algorithm>
#include <vector>

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Wnd.h"

class ControlParent : public CWnd {
 public:
  std::vector<UINT> notifies;
  std::vector<UINT> commands;      // notification codes of WM_COMMAND
  std::vector<UINT> scrolls;       // WM_VSCROLL/WM_HSCROLL positions
  LRESULT answer = 0;              // what every WM_NOTIFY is answered with
  int lastDelta = 0;

  BOOL Make(int width = 300, int height = 200) {
    ui::EnsureApplication();
    if (!CreateEx(0, AfxRegisterWndClass(0), u"parent", WS_POPUP, CRect(0, 0, width, height), nullptr, 0)) return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
  }
  BOOL OnNotify(WPARAM, LPARAM l, LRESULT* result) override {
    auto* hdr = reinterpret_cast<NMHDR*>(l);
    notifies.push_back(hdr->code);
    if (hdr->code == UDN_DELTAPOS) lastDelta = reinterpret_cast<NMUPDOWN*>(l)->iDelta;
    *result = answer;
    return TRUE;
  }
  BOOL OnCommand(WPARAM w, LPARAM l) override {
    if (l) commands.push_back(HIWORD(w));
    return TRUE;
  }
  void OnVScroll(UINT, UINT pos, CScrollBar*) { scrolls.push_back(pos); }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map =
        MessageMapBuilder<ControlParent>(CWnd::GetMessageMap()).On(WM_VSCROLL, &ControlParent::OnVScroll);
    return &map;
  }
  int Count(UINT code) const { return static_cast<int>(std::count(notifies.begin(), notifies.end(), code)); }
};
