#pragma once
// The docking manager of a frame with docking panes (the Ex frames): the
// sides panes may dock on, the panes docked on each side in the order they
// were docked, the auto-hide strips of folded panes, and the tabbed panes
// it made when one pane was attached to another.

#include <vector>

#include "platform/ui/DockablePane.h"

class CDC;

// How a dragged pane shows where it would dock. Panes here are docked by
// code (there is no dragging), so the mode changes nothing; it is kept for
// callers that set and ask it.
enum AFX_DOCK_TYPE { DT_UNDEFINED = 0, DT_IMMEDIATE = 1, DT_STANDARD = 2, DT_SMART = 0x80 };

class CDockingManager {
 public:
  // Width of the strip that holds the tabs of a side's auto-hidden panes.
  static constexpr int kAutoHideStrip = 22;
  // Width of the splitter beside a docked pane that may be resized, and the
  // least a dragged pane and the content beside it keep.
  static constexpr int kSplitter = 5;
  static constexpr int kMinPaneThickness = 60;
  static constexpr int kMinContent = 120;

  explicit CDockingManager(CFrameWnd* frame) : m_pFrame(frame) {}
  ~CDockingManager();
  CDockingManager(const CDockingManager&) = delete;
  CDockingManager& operator=(const CDockingManager&) = delete;

  static void SetDockingMode(AFX_DOCK_TYPE mode);
  static AFX_DOCK_TYPE GetDockingMode();

  void EnableDocking(DWORD align) { m_dwDockAlign = align; }
  DWORD GetEnabledAlignment() const { return m_dwDockAlign; }
  BOOL EnableAutoHidePanes(DWORD align) { return (m_dwAutoHideAlign = align), TRUE; }
  DWORD GetAutoHideAlignment() const { return m_dwAutoHideAlign; }

  // Docks the pane on its own side (its alignment, or the first side it
  // allows); a pane with a size keeps its extent across that side.
  void DockPane(CBasePane* pane, UINT dockBarId = 0, LPCRECT rect = nullptr);
  BOOL IsPaneDocked(const CBasePane* pane) const;
  void RemovePane(CBasePane* pane);
  // The panes of a side, docked or auto-hidden, in layout order.
  std::vector<CBasePane*> PanesOn(DWORD align) const;
  std::vector<CDockablePane*> AutoHiddenPanes(DWORD align) const;
  // The tab of an auto-hidden pane on its side's strip, in the frame's
  // client coordinates; empty for a pane that is not auto-hidden.
  CRect GetAutoHideTabRect(const CDockablePane* pane) const;

  // Lays the panes out in `area` (the frame's client area less its bars)
  // and leaves in it what the content gets. Slid-in auto-hidden panes lie
  // over the content.
  void LayoutPanes(CRect& area);
  // Paints the auto-hide strips onto the frame's background.
  void PaintStrips(CDC& dc) const;
  // A click on the frame's own face: a strip tab slides its pane in or
  // out, anything else folds a slid-in pane away. TRUE when it was a tab.
  BOOL OnFrameClick(CPoint point);
  // The splitter of a resizable docked pane under the point (frame client
  // coordinates); null when none is.
  CBasePane* SplitterAt(CPoint point) const;
  // Dragging a splitter: a press on it starts, moves resize the pane (the
  // frame lays itself out again), the release ends. TRUE while a drag runs.
  BOOL OnFrameMouseMove(CPoint point);
  BOOL OnFrameButtonUp(CPoint point);
  BOOL IsDraggingSplitter() const { return m_pDragged != nullptr; }

  // Tabbed panes made by CDockablePane::AttachToTabWnd, owned here, and the
  // docked place one pane hands over to another.
  void AdoptTabbedPane(CDockablePane* tabbed, CBasePane* inPlaceOf);
  void Undock(CBasePane* pane);
  // A dying pane leaves the layout without a new layout.
  void ForgetPane(CBasePane* pane);

 private:
  CFrameWnd* m_pFrame;
  // The area the last layout was given: the strips lie along its edges.
  CRect m_area;
  DWORD m_dwDockAlign = 0;
  DWORD m_dwAutoHideAlign = 0;
  std::vector<CBasePane*> m_docked;
  std::vector<CDockablePane*> m_ownedPanes;
  struct CSplitter {
    CBasePane* pPane;
    CRect rect;
  };
  std::vector<CSplitter> m_splitters;  // of the last layout
  CBasePane* m_pDragged = nullptr;
  int m_nGrabOffset = 0;  // where in the splitter it was taken, from the pane's edge
};
