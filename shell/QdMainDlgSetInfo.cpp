// CQdMainDlg::CSetInfo: one automatic set, how it is made from the program
// folder's templates, and the two workers that count for it.
#include "engine/base/BackupFileNames.h"
#include "engine/storages/BackupStorage.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/DiskFileInfo.h"
#include "engine/catalog/FilesToBackupArray.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/base/ProcessMessages.h"
#include "gui/HtmlSafeText.h"
#include "gui/LangManager.h"
#include "shell/QdMainDlg.h"
#include "util/FileUtil.h"
#include "util/PathUtil.h"
#include "util/ThreadManager.h"

namespace {

constexpr int kCountingText = 3343;
constexpr int kCountsText = 3461;
constexpr int kKeepRuleText = 3462;

}  // namespace

CQdMainDlg::CSetInfo::CSetInfo() { ResetDefaults(_T(""), 0, 0); }

CQdMainDlg::CSetInfo::~CSetInfo() { Stop(); }

// Leaves the include and exclude lists as they are. The thread handles are cleared without waiting
// for the workers or closing anything, so call this only while no worker is held.
CQdMainDlg::CSetInfo& CQdMainDlg::CSetInfo::ResetDefaults(const TCHAR* name, int hour, int days) {
  m_nFilesToBackup = 0;
  m_nBytesToBackup = 0;
  m_nBytesInStorage = 0;
  m_hCounterThread = nullptr;
  m_hStorageThread = nullptr;
  m_Set.m_strName = name;
  // The sets database knows a set by its description too, and will not
  // store one without.
  m_Set.m_strDescription = name;
  m_Set.m_Trigger.m_bOn = TRUE;
  m_Set.m_Trigger.m_nTriggerCode = CScheduleTaskTriggerInfo::TRIGGER_DAILY;
  m_Set.m_Trigger.m_nHour = hour;
  m_Set.m_Trigger.m_nMinute = 0;
  m_Set.m_nDaysToKeep = days;
  m_Set.m_nScheduleOption1 = 1;
  m_Set.m_nScheduleOption2 = 0;
  m_Set.m_nExistingSet = 1;
  return *this;
}

// Takes the stored set of this name if there is one. The template is the fallback, used also when
// the stored set includes nothing. AutoConfigureStorage comes last, after a template may have
// brought its own storage.
void CQdMainDlg::CSetInfo::PrepareAutomaticSet(const TCHAR* name, int hour, int days) {
  {
    CDirInfoDatabase database(1);
    while (CDirInfo* set = database.GetNext()) {
      const BOOL found = set->IsThisBackupSet(name);
      if (found) m_Set.Copy(set);
      // Each set that GetNext returns is deleted here, the matching one too, so the copy must be
      // made before and the loop left only after.
      CDirInfoDatabase::Delete(set);
      if (found) break;
    }
  }
  if (m_Set.m_strName.IsEmpty() || !m_Set.IsThisBackupSet(name) || m_Set.m_IncludeList.GetSize() == 0) {
    ResetDefaults(name, hour, days);
    // The template's file names are built from m_strName, which ResetDefaults has just set. In the
    // other order the defaults would also overwrite the template's values.
    ApplySetTemplate();
  }
  m_Set.AutoConfigureStorage();
}

void CQdMainDlg::CSetInfo::ApplySetTemplate() {
  const KString typesFile = GetProgramFolderFileName(m_Set.m_strName + _T("_exts.dat"));
  // A missing template is no list of types (the database class would take
  // it for the default list).
  if (IsFileExist(typesFile)) {
    CFileTypesDatabase templateTypes(typesFile);
    CFileTypesDatabase userTypes(CBackupFileNames::GetFileTypesDB());
    BOOL added = FALSE;
    for (int i = 0; i < templateTypes.GetSize(); ++i) {
      CFileTypeInfo* type = templateTypes.GetType(i);
      // Types are matched by title: one the user already has stays as it is, and only missing
      // titles are added.
      if (type && !userTypes.FindByTitle(type->GetTitle())) {
        userTypes.Set(*type);
        added = TRUE;
      }
    }
    if (added) userTypes.Save();
  }

  CDirInfo templ;
  templ.Import(GetProgramFolderFileName(m_Set.m_strName + _T("_data.dat")));
  m_Set.m_IncludeList = templ.m_IncludeList;
  m_Set.m_ExcludeList = templ.m_ExcludeList;
  // The storage a template gives goes with it: a set made here has no other
  // way to learn where its backups are sent.
  if (templ.IsNeedSend()) static_cast<CBackupStorageInfo&>(m_Set) = static_cast<const CBackupStorageInfo&>(templ);
  m_Set.m_nScheduleOption1 = templ.m_nScheduleOption1;
  m_Set.m_nScheduleOption2 = templ.m_nScheduleOption2;
  // One non-zero number is enough to take all four fields. A template with 5 versions and 0 days
  // turns the caller's 30 days into 0; one with all three at zero leaves the 30.
  if (templ.m_nVersionsToKeep || templ.m_nDaysToKeep || templ.m_nRetentionNumber) {
    m_Set.m_nVersionsToKeep = templ.m_nVersionsToKeep;
    m_Set.m_nDaysToKeep = templ.m_nDaysToKeep;
    m_Set.m_nRetentionNumber = templ.m_nRetentionNumber;
    m_Set.m_nRetentionFlag = templ.m_nRetentionFlag;
  }
  // Hour 99 asks for an hour drawn from a window, given in the minute as
  // first * 100 + last, so that many computers do not run at once.
  if (templ.m_Trigger.m_nHour == 99)
    m_Set.m_Trigger.m_nHour = PickRandomHour(templ.m_Trigger.m_nMinute / 100, templ.m_Trigger.m_nMinute % 100);
}

// The old workers must end before the counters are zeroed, or they could still write to them, and
// m_bStop must be cleared before the new ones start, or they would break off early. If only one
// thread can be made, the result is FALSE but that one runs on until Stop.
BOOL CQdMainDlg::CSetInfo::Start() {
  Stop();
  m_bStop = 0;
  m_nFilesToBackup = 0;
  m_nBytesToBackup = 0;
  m_nBytesInStorage = 0;
  m_hCounterThread = CThreadManager::Create(CounterThread, this, 0, CThreadManager::DEFAULT_STACK_SIZE);
  m_hStorageThread = CThreadManager::Create(StorageThread, this, 0, CThreadManager::DEFAULT_STACK_SIZE);
  return m_hCounterThread && m_hStorageThread;
}

BOOL CQdMainDlg::CSetInfo::IsBusy() const {
  return (m_hCounterThread && CThreadManager::IsThreadWorking(m_hCounterThread)) ||
         (m_hStorageThread && CThreadManager::IsThreadWorking(m_hStorageThread));
}

// Blocks until both workers have returned, which the destructor relies on, since they use this
// object. m_bStop stays 1 until the next Start, so UpdateInformation shows no counts that may be
// partial.
void CQdMainDlg::CSetInfo::Stop() {
  m_bStop = 1;
  for (HANDLE thread : {m_hCounterThread, m_hStorageThread}) {
    if (!thread) continue;
    CThreadManager::WaitForThread(thread);
    CloseHandle(thread);
  }
  m_hCounterThread = nullptr;
  m_hStorageThread = nullptr;
}

BOOL CQdMainDlg::CSetInfo::UpdateInformation() {
  const BOOL busy = IsBusy();
  if (busy) {
    m_strInformation = MakeHtmlSafeText(GetLangText(kCountingText));
  } else if (m_bStop) {
    m_strInformation.Empty();
  } else {
    KString files, toBackup, inStorage;
    files.FormatBigNumber(m_nFilesToBackup.load());
    toBackup = KString::FormatSize(m_nBytesToBackup.load());
    inStorage = KString::FormatSize(m_nBytesInStorage.load());
    m_strInformation = MakeHtmlSafeText(g_pLangManager ? g_pLangManager->GetMessage(kCountsText, files, toBackup, inStorage)
                                                       : KString());
  }
  if (m_Set.m_nVersionsToKeep > 0 || m_Set.m_Trigger.m_nTriggerCode != 0)
    m_strInformation += KString(_T("<BR>")) + MakeHtmlSafeText(GetLangText(kKeepRuleText));
  return busy;
}

// CounterThread hands this object to the engine through LockProcess. Answering PM_CONTINUE with 0
// asks for a break-off, so that Stop need not wait for a full listing.
int CQdMainDlg::CSetInfo::ProcessMessage(int type, void*) {
  if (type == PM_CONTINUE && m_bStop) return 0;
  return 1;
}

bool CQdMainDlg::CSetInfo::IsStopRequested(const CSetInfo* info) { return info->m_bStop != 0; }

// Works on a renamed copy, so the listing does not run under the real set's name. Both totals are
// stored only after the listing, so they read 0 until then.
DWORD WINAPI CQdMainDlg::CSetInfo::CounterThread(LPVOID self) {
  auto* info = static_cast<CSetInfo*>(self);
  CDirInfo temp;
  temp.Copy(&info->m_Set);
  temp.m_strName += _T("_filestat");
  temp.LockProcess(info);
  CFilesToBackupArray files;
  temp.GetFileListToArchive(files, 0);
  temp.UnLockProcess();
  uint64_t bytes = 0;
  for (CFileToBackupInfo* file = files.GetFirst(); file; file = files.GetNext()) bytes += file->GetLength();
  info->m_nFilesToBackup = static_cast<uint32_t>(files.GetSize());
  info->m_nBytesToBackup = bytes;
  return 0;
}

// Adds each size as its file is listed, so the total grows during the run. It stays 0 if the
// storage cannot be opened or the listing does not begin.
DWORD WINAPI CQdMainDlg::CSetInfo::StorageThread(LPVOID self) {
  auto* info = static_cast<CSetInfo*>(self);
  CDirInfo temp;
  temp.Copy(&info->m_Set);
  KStringArray errors;
  if (CBackupStorage* storage = temp.OpenStorage(errors)) {
    // The set's own folder of the storage: the header tells this set's size.
    if (storage->BeginFileListing(1, temp.GetStorageSetName())) {
      CDiskFileInfo file;
      while (!IsStopRequested(info) && storage->GetNextFile(file, [info] { return IsStopRequested(info); }, info, 0))
        info->m_nBytesInStorage += static_cast<uint64_t>(file.m_stat.st_size);
    }
    temp.CloseStorage();
  }
  return 0;
}
