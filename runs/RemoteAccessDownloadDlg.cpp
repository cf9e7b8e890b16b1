/*
 * Downloads the remote support program set in the OEM data to the desktop and starts it, while a
 * dialog shows the progress. The constructor gives the base dialog DownloadThread with this object
 * as context, and that thread runs the whole job in DownloadAndStart. The downloader calls
 * OnProgress, which writes the percentage into the dialog and passes a press of Cancel back as its
 * return value.
 */
#include "runs/RemoteAccessDownloadDlg.h"

#include "engine/http/FileWinInetDownloader.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/TextMessageBox.h"
#include "platform/win32/FileAttributes.h"
#include "platform/win32/Process.h"
#include "resources/storage.h"
#include "util/FileUtil.h"
#include "util/ProcessStarter.h"
#include "util/ShellFolders.h"

namespace {

constexpr int kDownloadingText = 3533;
constexpr int kDownloadFailedText = 3534;
constexpr int kFileNameText = 3535;
constexpr int kNotHttpsText = IDS_REMOTE_SUPPORT_NOT_HTTPS;
constexpr int kMismatchText = IDS_REMOTE_SUPPORT_MISMATCH;
constexpr int kCancelledText = IDS_REMOTE_SUPPORT_CANCELLED;
constexpr int kReplaceQuestion = IDS_REMOTE_SUPPORT_REPLACE;
constexpr int kNotStartedText = IDS_REMOTE_SUPPORT_NOT_STARTED;

KString DownloadMessage(int number, const TCHAR* argument) {
  // Without a language manager the bare argument is shown, so a message about a file still names
  // it.
  return g_pLangManager ? g_pLangManager->GetMessage(number, argument) : KString(argument);
}

void ShowDownloadFailure(int header, const KString& reason) {
  KStringArray lines;
  if (!reason.IsEmpty()) lines.Add(reason);
  ShowMessageWithList(GetLangText(header), lines);
}

}  // namespace

CRemoteAccessDownloadDlg::CRemoteAccessDownloadDlg()
    : CGetFilesToBackupProcessStatusDlg(&CRemoteAccessDownloadDlg::DownloadThread, this, TRUE) {
  // The search for files waits in a plain box; this download is a window
  // the desktop shows, moves and names.
  m_nIDTemplate = IDD_REMOTE_SUPPORT_DOWNLOAD;
  m_lpszTemplateName = MAKEINTRESOURCEW(IDD_REMOTE_SUPPORT_DOWNLOAD);
}

BOOL CRemoteAccessDownloadDlg::OnInitDialog() {
  const BOOL result = CGetFilesToBackupProcessStatusDlg::OnInitDialog();
  SetWindowText(GetLangText(kFileNameText));
  return result;
}

DWORD WINAPI CRemoteAccessDownloadDlg::DownloadThread(LPVOID self) {
  static_cast<CRemoteAccessDownloadDlg*>(self)->DownloadAndStart();
  return 0;
}

KString CRemoteAccessDownloadDlg::GetTargetFile() {
  const KString desktop = GetPathOfSpecialFolder(nullptr, CSIDL_DESKTOP | CSIDL_FLAG_CREATE);
  return desktop.IsEmpty() ? KString() : desktop + GetLangText(kFileNameText);
}

int CRemoteAccessDownloadDlg::OnProgress(void* context, const TCHAR*, const TCHAR*, uint64_t total, uint64_t done) {
  auto* self = static_cast<CRemoteAccessDownloadDlg*>(context);
  // Also guards the division: with a total of 0 the unsigned `done` can't be smaller, so no
  // percentage is worked out. 512 of 2048 bytes shows 25 %, and the text changes only with the
  // whole percent.
  if (done < total) {
    const uint64_t percent = done * 100 / total;
    if (percent != self->m_nShownPercent) {
      self->m_nShownPercent = percent;
      KString text;
      text.Format(_T("%u %%"), static_cast<unsigned>(percent));
      self->SetActionText(text);
    }
  }
  // Asked on every call, even when the percentage has not moved, so Cancel doesn't wait for the
  // next percent.
  return self->IsCancelled() ? 0 : 1;
}

void CRemoteAccessDownloadDlg::DownloadAndStart() {
  SetStatusText(kDownloadingText);
  const KString address = g_pOEMInfo ? g_pOEMInfo->REMOTE_SUPPORT_APPLICATION_URL : KString();
  const KString target = GetTargetFile();
  if (address.IsEmpty() || target.IsEmpty()) {
    ShowDownloadFailure(kDownloadFailedText, address.IsEmpty() ? _T("No address is set for it.") : _T("No desktop folder."));
    return;
  }
  CFileWinInetDownloader downloader(address, nullptr, &CRemoteAccessDownloadDlg::OnProgress, this);
  downloader.SetRequireHttps(TRUE);
  downloader.SetExecutable(TRUE);
  if (g_pOEMInfo) downloader.SetExpectedSha256(g_pOEMInfo->REMOTE_SUPPORT_APPLICATION_SHA256);
  // Settled before anything is fetched. A refusal ends the job without a message and leaves the
  // existing file as it is; replacing is allowed only after a Yes.
  if (GetFileAttributes(target) != INVALID_FILE_ATTRIBUTES) {
    if (ShowTextMessage(DownloadMessage(kReplaceQuestion, GetLangText(kFileNameText)), MB_YESNO | MB_ICONQUESTION) != IDYES)
      return;
    downloader.SetReplaceExisting(TRUE);
  }
  if (downloader.Download(target)) {
    // A download that came whole although Cancel was pressed is not run.
    if (IsCancelled()) {
      RemoveFile(target);
      ShowInfoMessage(kCancelledText, MB_OK);
      return;
    }
    // Quoted because the desktop path can contain blanks, which would otherwise split it into
    // several arguments.
    const std::u16string command = QuoteCommandLineArg(std::u16string_view(static_cast<const TCHAR*>(target)), true);
    if (!CProcessStarter::Start(command.c_str(), 0))
      ShowTextMessage(DownloadMessage(kNotStartedText, target), MB_ICONINFORMATION);
    return;
  }
  // A refused address and a cancel have fixed texts. A checksum mismatch and all other failures
  // also list the downloader's own error text, if there is one.
  switch (downloader.GetFailure()) {
    case CFileWinInetDownloader::FAIL_ADDRESS: ShowInfoMessage(kNotHttpsText, MB_OK); break;
    case CFileWinInetDownloader::FAIL_CANCELLED: ShowInfoMessage(kCancelledText, MB_OK); break;
    case CFileWinInetDownloader::FAIL_CHECKSUM: ShowDownloadFailure(kMismatchText, downloader.GetErrorText()); break;
    default: ShowDownloadFailure(kDownloadFailedText, downloader.GetErrorText()); break;
  }
}
