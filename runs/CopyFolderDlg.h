#pragma once
// CCopyFolderDlg: copies the files of one folder that are of one file type,
// either into another folder below which they keep their paths, or with
// the copy-files wizard in several copies. The files are those a backup set
// with the folder as its only source and the type as its filter would take.
//
// The folder copy runs on the GUI thread and lets pending messages through
// before each file, so that Cancel can stop it between files. The dialog
// stays open after a copy; Cancel closes it when no copy runs.

#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ProgressCtrl.h"
#include "resources/runs.h"
#include "util/KString.h"

class CCopyFolderDlg : public CDialog {
 public:
  enum { IDD = IDD_COPY_FOLDER };
  enum { MODE_WIZARD = 0, MODE_FOLDER = 1 };
  enum { STATE_COPYING = 0, STATE_CANCEL_REQUESTED = 1, STATE_IDLE = 2 };

  explicit CCopyFolderDlg(CWnd* parent);
  LPCTSTR GetLangBlock() const override { return _T("CopyFolderDlg"); }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;
  void OnOK() override;
  void OnCancel() override;
  void OnBrowseSource();
  void OnBrowseTarget();

  // 0 abort, 1 ignore, 2 retry: the text `textNumber` about `path`.
  int AskOnError(int textNumber, const KString& path);
  // 0 to abort, 1 copied, 2 skipped by the user (the copy goes on); virtual
  // so that a window built on the dialog may watch the copy file by file.
  virtual int CopyOneFile(const KString& file, const KString& destination);

  // The file-name masks of a file-type entry: the text inside its
  // parentheses when it has them, else the entry itself (a type's title).
  static KString GetMaskOfTypeText(const KString& text);
  // Where `file`, found below `source`, goes below `target`: the two joined
  // with exactly one separator.
  static KString GetDestination(const KString& source, const KString& target, const KString& file);

  KString m_strSource;
  int m_nMode = MODE_FOLDER;
  CString m_strTarget;
  int m_nState = STATE_IDLE;
  // Of the last folder copy: files copied and files in the list.
  int m_nCopied = 0;
  int m_nListed = 0;

 private:
  void CopyIntoFolder(class CFilesToBackupArray& files);

  CProgressCtrl m_Progress;
  CComboBox m_FileTypes;
};
