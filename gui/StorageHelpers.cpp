/*
 * Answers the set windows' questions about storages and checks a local storage folder before a set
 * goes on. The icon and animation functions only map values. CollectFTPLogons walks the sets
 * database and copies logons into the caller's list. ConfirmStorageFolder asks or informs the user
 * through message boxes and passes the text of a failure back for the log.
 */
#include "gui/StorageHelpers.h"

#include <memory>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/PrivateFiles.h"
#include "engine/base/ProcessMessages.h"
#include "engine/storages/StorageFolderState.h"
#include "engine/storages/StorageKind.h"
#include "gui/LangManager.h"
#include "gui/TextMessageBox.h"
#include "resources/gui.h"
#include "util/NativeText.h"

// Counting from the end keeps the result right however many drive pictures come first: with 12
// pictures FTP gives 6 and an unlisted kind gives 5. The list must hold at least seven, or the
// index can turn negative.
int GetStorageImageIndex(int storageKind, int imageCount) {
  switch (storageKind) {
    case CBackupStorageInfo::STORAGE_REMOVABLE: return imageCount - 5;
    case CBackupStorageInfo::STORAGE_TAPE: return imageCount - 3;
    case CBackupStorageInfo::STORAGE_FTP: return imageCount - 6;
    case CBackupStorageInfo::STORAGE_ZIP_COPY_FOLDER: return imageCount - 2;
    case CBackupStorageInfo::STORAGE_ZIP_COPY_FTP: return imageCount - 1;
    default: return imageCount - 7;
  }
}

namespace {

bool IsDisc(const CDirInfo* set) { return set && CStorageKind::Of(*set).Form == CStorageKind::FORM_RECORDER; }

}  // namespace

BOOL IsDiscWriteStatus(int statusText, CDirInfo* set) {
  return statusText == PROCESS_STATUS_SENDING && IsDisc(set) ? TRUE : FALSE;
}

KString GetProcessAnimationName(int statusText, CDirInfo* set) {
  switch (statusText) {
    case 133:
    case 135:
    case 2447:
      // For these three statuses the storage decides; a null set gets the transfer animation.
      return set && set->m_nStorageType == CBackupStorageInfo::STORAGE_TAPE ? _T("IDA_TAPE") : _T("IDA_TRANSFER");
    case PROCESS_STATUS_SENDING:
    case PROCESS_STATUS_RECEIVING:
      return _T("IDA_TRANSFER");
    case PROCESS_STATUS_SEARCHING:
      return _T("IDA_SEARCH");
    case PROCESS_STATUS_COMPRESSING:
    case PROCESS_STATUS_EXTRACTING:
      return _T("IDA_COMPRESS");
    default:
      return KString();
  }
}

int CollectFTPLogons(ClassLinkList2<CFTPclient::CLogonInfo>& logons) {
  int added = 0;
  CDirInfoDatabase database(0);
  for (CDirInfo* found = database.GetNext(); found; found = database.GetNext()) {
    // Each set returned by the database is owned here, so it is freed on every way out of the
    // round, including both `continue` lines.
    std::unique_ptr<CDirInfo> set(found);
    if (!set->IsNeedFTPSend() || set->m_FTPLogon.m_strServer.Find(_T("://")) >= 0) continue;
    // The search covers the caller's entries and those added in earlier rounds, so two sets with
    // the same logon add it once.
    bool known = false;
    for (CFTPclient::CLogonInfo* logon = logons.GetFirst(); logon && !known; logon = logons.GetNext())
      known = logon->Compare(set->m_FTPLogon) == 0;
    if (known) continue;
    // The list needs its own copy, because the set holding this logon is deleted when the round
    // ends.
    logons.InsertAfter(new CFTPclient::CLogonInfo(set->m_FTPLogon));
    ++added;
  }
  return added;
}

BOOL ConfirmStorageFolder(const CReserveSet& set, KString* refusal) {
  if (!set.IsLocalArchive()) return TRUE;
  const KString folder = set.GetLocalStorageRoot();
  if (folder.IsEmpty() || folder == _T("/")) return TRUE;  // the set's own checks name it
  // Without a language manager the message is just the first argument, here the folder's path.
  auto text = [](int number, const KString& a, const KString& b = KString()) {
    return g_pLangManager ? g_pLangManager->GetMessage(number, static_cast<const TCHAR*>(a), static_cast<const TCHAR*>(b))
                          : a;
  };
  // A refusal shown to the user: the same words, on one line, for the log.
  auto refuse = [&](const KString& shown) {
    if (!refusal) return;
    KString line = shown;
    // Paragraph breaks must go first: "A\n\nB" becomes "A B", while replacing single breaks first
    // would leave two spaces.
    line.Replace(_T("\n\n"), _T(" "));
    line.Replace(_T("\n"), _T(" "));
    *refusal = line;
  };
  // A path from no root would be taken from the program's working folder,
  // wherever that is: never made, never backed up into.
  if (folder[0] != '/') {
    const KString shown = text(IDS_STORAGE_FOLDER_NOT_ROOTED, folder);
    ShowTextMessage(shown, MB_OK | MB_ICONSTOP);
    refuse(shown);
    return FALSE;
  }
  // Reached only with a path from the root; relative paths were refused above, before anything
  // could be made.
  switch (CStorageFolderState::Examine(folder)) {
    case CStorageFolderState::MEDIUM_MISSING: {
      const KString media = FromNativeText(CStorageFolderState::GetMediaFolder(folder, CStorageFolderState::GetMediaFolders()));
      const KString shown = text(IDS_STORAGE_MEDIUM_MISSING, folder, media);
      ShowTextMessage(shown, MB_OK | MB_ICONSTOP);
      refuse(shown);
      return FALSE;
    }
    case CStorageFolderState::MISSING: {
      // The user's No is no failure: nothing to tell the log.
      if (ShowTextMessage(text(IDS_STORAGE_FOLDER_MISSING, folder), MB_YESNO | MB_ICONQUESTION) != IDYES) return FALSE;
      std::error_code error;
      // The user has agreed by now, so a failure here is a real one: the system's reason goes into
      // both the message and the log line.
      if (MakePrivateFolders(folder, error)) return TRUE;
      const KString shown = text(IDS_STORAGE_FOLDER_NOT_MADE, folder, FromNativeText(error.message()));
      ShowTextMessage(shown, MB_OK | MB_ICONSTOP);
      refuse(shown);
      return FALSE;
    }
    default:
      // Any state other than the two above lets the set go on without a question.
      return TRUE;
  }
}
