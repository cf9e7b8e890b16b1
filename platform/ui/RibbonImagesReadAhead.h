#pragma once
// CMFCRibbonImagesReadAhead: the bitmap resources of the ribbon's picture
// strips read and decoded on a thread of its own while the program starts
// (its splash shows meanwhile), so that the ribbon made afterwards only cuts
// them into pictures, once for each strip and picture size. The thread
// reads files and makes images, nothing else: no window, no handle, no
// resource table. While the object is installed, every ribbon category made
// from one of its resources takes that strip from here: the same file
// decoded the same way, so the same pictures; a file that could not be
// decoded gives what loading it directly gives. The thread is joined before
// its result is used, and at the latest when the object goes (which also
// uninstalls it). Started, installed and used on the GUI thread.
#include <memory>
#include <vector>

#include "platform/ui/WinUser.h"

class CMFCRibbonImagesReadAhead {
 public:
  CMFCRibbonImagesReadAhead();
  ~CMFCRibbonImagesReadAhead();
  CMFCRibbonImagesReadAhead(const CMFCRibbonImagesReadAhead&) = delete;
  CMFCRibbonImagesReadAhead& operator=(const CMFCRibbonImagesReadAhead&) = delete;

  // Starts reading the bitmap resources `ids`; once only.
  void Start(const std::vector<UINT>& ids);
  BOOL IsStarted() const;

  // The read-ahead the ribbons' categories take their strips from; null:
  // none, each category reads its files itself.
  static void Install(CMFCRibbonImagesReadAhead* readAhead);
  static CMFCRibbonImagesReadAhead* Installed();

  // Waits for the reading; FALSE when resource `id` was not read here (the
  // caller loads it itself). Otherwise `*list` is a new image list the
  // caller owns, the strip cut into pictures `size.cx` wide with magenta
  // transparent (as CImageList::Create with a bitmap resource makes it), or
  // null when the file could not be read or decoded.
  BOOL TakeStrip(UINT id, CSize size, HIMAGELIST* list);
  // How many strips were handed out from here.
  int GetTakenCount() const;
  // Cuts strip `id` into pictures `size.cx` wide now, for TakeStrip to hand
  // out copies: the waiting time of a start does the cutting instead of the
  // ribbon's making. Nothing for a resource not read here.
  void CutAhead(UINT id, CSize size);

 private:
  // The strip cut for that width, kept here (null: unreadable); `*found`
  // FALSE when the resource was not read here.
  HIMAGELIST Cut(UINT id, CSize size, BOOL* found);

  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};
