#pragma once
// CLogViewTreeCtrl: a set's log shown as a tree of sections (one per
// process, titled with its result), blocks and lines. The lines of the bulk
// blocks (files backed up, restored, deleted; debug output) wait in line
// stores until their node is opened. The tree saves, prints, opens, mails
// and deletes the log or the selected item.
#include <cstdint>
#include <functional>

#include "engine/schedule/LogErrors.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/TreeCtrl.h"
#include "runs/ProtocolBrunch.h"
#include "util/FileHandle.h"

class CReserveSet;

class CLogViewTreeCtrl : public CTreeCtrl {
 public:
  // The tree's commands (the log pane forwards the same ids).
  enum : UINT {
    ID_LOG_MAIL_ITEM = 33005,
    ID_LOG_PRINT_ITEM = 33006,
    ID_LOG_SAVE_ITEM_AS = 33007,
    ID_LOG_SAVE_LOG_AS = 33008,
    ID_LOG_OPEN_ITEM = 33009,
    ID_LOG_DELETE_LOG = 33010,
  };
  // A bulk block of this many lines or more is opened only after a question.
  static constexpr int kAskLines = 5001;

  // Where the failed scheduled runs of a set come from (the scheduler by
  // default); nonzero when it answered.
  using CSchedulerErrorsSource = std::function<BOOL(CReserveSet* set, CLogErrors& errors, int& count)>;
  static void SetSchedulerErrorsSource(CSchedulerErrorsSource source);
  // How a text file is printed (Qt's print support to the default printer
  // by default); nonzero when it was.
  using CPrinter = std::function<BOOL(const KString& path, const KString& title)>;
  static void SetPrinter(CPrinter printer);

  CLogViewTreeCtrl();
  ~CLogViewTreeCtrl() override;

  // Loads the set's log from `offset` on (everything again when the offset
  // is 0 or less, or when it does not fall on a section line).
  void LoadLog(CReserveSet* set, int64_t offset, BOOL appendSchedulerErrors);
  BOOL CreateAndLoad(CWnd* parent, UINT id, CReserveSet* set, int64_t offset, BOOL appendSchedulerErrors);
  CReserveSet* GetBackupSet() const { return m_pSet; }

  // Turns the lines kept for a bulk block into children. FALSE when the
  // user refused (only asked with `ask` and from kAskLines lines on).
  BOOL ExpandBulkBlock(HTREEITEM item, BOOL ask);
  // Writes the children of `item` (the root for TVI_ROOT/null), indented
  // two blanks per level. `include`: 1 opens bulk blocks first, 0 does not,
  // -1 asks the user (and keeps the answer for the rest of the walk).
  void WriteTreeItems(HTREEITEM item, int depth, CFileHandle& file, int& include);
  BOOL SaveSelectedItem(const KString& path);
  // Number of bulk blocks whose lines still wait in stores.
  int GetPendingStoreCount() const { return static_cast<int>(m_Stores.size()); }
  // The store an item's data names, or null.
  CBigBlockStringArray* GetItemStore(HTREEITEM item) const;

  void OnMailItem();
  void OnPrintItem();
  void OnSaveItemAs();
  void OnSaveLogAs();
  void OnOpenItem();
  void OnDeleteLog();

  const MessageMap* GetMessageMap() const override;

 protected:
  void OnClick(NMHDR* header, LRESULT* result);
  void OnRightClick(NMHDR* header, LRESULT* result);
  void OnItemExpanding(NMHDR* header, LRESULT* result);
  void OnContextMenu(CPoint screen);
  void MarkSuccessfulEmptySections();
  void AppendSchedulerLogErrors();

 private:
  BOOL ReadLog(int64_t offset, BOOL appendSchedulerErrors);
  HTREEITEM SelectItemAtCursor();
  KString AskSavePath();
  // An entry is chosen; else says to choose one first.
  BOOL HasChosenItem();

  CReserveSet* m_pSet = nullptr;
  CImageList m_Images;
  BOOL m_bImagesMade = FALSE;
  CProtocolBrunch::CStoreList m_Stores;
};
