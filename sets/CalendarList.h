#pragma once
// CCalendarList: the day grid of the backup calendar: six weeks of seven
// days, Monday first, under a strip with the weekday names. Each cell holds
// the run lines of its day; a cell with runs shows how many. A click
// selects a day, a double click lists the day's runs in a window of their
// own.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ui/GdiObject.h"
#include "platform/ui/Wnd.h"
#include "util/KStringArray.h"

class CListBoxDlg;

class CCalendarList : public CWnd {
 public:
  static constexpr int kCells = 42;
  static constexpr int kColumns = 7;
  static constexpr int kRows = 6;

  struct CCell {
    int nDay = 0;    // 1..31
    int nMonth = 0;  // 0..11
    int nYear = 0;   // since 1900
    int nColumn = 0;
    BOOL bInMonth = FALSE;
    int64_t nStart = 0;  // local midnight of the day, seconds since 1970
    KStringArray lines;
  };

  CCalendarList();
  ~CCalendarList() override;

  // Creates the grid at `rect` of the parent, under the weekday strip, and
  // fits its size to seven equal columns and six equal rows.
  BOOL Create(const RECT& rect, CWnd* parent, UINT id);

  // Fills the cells with the six weeks around the month (1..12) of the year
  // (full number, 2026) and clears every run line. The index of the cell
  // of that day, month and year, -1 when none has it.
  int SetMonth(int day, int month, int year);
  // 1 when the selection changed; an index outside 0..41 changes nothing.
  int SelectCell(int index);
  int GetSelectedCell() const { return m_nSelected; }
  // Day (1..31), month (1..12) and full year of the selected cell.
  void GetSelectedDate(int& day, int& month, int& year) const;
  // The language text that shows the number of runs in a cell (its %d
  // takes the number); 0 shows none.
  void SetCountFormat(int textNumber) { m_nCountText = textNumber; }

  const CCell& GetCell(int index) const { return m_Cells[static_cast<size_t>(index)]; }
  // Adds a run line to a cell unless the cell has it already.
  void AddLine(int index, const KString& line);
  // Sorts the run lines of every cell.
  void SortLines();
  // The index of the cell with that date (month 0..11, year since 1900),
  // -1 when none.
  int FindCell(int day, int month, int year) const;
  // The cell under a client point, -1 outside the days.
  int HitTest(CPoint point) const;
  CRect GetCellRect(int index) const;

  // The window listing the last double-clicked day, or null.
  CListBoxDlg* GetDayList() const { return m_pDayList.get(); }

  const MessageMap* GetMessageMap() const override;

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnDestroy();

 private:
  void CloseDayList();
  int HeaderHeight() const;

  std::vector<CCell> m_Cells;
  int m_nSelected = -1;
  int m_nCountText = 0;
  CString m_strWeekdays[kColumns];
  CBrush m_WhiteBrush;
  CBrush m_SilverBrush;
  int m_nHeaderHeight = 0;
  // The copy of the day's lines the day list shows, owned with it.
  std::unique_ptr<KStringArray> m_pDayLines;
  std::unique_ptr<CListBoxDlg> m_pDayList;
};
