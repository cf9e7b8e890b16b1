#pragma once
// TListCtrl: the report-view list control of most list views. It paints its
// own rows when the owning template gives the list LVS_OWNERDRAWFIXED
// (colours per row through OnSetRowColors, column alignment, one small image
// per row), offers typed cell setters and selection queries, and tells its
// parent about right clicks, Return/Tab and background erases through three
// registered messages (wParam 0, lParam the list's handle). The class is
// exported by name from its own shared library.

#include <vector>

#include "platform/ui/ListCtrl.h"

#if defined(TLISTCTRL_BUILD)
#define TLISTCTRL_API __attribute__((visibility("default")))
#else
#define TLISTCTRL_API
#endif

class TLISTCTRL_API TListCtrl : public CListCtrl {
 public:
  // The colours of one row. Exported members take it by reference, so its
  // layout (six COLORREFs in this order) is part of the interface.
  struct CRowColors {
    COLORREF crBackground;
    COLORREF crText;
    COLORREF crSelBackground;
    COLORREF crSelText;
    COLORREF crDisabledBackground;
    COLORREF crDisabledText;
    // Read from the system colours each time, so a change shows at the next paint.
    CRowColors()
        : crBackground(GetSysColor(COLOR_WINDOW)),
          crText(GetSysColor(COLOR_WINDOWTEXT)),
          crSelBackground(GetSysColor(COLOR_HIGHLIGHT)),
          crSelText(GetSysColor(COLOR_HIGHLIGHTTEXT)),
          crDisabledBackground(GetSysColor(COLOR_BTNFACE)),
          crDisabledText(GetSysColor(COLOR_WINDOWTEXT)) {}
  };

  // Registered at static initialisation, before any window exists; UINT so
  // that message maps can hold them by reference.
  static const UINT RESIZE_COLUMN;
  static const UINT RETURN;
  static const UINT RIGHT_BUTTON_DOWN;

  TListCtrl();
  ~TListCtrl() override;

  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  // Paints one row of any report list with the given colours.
  static void DrawListLine(CListCtrl& list, LPDRAWITEMSTRUCT dis, CRowColors& colors);
  // Lets a derived class colour one row; the base leaves the defaults.
  virtual void OnSetRowColors(int row, CRowColors& colors);

  static int GetListItemImage(CListCtrl& list, int row);  // 0 when the row cannot be read
  int GetItemImage(int row);
  void SetItemImage(int row, int image);
  static BOOL IsListItemSelected(CListCtrl& list, int row);
  BOOL IsItemSelected(int row);

  int GetSelItem();  // first selected row, -1 when none
  // Every selected row in ascending order, as full row indexes; returns
  // their number.
  unsigned int GetSelItems(std::vector<int>& rows);
  // The selected row; without one, beeps and shows `message` (or a fixed
  // English text when null) and returns -1.
  int GetSelLine(const WCHAR* message);
  BOOL SetCurSel(int row);

  int SetItemText(int row, int column, int value);  // written unsigned, as "%u"
  int SetItemText(int row, int column, double value, int precision);
  int SetItemText(int row, int column, CString text);
  double GetItemSum(int row, int column);  // the cell read as a number, ',' ignored

  BOOL PreTranslateMessage(MSG* msg) override;
  const MessageMap* GetMessageMap() const override;
  static const MessageMap* GetThisMessageMap();

  // The point of a right-button press in screen coordinates, while
  // RIGHT_BUTTON_DOWN is being sent; (0, 0) at all other times.
  CPoint m_ptRightClick;

 protected:
  BOOL OnEraseBkgnd(CDC* dc);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnRButtonDown(UINT flags, CPoint point);
  void OnVScroll(UINT code, UINT pos, CScrollBar* bar);
};
