#pragma once
// CVorListBox: a list box of file paths, one per line, filled through the
// open-file dialog with several files at once, thinned out by removing the
// selected lines and reordered by moving the current line. Whether lines
// are sorted and how many may be selected is the owning dialog's choice
// (the list box's style); every operation works with either selection.

#include "platform/ui/Controls.h"

class CVorListBox : public CListBox {
 public:
  // Asks for files (the pattern is the dialog's default extension and
  // initial name) and appends the full path of each one chosen.
  void AddFiles(LPCTSTR pattern);
  // Deletes the selected lines.
  void RemoveSelected();
  // Moves the current line by `offset` (-1 up, +1 down) and keeps it
  // current; a move past either end does nothing.
  void MoveSelection(int offset);
};
