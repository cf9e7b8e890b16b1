#pragma once
// CDecodeFilesWizard: deciphers files that a backup wrote enciphered, or
// enciphers files, with one of the user's keys. Each file is written beside
// the original under a new name (GetOutputPath); the originals stay. A
// backup archive of a set with a key (or the password file beside it)
// gives its files, deciphered, in a new folder of that name.
#include "gui/VorListBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"
#include "resources/runs.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CDecodeFilesWizard : public CDialog {
 public:
  enum { IDD = IDD_DECODE_FILES };
  LPCTSTR GetLangBlock() const override { return _T("DecodeFilesWizard"); }

  CDecodeFilesWizard(const KStringArray& files, CWnd* parent);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;
  // Decipher (the default button).
  void OnOK() override;
  void OnEncipher();
  void OnAddFiles();
  void OnRemoveFiles();

  // Where the result of a file goes: deciphering removes the file name's
  // last extension (or adds ".decode" to a name without one), enciphering
  // adds ".pgp". Only the file name changes, so the result always lies in
  // the original's folder.
  static KString GetOutputPath(const KString& path, BOOL decipher);

  CVorListBox& GetFileList() { return m_FileList; }
  CComboBox& GetKeyCombo() { return m_KeyCombo; }

 protected:
  void Process(BOOL decipher);

  KStringArray m_InitialFiles;
  CVorListBox m_FileList;
  CComboBox m_KeyCombo;
  CString m_strPassword;
};
