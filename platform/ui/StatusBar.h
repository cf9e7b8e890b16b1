#pragma once
// The status bar along the bottom of a frame: panes of text, the first of
// them the frame's message pane, the ones marked stretch taking the room
// the others leave.

#include <vector>

#include "platform/ui/FrameWnd.h"

constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_NOBORDERS = 0x0100;
constexpr UINT SBPS_POPOUT = 0x0200;
constexpr UINT SBPS_DISABLED = 0x04000000;
constexpr UINT SBPS_STRETCH = 0x08000000;

class CStatusBar : public CPane {
 public:
  static constexpr int kHeight = 22;
  BOOL Create(CWnd* parent, DWORD style = WS_CHILD | WS_VISIBLE | CBRS_BOTTOM, UINT id = 0xE801);
  // One pane per id; a pane's text is the string of its id (none for
  // ID_SEPARATOR, which makes the first pane stretch).
  BOOL SetIndicators(const UINT* ids, int count);
  int GetCount() const { return static_cast<int>(m_panes.size()); }
  int CommandToIndex(UINT id) const;
  UINT GetItemID(int index) const;
  BOOL SetPaneText(int index, LPCTSTR text, BOOL update = TRUE);
  CString GetPaneText(int index) const;
  void SetPaneInfo(int index, UINT id, UINT style, int width);
  void GetPaneInfo(int index, UINT& id, UINT& style, int& width) const;
  UINT GetPaneStyle(int index) const;
  void SetPaneStyle(int index, UINT style);
  void GetItemRect(int index, LPRECT rect) const;
  int CalcThickness(int length) const override;

  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  const MessageMap* GetMessageMap() const override;

 protected:
  // Paints pane `index` (its border and text) into r.
  virtual void DrawPane(CDC& dc, int index, const CRect& r);

 private:
  struct Pane {
    UINT id = 0;
    UINT style = SBPS_NORMAL;
    int width = 0;
    CString text;
  };
  bool Valid(int index) const { return index >= 0 && index < GetCount(); }
  std::vector<Pane> m_panes;
};
