#pragma once
// CBackupFileListCtrl: the list beside the tree of backup sources. It shows
// the files of the folder selected in the tree, each with a check picture
// telling whether the set saves it, and lets the user check or clear single
// files: such a file becomes a source entry of its own (a file entry of the
// tree's entries), so the choice is written back with the folders.
//
// A folder is read and sorted on a worker and its rows are shown in slices
// from a timer, so that the window never stops answering for long, however
// many files the folder holds.
#include <atomic>
#include <future>
#include <memory>
#include <vector>

#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/ImageList.h"
#include "util/KString.h"

class CDirInfo;
class CBackupFileTreeCtrl;
struct CBackupFileListItemInfo;

class CBackupFileListCtrl : public TListCtrl {
 public:
  // A slice shows rows for about this long (whole steps of kRowsPerStep
  // rows), so that the window answers in between however busy the
  // computer is; the timer shows the next slice.
  static constexpr int kSliceMilliseconds = 10;
  static constexpr int kRowsPerStep = 500;
  static constexpr UINT_PTR kFillTimer = 1;

  explicit CBackupFileListCtrl(CDirInfo* set);
  ~CBackupFileListCtrl() override;

  void AttachTree(CBackupFileTreeCtrl* tree);
  // Empties the list (its column stays).
  void Clear();
  void ShowFolderFiles(CBackupFileListItemInfo* record);
  // Shows every row still waiting for its slice.
  void FinishFilling();
  BOOL IsFilling() const { return m_Scan.valid() || m_nNextRow < m_Pending.size(); }
  void ToggleFileCheck(int row);
  // The path of the file of a row.
  KString GetRowPath(int row) const;

  const MessageMap* GetMessageMap() const override;

 protected:
  void OnClick(NMHDR* header, LRESULT* result);
  void OnDeleteAllItems(NMHDR* header, LRESULT* result);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnTimer(UINT_PTR id);
  void ShowSlice();
  // Takes the worker's rows when it is done (or, with `wait`, once it is);
  // FALSE while it still reads.
  BOOL TakeScan(BOOL wait);
  void StopScan();

 private:
  struct PendingRow {
    KString name;
    int image;
  };
  CDirInfo* m_pSet;  // not owned
  CBackupFileTreeCtrl* m_pTree = nullptr;  // not owned
  CImageList m_Checks;
  CBackupFileListItemInfo* m_pFolder = nullptr;  // the tree's record of the folder shown
  std::vector<PendingRow> m_Pending;
  // The worker reading the folder shown, and its stop flag.
  std::future<std::vector<PendingRow>> m_Scan;
  std::shared_ptr<std::atomic<bool>> m_pStopScan;
  size_t m_nNextRow = 0;
};
