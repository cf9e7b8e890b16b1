/*
 * Fills and edits a list box: files come from a multiple-choice dialog, and selected entries can
 * be removed or moved.
 */
#include "gui/VorListBox.h"

#include <vector>

#include "platform/ui/FileDialog.h"

void CVorListBox::AddFiles(LPCTSTR pattern) {
  CFileDialog dialog(TRUE, pattern, pattern, OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT, nullptr, nullptr);
  if (dialog.DoModal() != IDOK) return;
  for (const std::u16string& path : dialog.GetSelectedPaths()) AddString(path.c_str());
}

void CVorListBox::RemoveSelected() {
  const int selected = GetSelCount();
  if (selected == LB_ERR) {
    // A list box of one selection has no selection count.
    const int current = GetCurSel();
    if (current != LB_ERR) DeleteString(static_cast<UINT>(current));
    return;
  }
  if (selected <= 0) return;
  std::vector<int> lines(static_cast<size_t>(selected));
  const int found = GetSelItems(selected, lines.data());
  // From the last up, so the lines still to go keep their indexes.
  for (int i = found - 1; i >= 0; --i) DeleteString(static_cast<UINT>(lines[static_cast<size_t>(i)]));
}

// Moves by deleting and inserting again. Moving entry 2 by +1 first lets entry 3 slip to index 2,
// then inserts the text at 3, behind it. A move past either end changes nothing, and the moved
// entry stays selected.
void CVorListBox::MoveSelection(int offset) {
  const int current = GetCurSel();
  if (current == LB_ERR) return;
  const int target = current + offset;
  if (target < 0 || target >= GetCount()) return;
  CString text;
  GetText(current, text);
  DeleteString(static_cast<UINT>(current));
  InsertString(target, text);
  SetCurSel(target);
}
