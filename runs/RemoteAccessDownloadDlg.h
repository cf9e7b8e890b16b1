#pragma once
// CRemoteAccessDownloadDlg: downloads the remote support program that the
// branding names (REMOTE_SUPPORT_APPLICATION_URL) to the user's desktop,
// shows the download's progress with Cancel, and starts the program.
//
// The program is started only when it came over https and, where the
// branding gives its SHA-256 (REMOTE_SUPPORT_APPLICATION_SHA256), matches
// it. It is written privately beside its name, made runnable by its owner
// only after those checks, and never takes the place of a file on the
// desktop without the user's yes. A plain-http address, a failed or
// cancelled download and a mismatch leave nothing runnable behind, and a
// message says why.
#include <cstdint>

#include "runs/GetFilesToBackupProcessStatusDlg.h"
#include "util/KString.h"

class CRemoteAccessDownloadDlg : public CGetFilesToBackupProcessStatusDlg {
 public:
  CRemoteAccessDownloadDlg();
  // Titled with language text 3535, as the program it fetches is named.
  BOOL OnInitDialog() override;

  // Shows the dialog modally until the download has ended; its result.
  INT_PTR Run() { return DoModal(); }
  // The worker's body.
  void DownloadAndStart();
  // The desktop folder and language text 3535.
  static KString GetTargetFile();

 protected:
  // A transfer from the server to this computer, not the search for files.
  LPCTSTR GetAnimationName() const override { return _T("IDA_RECEIVE"); }

 private:
  static DWORD WINAPI DownloadThread(LPVOID self);
  static int OnProgress(void* self, const TCHAR* address, const TCHAR* target, uint64_t total, uint64_t done);
  // The whole per cent last shown, so that the line changes only when it
  // does (all ones before the first).
  uint64_t m_nShownPercent = ~uint64_t{0};
};
