#pragma once
// CWAImportDlg: takes backup sets over from another sets file (one restored
// from a backup, or from repair information), either added to the current
// sets or replacing them all.
//
// The current sets file changes in one step only: the new sets are written
// into a file beside it (the sets file's path and ".import"), which takes
// its place once every set was written. An import that fails half-way thus
// leaves the sets file exactly as it was. Before that step a copy of the
// sets file is kept for the user: ".old" beside it when adding, ".del" when
// replacing; a copy that cannot be made stops the import.
#include "platform/ui/CheckListBox.h"
#include "platform/ui/Dialog.h"
#include "resources/sets.h"
#include "util/KString.h"

class CWAImportDlg : public CDialog {
 public:
  enum { IDD = IDD_WA_IMPORT };
  LPCTSTR GetLangBlock() const override { return _T("WAImportDlg"); }

  explicit CWAImportDlg(const TCHAR* sourceFile);
  ~CWAImportDlg() override;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;

  // Appends every set of the file as a checked row; the number of rows added.
  int LoadSets(const TCHAR* path);
  // Frees the rows' sets and empties the list.
  void ReleaseSets();
  void OnAdd();
  void OnReplace();

  CCheckListBox& GetList() { return m_List; }

  // The copies kept of the sets file: before adding, and before replacing.
  static KString GetOldCopyFile();
  static KString GetMovedFile();

 protected:
  // Writes the checked sets (after the current ones unless `replace`) and
  // puts them in place of the sets file. 0, or the language text of what
  // went wrong (the sets file then unchanged).
  int Import(BOOL replace);
  // Import, then the scheduler's tasks; closes the dialog on success and
  // otherwise tells why and stays open.
  void Finish(BOOL replace);

  CCheckListBox m_List;
  KString m_strSourceFile;
};
