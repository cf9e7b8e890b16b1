#include "runs/AnswerProcessMessage.h"

#include "engine/base/BackupFileNames.h"
#include "engine/storages/BackupStorageFtp.h"
#include "engine/core/DirInfo.h"
#include "engine/storages/MediumEject.h"
#include "engine/storages/StorageKind.h"
#include "engine/base/ProcessMessages.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/registry/WinRegistryBackup.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/PropertySheet.h"
#include "platform/ui/WinApp.h"
#include "resources/runs.h"
#include "resources/sets.h"
#include "runs/AskOverWriteDlg.h"
#include "runs/AskRestorePath.h"
#include "runs/DownloadWizardPage2.h"
#include "runs/ProcessStatusMessage.h"
#include "runs/RestoreFileErrorDlg.h"
#include "runs/SelectableListDlg.h"
#include "runs/SetLogNotes.h"
#include "runs/SilentRun.h"
#include "runs/ShowViewObjectDlg.h"
#include "storage/SendFailedBackupDlg.h"
#include "storage/ShowTapeErrorsDlg.h"
#include "util/PathUtil.h"

#include "gui/HTMLMessageBox.h"
#include "gui/HtmlSafeText.h"

BOOL IsSilentRun() { return g_pOEMInfo && g_pOEMInfo->IS_SILENT_RUN; }

KString GetFtpRedirectQuestion(const TCHAR* folder) {
  KString html = GetLangText(IDS_FTP_FOLDER_MOVED);
  html.Replace(_T("$(TAG)"), CBackupStorageFtp::REDIRECT_TAG);
  // The folder comes from a file on the server: shown as text.
  html.Replace(_T("$(FOLDER)"), MakeHtmlSafeText(folder ? folder : _T("")));
  return html;
}

namespace {

constexpr int kAskKeySheetTitle = 11111;
constexpr int kKeyPageTitle = 1481;

// An unattended run answers in the user's place and says so in the log,
// with the lines the question listed.
int AnswerUnattended(CDirInfo* set, int textNumber, int answer, const KStringArray* lines = nullptr) {
  KString text = GetLangText(textNumber);
  for (int i = 0; lines && i < lines->GetSize(); ++i) text += KString(_T(" > ")) + (*lines)[i];
  WriteSetLogNote(set, text, CProcessLogger::LOG_WARNING);
  return answer;
}

void Interrupt(CProcessObject::CLinkInfo* link) {
  if (link) link->Interrupt();
}

// The device's errors with Retry (1) and Cancel (0); the medium can be
// ejected from there, so that another goes in before the retry.
int AskDeviceErrors(const CDirInfo* set, const KStringArray* lines, CProcessObject::CLinkInfo* link) {
  const KStringArray errors = lines ? *lines : KStringArray();
  const KString medium = set ? GetEjectableMedium(*set) : KString();
  // Over the window that runs the process (the run window), not under the
  // main window behind it.
  CWnd* runWindow = link ? dynamic_cast<CWnd*>(link->GetController()) : nullptr;
  if (runWindow && !runWindow->m_hWnd) runWindow = nullptr;
  INT_PTR end = IDCANCEL;
  ui::RunOnGuiThread([&] {
    CShowTapeErrorsDlg dialog(&errors, medium.IsEmpty() ? nullptr : static_cast<const TCHAR*>(medium), runWindow);
    end = dialog.DoModal();
  });
  return end == IDOK ? 1 : 0;
}

int AskLineList(const KStringArray* lines) {
  KString text = GetLangText(IDS_GO_ON_WITH_ITEMS) + _T("\n\n");
  for (int i = 0; lines && i < lines->GetSize(); ++i) text += KString(_T("> ")) + (*lines)[i] + _T("\n");
  return ShowTextMessage(text, MB_YESNO | MB_ICONQUESTION) == IDYES ? 1 : 0;
}

int AskFtpRedirect(const TCHAR* folder) {
  const KString html = GetFtpRedirectQuestion(folder);
  int result = IDNO;
  ui::RunOnGuiThread([&] {
    CHTMLMessageBox box(html, MB_YESNO | MB_ICONQUESTION);
    result = static_cast<int>(box.DoModal());
  });
  return result == IDYES ? 2 : 1;
}

// Type 30: whether the next run sends everything first.
int SendBeforeBackupValue(CDirInfo* set) {
  const BOOL patch = set && set->m_nPatchMode == 1;
  return patch || (g_pOEMInfo && g_pOEMInfo->IS_ALWAYS_SEND_BEFORE_BACKUP) ? 1 : 0;
}

// Where the set's backups go, as the upload-failure notice names it: the
// server of a storage one logs on to, the folder of any other.
KString StoragePlace(const CDirInfo& set) {
  if (CStorageKind::Of(set).NeedsLogon && !set.m_FTPLogon.m_strServer.IsEmpty()) return set.m_FTPLogon.m_strServer;
  return set.m_strStoragePath;
}

// The upload-failure notice, naming the set, its storage and the storage's
// reason; the chosen index, or -1 when not confirmed. When every run sends
// first anyway, "send before the next backup" is no choice.
int AskSendFailed(int sendFirst, const CDirInfo* set, const KString& reason) {
  int choice = -1;
  ui::RunOnGuiThread([&] {
    CSendFailedBackupDlg dialog(AfxGetMainWnd());
    dialog.m_bThirdChoiceUnavailable = sendFirst;
    if (set) {
      dialog.m_strSetName = set->m_strDescription;
      dialog.m_strStorage = StoragePlace(*set);
      dialog.m_strReason = reason;
    }
    if (dialog.DoModal() == IDOK) choice = dialog.m_nChoice;
  });
  return choice;
}

}  // namespace

int AskRestoreSecurityInfo(CDirInfo* set, CSecurityInfo* security, const KString& caption) {
  if (!CReserveCrypt::IsAvailable() || !security) return 0;
  int answer = 0;
  ui::RunOnGuiThread([&] {
    // With no key at all the page would have nothing to offer: the user
    // learns where keys come from instead.
    KStringArray keys;
    CReserveCrypt::GetKeys(keys);
    if (keys.GetSize() == 0) {
      ShowTextMessage(GetLangText(IDS_NO_KEY_FOR_ARCHIVE, static_cast<const TCHAR*>(caption)),
                      MB_OK | MB_ICONINFORMATION);
      return;
    }
    CRestoreFromOnlineInfo request(set);
    request.Info.Security = *security;
    // The ask-key page names the archive and the reason from here.
    request.Info.ArchiveFolder = caption;
    CPropertySheet sheet(CString(static_cast<const TCHAR*>(GetLangText(kAskKeySheetTitle))), AfxGetMainWnd());
    CDownloadWizardPage2 page(IDD_RESTORE_KEY_PAGE, &request, CDownloadWizardPage2::MODE_ASK_KEY);
    KStringArray titles;
    AddPageWithTitle(titles, &sheet, &page, kKeyPageTitle);
    sheet.SetWizardMode();
    if (sheet.DoModal() == IDCANCEL || request.Info.Security.Password.IsEmpty()) return;
    *security = request.Info.Security;
    answer = 1;
  });
  return answer;
}

int AnswerProcessMessage(int type, void* data, CProcessObject::CLinkInfo* link) {
  CDirInfo* set = link ? link->GetParent() : nullptr;
  const BOOL silent = IsSilentRun();
  // A silent run still shows the windows of the questions that need a
  // person (restore path, key, overwrite, restore error, the line list, the
  // folder move, registry files): where it has no display nobody could
  // answer them, and such a run answers in the user's place instead of
  // waiting for ever.
  const BOOL unattended = silent && !IsDisplayAvailable();
  const int number = static_cast<int>(ProcessMessageValue(data));
  switch (type) {
    case PM_CONTINUE:
      return link && link->IsInterrupted() ? 0 : 1;
    case PM_QUESTION_YES_NO:
      if (silent) return 1;
      return AskQuestion(number, MB_YESNO) == IDYES ? 1 : 0;
    case PM_INFORMATION:
      if (!silent) ShowMessage(number, MB_ICONINFORMATION);
      return 1;
    case PM_ASK_RESTORE_PATH: {
      if (unattended) return AnswerUnattended(set, IDS_UNATTENDED_RESTORE_PATH, 3);
      auto* question = static_cast<CRestorePathQuestion*>(data);
      if (!question || !question->Path) return 3;
      int answer = 3;
      ui::RunOnGuiThread([&] {
        CAskRestorePath dialog(nullptr, IDD_ASK_RESTORE_PATH, GetLangText(IDS_RESTORE_NEEDS_ARCHIVES), set, question);
        dialog.m_pNeededArchives = question->NeededArchives;
        dialog.m_strPath = CString(static_cast<const TCHAR*>(*question->Path));
        if (dialog.DoModal() == IDOK) {
          *question->Path = KString(static_cast<const TCHAR*>(dialog.m_strPath));
          question->Medium = dialog.m_nMedium;
          answer = 4;
        }
      });
      return answer;
    }
    case PM_DEVICE_ERRORS:
      if (silent) return 0;
      return AskDeviceErrors(set, static_cast<const KStringArray*>(data), link);
    case PM_ASK_SECURITY: {
      const auto* question = static_cast<const CSecurityQuestion*>(data);
      int answer = 0;
      if (unattended) {
        AnswerUnattended(set, IDS_UNATTENDED_RESTORE_KEY, 0);
      } else if (question) {
        KString caption;
        caption.Format(_T("%s : %s"), static_cast<const TCHAR*>(GetShortFileName(question->Path)),
                       static_cast<const TCHAR*>(question->Text));
        answer = AskRestoreSecurityInfo(set, question->Security, caption);
      }
      if (!answer) Interrupt(link);
      return answer;
    }
    case PM_FULL_BACKUP_FTP_MOVE:
      return g_pOEMInfo && g_pOEMInfo->HIDE_FULL_BACKUP_FTP_MOVE_QUESTION == 2 ? 0 : 1;
    case PM_STATUS_BAR_STEP:
      SendProcessStatusMessage(number, nullptr);
      return 1;
    case PM_ASK_OVERWRITE: {
      const auto* question = static_cast<const COverwriteQuestion*>(data);
      if (question && question->Path == CBackupFileNames::SEC_INFO_FILE) return OVERWRITE_REPLACE;
      // Existing files are kept, and the engine asks no more in this run.
      if (unattended) return AnswerUnattended(set, IDS_UNATTENDED_OVERWRITE, OVERWRITE_SKIP_ALL);
      if (!question) return OVERWRITE_SKIP_ALL;
      int answer = OVERWRITE_SKIP;
      ui::RunOnGuiThread([&] {
        // "Save as" gives the engine another path in the question.
        CAskOverWriteDlg dialog(const_cast<COverwriteQuestion*>(question));
        answer = static_cast<int>(dialog.DoModal());
      });
      return answer;
    }
    case PM_RESTORE_ERROR:
      // The engine has logged the file; an unattended restore goes on with
      // the next one.
      if (unattended) return AnswerUnattended(set, IDS_UNATTENDED_RESTORE_ERROR, 0);
      if (auto* question = static_cast<CRestoreErrorQuestion*>(data)) {
        int end = IDCANCEL;
        ui::RunOnGuiThread([&] {
          CRestoreFileErrorDlg dialog(question);
          end = static_cast<int>(dialog.DoModal());
        });
        if (end == IDOK) return 0;
        if (end != IDC_RFE_STOP) return 1;
      }
      Interrupt(link);
      return 2;
    case PM_SEND_FAILED: {
      auto* question = static_cast<CSendFailedQuestion*>(data);
      const int sendFirst = SendBeforeBackupValue(set);
      if (silent) {
        if (question) question->SendFirst = sendFirst;
        return 1;
      }
      // The engine does what the chosen answer says; a notice that was
      // not confirmed stops the run.
      const int choice = AskSendFailed(sendFirst, set, question ? question->Reason : KString());
      if (choice < 0) {
        Interrupt(link);
        return -1;
      }
      if (question) question->SendFirst = sendFirst;
      return choice;
    }
    case PM_QUESTION_LIST:
      if (unattended)
        return AnswerUnattended(set, IDS_UNATTENDED_LINE_LIST, 0, static_cast<const KStringArray*>(data));
      return AskLineList(static_cast<const KStringArray*>(data));
    case PM_FTP_REDIRECT:
      if (unattended) return AnswerUnattended(set, IDS_UNATTENDED_FTP_REDIRECT, 1);
      return AskFtpRedirect(static_cast<const TCHAR*>(data));
    case PM_SEND_LOGS:
      return g_pOEMInfo && !g_pOEMInfo->SEND_LOGS_TO.IsEmpty() ? 2 : 1;
    case PM_COMPRESSED_LOGS:
      return g_pOEMInfo && g_pOEMInfo->SEND_LOGS_TO == _T("SEND_COMPRESSED") ? 2 : 1;
    case PM_OK_CANCEL:
      if (silent) return 2;
      return ShowTextMessage(static_cast<const TCHAR*>(data), MB_OKCANCEL | MB_ICONQUESTION) == IDOK ? 1 : 0;
    case PM_SHOW_REGISTRY_BACKUP:
      if (unattended) return AnswerUnattended(set, IDS_UNATTENDED_REGISTRY_FILE, 1);
      if (const auto* shown = static_cast<const CRegistryBackupFileInfo*>(data))
        ShowRegistryBackupFile(shown->FilePath);
      return 1;
    case PM_HIVE_FILES:
      if (unattended) return AnswerUnattended(set, IDS_UNATTENDED_HIVE_FILES, 1);
      if (const auto* files = static_cast<const KStringArray*>(data)) {
        ui::RunOnGuiThread([&] {
          CSelectableListDlg dialog(IDS_REGISTRY_FILES_REPAIRED, *files);
          dialog.DoModal();
        });
      }
      // The restore goes on whichever files were repaired.
      return 1;
    default:
      return 1;
  }
}
