#pragma once
// The set views of the main window: CBackupSetViewArray owns one
// CBackupSetView per item shown since the last reload of the set tree;
// CBackupSetViewData adds the view shown now. After a reload the main frame
// marks every view, unmarks the ones whose item is still in the tree and
// removes the rest:
//
//   views.MarkAllViews();  tree.Reload();
//   for each item still there: views.FindAndUnmarkView(item);
//   views.RemoveMarkedViews();
//
// Views are matched by the set's identity, so two sets never share a view
// and a renamed set keeps its own.
#include <memory>
#include <vector>

#include "shell/BackupSetView.h"

class CBackupSetViewArray {
 public:
  int GetSize() const { return static_cast<int>(m_Views.size()); }
  CBackupSetView* GetAt(int index) const { return m_Views[static_cast<size_t>(index)].get(); }
  void Add(std::unique_ptr<CBackupSetView> view) { m_Views.push_back(std::move(view)); }

  // The view of the item (null: the view for no selection), else null.
  CBackupSetView* FindView(const CDirInfo* item) const;
  // FindView, with the found view unmarked and its copy of the set brought
  // up to date.
  CBackupSetView* FindAndUnmark(const CDirInfo* item);
  void MarkAll();
  // Destroys and deletes the marked views; `current` becomes null when it
  // was one of them.
  void RemoveMarked(CBackupSetView*& current);
  // Destroys and deletes the view of the set with exactly this description.
  void RemoveByDescription(const TCHAR* description, CBackupSetView*& current);
  // Destroys the windows of every view (the views stay).
  void CloseAll();
  void StopAllTimers();
  void StartAllTimers();
  // A run ended: the tabs of the set's views (of every set's views when
  // the set is not known) reload once.
  void RefreshAfterRun(const CDirInfo* set);
  CWnd* FindTabWindow(const CDirInfo* item, int kind) const;

 private:
  void RemoveAt(size_t index, CBackupSetView*& current);
  std::vector<std::unique_ptr<CBackupSetView>> m_Views;
};

class CBackupSetViewData {
 public:
  virtual ~CBackupSetViewData() = default;

  void RemoveMarkedViews() { m_Views.RemoveMarked(m_pCurrentView); }
  void RemoveViewByDescription(const TCHAR* description) { m_Views.RemoveByDescription(description, m_pCurrentView); }
  void CloseAllViews() { m_Views.CloseAll(); }
  void MarkAllViews() { m_Views.MarkAll(); }
  CBackupSetView* FindAndUnmarkView(const CDirInfo* item) { return m_Views.FindAndUnmark(item); }

  BOOL IsSavedFilesTabActive() const;
  CWnd* GetSavedFilesPane() const;
  // Text 2510 without a set; the saved files' selection while that tab is
  // active; else text 2552.
  KString GetSavedFilesStatusText() const;
  int ActivateCurrentTabContent();
  int RestoreSavedFilesSelection();

  CBackupSetView* GetCurrentView() const { return m_pCurrentView; }
  CBackupSetViewArray& GetViews() { return m_Views; }

 protected:
  CBackupSetViewArray m_Views;
  CBackupSetView* m_pCurrentView = nullptr;
};
