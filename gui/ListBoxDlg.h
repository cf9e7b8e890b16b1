#pragma once
// CListBoxDlg: a sortable list of files (name, size, date) or of plain
// texts, with the number of entries under it, the total size beside the
// buttons (files only) and a command that saves the names to a text file.
// The lists stay the caller's.

#include "engine/catalog/FilesToBackupArray.h"
#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/Dialog.h"
#include "resources/gui.h"
#include "util/KStringArray.h"

class CListBoxDlg : public CDialog {
 public:
  enum { IDD = IDD_LIST_BOX_DLG };
  LPCTSTR GetLangBlock() const override { return _T("ListBoxDlg"); }
  // The advice the adviser shows while a list is up.
  static constexpr int kAdvice = 5026;

  // The file form.
  explicit CListBoxDlg(CFilesToBackupArray* files);
  // The string form: `titleId` names the caption's message (-1: the
  // dialog's own), `headerId` the column's (-1: "Name").
  CListBoxDlg(KStringArray* strings, int titleId = -1, int headerId = -1);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;

  // Writes the first column's texts, each followed by CR LF, in UTF-16LE
  // without a byte-order mark, replacing `path` as a whole. FALSE, with the
  // file as it was before, when it could not be written.
  BOOL SaveList(const CString& path);
  // Sorts the rows by a column, the way a click on its header does.
  void SortByColumn(int column);

  TListCtrl m_List;
  CString m_strCount;  // under the list: how many entries
  CString m_strTotal;  // beside the buttons: their total size (files only)
  KStringArray* m_pStrings = nullptr;
  CFilesToBackupArray* m_pFiles = nullptr;
  int m_nTitleId = -1;
  int m_nHeaderId = -1;
  // A caption of the caller's own, over m_nTitleId's (empty: none).
  KString m_strTitle;

 private:
  void OnColumnClick(NMHDR* header, LRESULT* result);
  void OnSaveList();
  void OnSize(UINT type, int cx, int cy);
  void OnDestroy();
  void FillFiles();
  void FillStrings();
  CString GetCaption() const;
  static int CALLBACK CompareRows(LPARAM first, LPARAM second, LPARAM sortValue);

  bool m_bFilled = false;  // the columns are there to be laid out
};
