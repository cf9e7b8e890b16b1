#pragma once
// CAskRestorePath: the engine needs the folder or medium that holds the
// archives of a restore (the large form, with the list of the archives it
// needs and the run's log), or the catalog download the folder of the next
// medium (the small form). IDOK leaves the medium choice in m_nMedium
// (RESTORE_MEDIUM_FOLDER or RESTORE_MEDIUM_STORAGE) and a non-empty path in
// m_strPath.
#include "engine/base/ProcessMessages.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ListBox.h"
#include "resources/runs.h"
#include "util/KStringArray.h"

class CReserveProcess;
class CDirInfo;

class CAskRestorePath : public CDialog {
 public:
  LPCTSTR GetLangBlock() const override { return _T("AskRestorePath"); }

  CAskRestorePath(CWnd* parent, UINT templateId, const KString& prompt, CDirInfo* set,
                  CRestorePathQuestion* question);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  const MessageMap* GetMessageMap() const override;

  // Set by the caller before the dialog runs.
  KStringArray* m_pNeededArchives = nullptr;
  CString m_strPath;
  int m_nMedium = 0;

 protected:
  void OnBrowse();
  void OnShowLog();
  // Ejects the medium of the set's storage; the question stays open.
  void OnEject();
  void OnTabChanged(NMHDR* header, LRESULT* result);

 private:
  void FillList();
  // The medium of the set's storage that the eject button takes out;
  // empty when there is none.
  KString GetMediumPath() const;

  KString m_strPrompt;
  CDirInfo* m_pSet;
  CRestorePathQuestion* m_pQuestion;
  KStringArray m_Labels;
  BOOL m_bLabelsFound = FALSE;
};
