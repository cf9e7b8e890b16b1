#pragma once
// CToolTipCtrl: a tooltip window that shows a short text while the mouse
// rests over one of its tools (a control window, or an area of a window's
// client). The window is a hidden popup owned by the window passed to
// Create; the tip itself is the toolkit's own tooltip.
//
// Mouse input in this layer does not pass the pre-translation walk, so the
// control watches the windows of its tools itself (the way TTF_SUBCLASS
// tools are watched everywhere). RelayEvent works as well and drives the
// same hover logic, so code that relays messages stays correct.

#include "platform/ui/CommCtrl.h"
#include "platform/ui/Wnd.h"

class CToolTipCtrl : public CWnd {
 public:
  // The window timers behind the delays: the first ends the initial (or
  // reshow) delay and shows the tip, the second hides it again.
  static constexpr UINT_PTR kShowTimerId = 1;
  static constexpr UINT_PTR kPopTimerId = 2;

  CToolTipCtrl() = default;

  BOOL Create(CWnd* parent, DWORD style = 0);
  BOOL CreateEx(CWnd* parent, DWORD style = 0, DWORD exStyle = 0);

  // An inactive control shows no tip (and hides the one it shows).
  void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate); }
  // Adds `wnd` (whole window, idTool 0) or an area of it (idTool and a
  // rectangle in its client coordinates) with the text. Adding a tool that
  // is already there replaces its text and area. A tool without text (or
  // with LPSTR_TEXTCALLBACK) shows no tip.
  BOOL AddTool(CWnd* wnd, LPCTSTR text = LPSTR_TEXTCALLBACKW, LPCRECT rectTool = nullptr, UINT_PTR idTool = 0);
  void DelTool(CWnd* wnd, UINT_PTR idTool = 0);
  void UpdateTipText(LPCTSTR text, CWnd* wnd, UINT_PTR idTool = 0);
  int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }
  // The tool's whole text; empty when there is no such tool.
  void GetText(CString& text, CWnd* wnd, UINT_PTR idTool = 0) const;
  // Fills `info` (text copied into a buffer the caller gives in lpszText,
  // of at least 80 characters) for the tool; FALSE when there is none.
  BOOL GetToolInfo(TOOLINFOW& info, CWnd* wnd, UINT_PTR idTool = 0) const;
  // The tool whose tip shows now; FALSE when no tip shows.
  BOOL GetCurrentTool(LPTOOLINFOW info) const {
    return static_cast<BOOL>(SendMessage(TTM_GETCURRENTTOOLW, 0, reinterpret_cast<LPARAM>(info)));
  }
  void RelayEvent(LPMSG msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }
  // Pixels; longer tips wrap at word boundaries. -1: no limit.
  int SetMaxTipWidth(int width) { return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width)); }
  int GetMaxTipWidth() const { return static_cast<int>(SendMessage(TTM_GETMAXTIPWIDTH)); }
  // Milliseconds for one of the TTDT_ delays; -1 restores its default.
  void SetDelayTime(DWORD duration, int time) {
    SendMessage(TTM_SETDELAYTIME, duration, MAKELPARAM(static_cast<WORD>(time), 0));
  }
  // All three delays from the initial one.
  void SetDelayTime(UINT delay) { SetDelayTime(TTDT_AUTOMATIC, static_cast<int>(delay)); }
  int GetDelayTime(DWORD duration) const { return static_cast<int>(SendMessage(TTM_GETDELAYTIME, duration)); }
  void Pop() { SendMessage(TTM_POP); }

 private:
  void FillInToolInfo(TOOLINFOW& info, CWnd* wnd, UINT_PTR idTool) const;
};

namespace ui::detail {
void RegisterToolTip();
}
