#pragma once
// A pie chart window with a title, a legend and a percentage on every large
// slice, turned by dragging with the left button. Hosts create the window
// with CWnd::Create and the class name kPieChartClassName, then set the
// title, the widths and the slices and run RecalcLayout.
//
// Angles are whole degrees growing clockwise on screen, 0 at 12 o'clock;
// slices follow one another clockwise in the order they were added,
// starting at the rotation.

#include <memory>
#include <vector>

#include "platform/ui/DC.h"
#include "platform/ui/GdiObject.h"
#include "platform/ui/Wnd.h"

constexpr const WCHAR* kPieChartClassName = u"PIE_CHART_CTRL";

// TRUE when the class was registered now; registering it again fails
// harmlessly (the class stays as first registered).
BOOL RegisterPieChartClass(HINSTANCE instance);

// One slice.
class CPieChartPiece {
 public:
  CPieChartPiece(COLORREF color, COLORREF textColor, int sweep, const CString& label, const CString& detail);
  CPieChartPiece(const CPieChartPiece&) = delete;
  CPieChartPiece& operator=(const CPieChartPiece&) = delete;

  COLORREF m_crColor;      // the slice and its legend box
  COLORREF m_crTextColor;  // the percentage printed on the slice
  CBrush m_brush;          // solid, of m_crColor
  int m_nSweep;            // degrees
  CString m_strLabel;      // legend text left of the box
  CString m_strDetail;     // legend text right of the box
};

class CPieChartCtrl : public CWnd {
 public:
  CPieChartCtrl();
  ~CPieChartCtrl() override;

  // Appends a slice and invalidates the window (without erasing). FALSE,
  // leaving the chart as it was, when the slice cannot be stored.
  BOOL AddPiece(COLORREF color, COLORREF textColor, int sweep, const CString& label, const CString& detail);
  // Deletes every slice; does not repaint.
  void RemoveAllPieces();
  void SetTitle(const CString& title);
  // Places the pie square from the client size, the title and the pie-area
  // width. Hosts run it after changing the public widths.
  void RecalcLayout();
  // A point on the pie's circle at `angle`, or at 3/5 of the radius when
  // `inner` is set.
  void GetPointOnCircle(int angle, POINT* point, BOOL inner) const;
  // The colour of the slice at `index`; an index at or beyond the end gives
  // the last slice's colour. At least one slice must exist.
  void GetPieceColor(int index, COLORREF* color) const;

  int GetPieceCount() const { return static_cast<int>(m_pieces.size()); }
  const CPieChartPiece* GetPiece(int index) const { return m_pieces.at(static_cast<size_t>(index)).get(); }
  const CString& GetTitle() const { return m_strTitle; }
  int GetRotation() const { return m_nRotation; }
  const CRect& GetPieRect() const { return m_rcPie; }
  int GetTitleHeight() const { return m_nTitleHeight; }

  const MessageMap* GetMessageMap() const override;

  // When greater than 0, only this much of the client width, from the left
  // edge, is used to place the pie.
  int m_nPieAreaWidth = 0;
  // Width of the legend's detail column at the right edge.
  int m_nLegendWidth = 0;
  COLORREF m_crDisc = RGB(0, 0, 255);
  COLORREF m_crOutline = RGB(0, 0, 0);

 protected:
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnSize(UINT type, int cx, int cy);

  // Everything OnPaint shows, drawn on `dc` over `client`.
  void DrawChart(CDC* dc, const CRect& client);

  int m_nRotation = 0;  // where the first slice starts; changed only by dragging
  int m_nTitleHeight = 0;
  CFont m_titleFont;
  CFont m_labelFont;
  CString m_strTitle;
  int m_nLastMouseX = 0;
  int m_nLastMouseY = 0;
  BOOL m_bDragging = FALSE;
  std::vector<std::unique_ptr<CPieChartPiece>> m_pieces;
  CRect m_rcPie{0, 0, 0, 0};
};
