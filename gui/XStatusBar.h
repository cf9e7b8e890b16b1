#pragma once
// A status bar that paints all of its panes itself: text, a number, a
// bitmap resource or a progress control per pane, with colours and a font
// for the enabled and the disabled state, alignment, and optional
// scrolling (a ticker) or tiling. Mouse messages over the bar go to the
// window that created it.

#include <map>
#include <memory>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/DC.h"
#include "platform/ui/StatusBar.h"

// Index 0 of each pair belongs to the disabled state, index 1 to the
// enabled state.
class XPaneInfo {
 public:
  // Kinds and behaviours of the mode word; its low 20 bits are DT_ flags.
  static constexpr DWORD kFormatMask = 0x000FFFFF;
  static constexpr DWORD kKindMask = 0x00F00000;
  static constexpr DWORD kText = 0x100000, kNumber = 0x200000, kBitmap = 0x400000, kProgress = 0x800000;
  static constexpr DWORD kScrollX = 0x01000000, kScrollY = 0x02000000, kAnimate = 0x0F000000;
  static constexpr DWORD kRepeat = 0x10000000, kStretch = 0x20000000, kSmooth = 0x40000000;

  XPaneInfo();
  XPaneInfo(const XPaneInfo& other);             // all but the progress control
  XPaneInfo& operator=(const XPaneInfo& other);  // likewise; drops this one's control
  ~XPaneInfo() = default;

  void SetDefault();
  void SetText(LPCWSTR enabled, LPCWSTR disabled = nullptr);
  void SetBitmap(LPCWSTR enabled, LPCWSTR disabled = nullptr);
  void SetNumber(int enabled, int disabled = 0);
  void SetFgColor(COLORREF enabled, COLORREF disabled = COLORREF(-1));
  void SetBkColor(COLORREF enabled, COLORREF disabled = COLORREF(-1));
  void SetFont(LPCWSTR face, int pointSize);
  // With the progress kind, creates the pane's control as a child of the
  // most recently constructed bar; returns whether that worked.
  BOOL SetMode(DWORD mode);

  COLORREF crText[2];
  COLORREF crBack[2];
  CString strText[2];
  std::unique_ptr<CProgressCtrl> pProgress;
  LOGFONTW lf;
  DWORD dwMode;
  int nScrollX = 0;
  int nScrollY = 0;
};

class XStatusBar : public CStatusBar {
 public:
  static constexpr UINT_PTR kTimerId = 20000;

  XStatusBar();
  ~XStatusBar() override;
  BOOL CreateStatusBar(CWnd* parent, const UINT* indicators, int count, UINT style0 = SBPS_STRETCH);
  virtual BOOL SetIndicators(const UINT* indicators, int count);

  UINT GetPaneID(int index) const;
  UINT GetPaneStyleEx(int index) const;
  int GetPaneWidth(int index) const;
  UINT SetPaneStyleEx(int index, UINT style);
  int SetPaneWidth(int index, int width);
  // The pane under the point (bar client coordinates; converted in place
  // from the dialog's when the owner is a dialog), or -1.
  int HitTest(CPoint& point);
  // Indexes outside the panes throw std::out_of_range.
  void SavePaneInfo(int index);
  void RestorePaneInfo(int index);
  XPaneInfo& Pane(int index) { return *m_aPanes.at(static_cast<size_t>(index)); }
  BOOL IsTimerRunning() const { return m_nTimer != 0; }

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  const MessageMap* GetMessageMap() const override;

 protected:
  void OnPaint();
  void OnTimer(UINT_PTR id);
  void OnDestroy();
  LRESULT OnMouse(WPARAM wParam, LPARAM lParam);

 private:
  void DrawTextPane(CDC& dc, XPaneInfo& pane, int index, const CRect& rect);
  void DrawBitmapPane(CDC& dc, XPaneInfo& pane, const CRect& rect);
  void DrawGrip(CDC& dc);

  std::vector<std::unique_ptr<XPaneInfo>> m_aPanes;
  std::map<int, XPaneInfo> m_mapSaved;
  UINT_PTR m_nTimer = 0;
  bool m_bPaneOn = false;
  CWnd* m_pOwner = nullptr;
};
