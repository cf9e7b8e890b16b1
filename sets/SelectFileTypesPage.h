#pragma once
// CSelectFileTypesPage: which files of a source folder are saved: all
// files, only the checked types, or all files except the checked types,
// and whether subfolders count. It edits a copy of a source entry; the
// type lists it writes are the titles of the program's file types (the
// all-files type for "all").
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"
#include "runs/BackupListItemArray.h"

class CSelectFileTypesPage : public CPropertyPage {
 public:
  enum { MODE_ALL = 0, MODE_ONLY = 1, MODE_EXCEPT = 2 };

  explicit CSelectFileTypesPage(CBackupListItemInfo* entry);
  LPCTSTR GetLangBlock() const override { return _T("SelectFileTypesPage"); }

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  BOOL OnWizardFinish() override;
  const MessageMap* GetMessageMap() const override;

  void FillTypeList();
  void UpdateModeControls();
  void OnNewType();

  CCheckListBox& GetList() { return m_List; }
  int m_nMode = MODE_ALL;

 private:
  CCheckListBox m_List;
  CBackupListItemInfo* m_pEntry;  // not owned
  KStringArray m_Titles;          // parallel to the list's rows
  int m_bFilled = 0;
};
