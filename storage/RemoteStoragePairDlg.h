#pragma once
// CRemoteStoragePairDlg: where the user sets the program's pair of a local
// and a remote storage (CLocalRemoteBackupStorages), which "/REMOTESYNC"
// keeps in line and the repair search reads from. The local side is a
// folder of this computer; the remote one an FTP server or an online
// storage ("s3://...", "gs://...", "azure://..."), with its logon and the
// folder on it.
//
// Nothing is written before OK, and OK writes only a pair that can be used:
// a folder that exists, a server text that names an FTP host or parses as an
// online storage's address, a port and the logon fields the kind needs. The
// file is replaced whole (a temporary file renamed into place) and stays
// private, as it holds the remote logon's password.
#include "engine/storages/LocalRemoteBackupStorages.h"
#include "platform/ui/Dialog.h"
#include "resources/storage.h"

class CRemoteStoragePairDlg : public CDialog {
 public:
  enum { IDD = IDD_REMOTE_STORAGE_PAIR };
  LPCTSTR GetLangBlock() const override { return _T("RemoteStoragePairDlg"); }
  // `pair`: the caller's pair, loaded; it takes the fields on OK only.
  CRemoteStoragePairDlg(CLocalRemoteBackupStorages* pair, CWnd* parent);

  BOOL OnInitDialog() override;
  void OnOK() override;
  const MessageMap* GetMessageMap() const override;

  // Checks the fields as they would be written: 0 when the pair can be
  // used, else the number of the text that says what is wrong (`detail`
  // fills its %s: the text the user typed, or the parser's reason).
  static int CheckPair(const CBackupStorageInfo& local, const CBackupStorageInfo& remote, KString& detail);

 protected:
  void OnBrowse();
  void OnServerChanged();
  // The fields of the controls; FALSE when the port is no number.
  BOOL ReadFields(CBackupStorageInfo& local, CBackupStorageInfo& remote);

  CLocalRemoteBackupStorages* m_pPair;  // not owned
};

// Runs the dialog on the program's pair (loaded from its file); IDOK when
// a pair was written.
INT_PTR RunRemoteStoragePairDialog(CWnd* parent);
