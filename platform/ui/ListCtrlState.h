#pragma once
// The list view's inside, shared by its Qt view and its message procedure.

#include <array>
#include <string>
#include <vector>

#include "platform/ui/Core.h"
#include "platform/ui/CommCtrl.h"

class QAbstractItemView;

namespace ui::detail {

struct ListColumn {
  std::u16string text;
  int fmt = LVCFMT_LEFT;
  int cx = 60;
};

struct ListRow {
  std::vector<std::u16string> texts;  // one per column; missing ones are empty
  LPARAM param = 0;
  int image = 0;
  UINT state = 0;
  int indent = 0;
  const std::u16string& Text(int column) const {
    static const std::u16string empty;
    return column >= 0 && static_cast<size_t>(column) < texts.size() ? texts[static_cast<size_t>(column)] : empty;
  }
};

struct ListState {
  HWND hwnd{};
  std::vector<ListColumn> columns;
  std::vector<ListRow> rows;
  std::array<HIMAGELIST, 3> images{};
  DWORD exStyle = 0;
  COLORREF bkColor = 0, textColor = 0, textBkColor = CLR_NONE;
  int selectionMark = -1;
  // The colours the parent chose for the row being painted.
  bool customDrawItems = false;
  int rowColoured = -1;
  COLORREF rowText = 0, rowBack = 0;
};

ListState* ListStateOf(HWND h);
QWidget* MakeListView(WindowRecord& rec, QWidget* parent);
// Changes a row's state with the notifications; false when the parent
// refused the change or the row does not exist.
bool ChangeState(HWND h, int row, UINT state, UINT mask, bool fromView);
void RefreshList(HWND h);
void RowInserted(HWND h, int row);
void RowRemoving(HWND h, int row);
void RowRemoved(HWND h);
void RowsChanged(HWND h, int first, int last);
QAbstractItemView* ListViewWidget(HWND h);

}  // namespace ui::detail
