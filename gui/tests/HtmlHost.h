#pragma once
// What the tests of the markup renderer share: a host window that keeps
// what renderers send it, pictures of exact sizes, and a short text form of
// a column's items so that a parse can be compared with one string.

#include <string>
#include <vector>

#include "BmpFiles.h"
#include "gui/AlignInfo.h"
#include "gui/FormatTextOutCtrl.h"
#include "gui/HTMLControlItemList.h"
#include "gui/ImageInfo.h"
#include "gui/RegisteredMessages.h"
#include "gui/WordInfo.h"
#include "platform/ui/WinApi.h"

namespace htmltest {

inline std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 128 ? static_cast<char>(*text) : '?';
  return out;
}

// A window that holds renderers and keeps what they send.
class Host : public CWnd {
 public:
  std::vector<UINT> commandIds;      // WM_COMMAND low words
  std::vector<HWND> commandSources;  // WM_COMMAND lParam
  std::vector<std::string> links;    // FormatTextOutCtrl_LINK_WAS_CLICKED
  struct Event {
    std::string name;
    HWND window;
    UINT message;
  };
  std::vector<Event> events;  // FormatTextOutCtrl_CONTROL_MESSAGE
  std::vector<std::string> chartRequests;
  std::vector<UINT> notifyCodes;
  std::vector<UINT_PTR> notifyIds;
  LRESULT notifyAnswer = 0;
  LRESULT commandAnswer = 0;
  // Fills chart requests: sweeps of the slices to add.
  std::vector<int> sweeps;
  // Asks the reporting check box for its state inside the report.
  bool queryInReport = false;

  BOOL Make(int width = 400, int height = 300) {
    ui::EnsureApplication();
    if (!CreateEx(0, AfxRegisterWndClass(0), u"host", WS_POPUP, CRect(0, 0, width, height), nullptr, 0))
      return FALSE;
    ShowWindow(SW_SHOW);
    return TRUE;
  }
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg != WM_COMMAND) return CWnd::WindowProc(msg, w, l);
    commandIds.push_back(LOWORD(w));
    commandSources.push_back(reinterpret_cast<HWND>(l));
    return commandAnswer;
  }
  BOOL OnNotify(WPARAM, LPARAM l, LRESULT* result) override {
    auto* header = reinterpret_cast<NMHDR*>(l);
    notifyCodes.push_back(header->code);
    notifyIds.push_back(header->idFrom);
    *result = notifyAnswer;
    return TRUE;
  }
  LRESULT OnLink(WPARAM w, LPARAM) {
    links.push_back(Narrow(reinterpret_cast<const char16_t*>(w)));
    return 0;
  }
  LRESULT OnControl(WPARAM w, LPARAM l) {
    auto* event = reinterpret_cast<CHTMLControlEvent*>(l);
    events.push_back({Narrow(reinterpret_cast<const char16_t*>(w)), event->hWnd, event->message});
    if (queryInReport) ::SendMessageW(event->hWnd, BM_GETCHECK, 0, 0);
    return 0;
  }
  LRESULT OnChart(WPARAM w, LPARAM l) {
    chartRequests.push_back(Narrow(reinterpret_cast<const char16_t*>(w)));
    auto* data = reinterpret_cast<CFormatTextOutCtrl::CChartData*>(l);
    data->m_strTitle = u"Title";
    for (int sweep : sweeps) {
      auto* item = new CFormatTextOutCtrl::CChartData::CItem;
      item->m_nSweep = sweep;
      item->m_crColor = RGB(200, 0, 0);
      item->m_strLabel = u"slice";
      data->m_items.InsertAfter(item);
    }
    return 0;
  }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<Host>(CWnd::GetMessageMap())
                                      .Registered(FormatTextOutCtrl_LINK_WAS_CLICKED, &Host::OnLink)
                                      .Registered(FormatTextOutCtrl_CONTROL_MESSAGE, &Host::OnControl)
                                      .Registered(FormatTextOutCtrl_REQUEST_CHART_DATA, &Host::OnChart);
    return &map;
  }
};

// One item in short: W[text] word, B break, A<n> alignment, T table (with
// its cell count), I image, other kinds by class.
inline std::string Describe(const CFormatTextOutCtrl::CHTMLItem* item) {
  if (auto* word = dynamic_cast<const CWordInfo*>(item))
    return item->GetKind() == CFormatTextOutCtrl::kLineBreak ? "B" : "W[" + Narrow(word->GetText()) + "]";
  if (auto* align = dynamic_cast<const CAlignInfo*>(item)) return "A" + std::to_string(align->GetAlign());
  if (auto* table = dynamic_cast<const CFormatTextOutCtrl::CTable*>(item))
    return "T" + std::to_string(table->GetColumnCount()) + "x" + std::to_string(table->GetRowCount());
  if (dynamic_cast<const CImageInfo*>(item)) return "I";
  return "X";
}

inline std::string Describe(const CFormatTextOutCtrl::CColumn* column) {
  std::string out;
  if (!column) return "<none>";
  for (INT_PTR i = 0; i < column->m_items.GetSize(); ++i) {
    if (i) out += ' ';
    out += Describe(column->m_items[i]);
  }
  return out;
}

// A solid picture of that size and colour in `dir`; its absolute path.
inline std::u16string SolidBmp(const bmptest::TempDir& dir, const std::string& name, int w, int h, COLORREF color) {
  return dir.Write(name, bmptest::Picture24(w, h, [color](int, int) { return color; }).Bytes());
}

}  // namespace htmltest
