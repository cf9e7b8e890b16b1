// CHtmlDialog: the account: logging on, what the storage holds and the local
// catalogs kept in step with it, the data limit and the file groups, the
// variables of the pages, and the backup a page starts.
#include <algorithm>

#include "engine/catalog/BackedFilesList.h"
#include "engine/catalog/BackedUpFileInfo.h"
#include "engine/storages/BackupStorage.h"
#include "engine/base/DiskFileInfo.h"
#include "engine/base/ReserveState.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/ScopedWaitCursor.h"
#include "runs/GetFilesToBackupProcessStatusDlg.h"
#include "runs/SetRunOperations.h"
#include "shell/HtmlDialog.h"
#include "util/CaseTables.h"
#include "util/DynamicMemoryBlock.h"

namespace {

constexpr int kAccountIncompleteText = 1460;
constexpr int kAccountFailedText = 1284;
constexpr int kNoDataLimitText = 3469;
constexpr int kLimitReachedText = 3470;
constexpr int kStorageUnreadableText = 3473;
constexpr int kOtherFilesText = 3460;
constexpr int kConnectingText = 2471;
constexpr int kReadingStorageText = 3343;

KString Number(uint64_t value) {
  KString text;
  text.Format(_T("%I64u"), value);
  return text;
}

// The bytes of a reply as text: single-byte lines, or a UTF-16 number.
KString ReplyAsAnsi(const CDynamicMemoryBlock& block) {
  std::string bytes(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
  return KString::GetStringFromANSI(bytes.c_str());
}

// Reads the decimal number at the start of a UTF-16 reply, low byte first: the bytes 31 00 32 00
// (hex) give '1' and '2' and so 12. Blanks are skipped only before the first digit, and an odd
// last byte is not read. Without a digit, or when the next step could overflow, the result is 0,
// which ComputeUsage takes as no limit.
int64_t ReplyAsWideNumber(const CDynamicMemoryBlock& block) {
  const auto* bytes = static_cast<const unsigned char*>(block.GetData());
  int64_t value = 0;
  bool digits = false;
  for (size_t i = 0; i + 1 < block.GetSize(); i += 2) {
    const char16_t ch = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (ch == 0xFEFF || (!digits && (ch == ' ' || ch == '\t'))) continue;
    if (ch < '0' || ch > '9') break;
    digits = true;
    if (value > (INT64_MAX - 9) / 10) return 0;  // no number the service could mean
    value = value * 10 + (ch - '0');
  }
  return value;
}

// Versions of 100 and 150 bytes count as 250. Sizes below 0 are left out, since a cast to unsigned
// would turn them into huge numbers.
uint64_t BytesOfAllVersions(CBackedUpFileInfo* file) {
  uint64_t bytes = 0;
  for (CBackedFileVersionInfo* version = file->GetFirstVersionInfo(); version; version = version->GetNext())
    if (version->m_nSize > 0) bytes += static_cast<uint64_t>(version->m_nSize);
  return bytes;
}

}  // namespace

// Points the set at the provider's server with the user's logon. Without a server name the set
// keeps the storage it has, and a port of 0 or less keeps the port already in the set.
void CHtmlDialog::ConfigureServiceStorage() {
  const CConfigurationInfo& config = CReserveState::confInfo;
  if (config.m_Provider.m_strServer.IsEmpty()) return;
  CDirInfo& set = m_SetInfo.m_Set;
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  set.m_FTPLogon.m_strServer = config.m_Provider.m_strServer;
  if (config.m_Provider.m_nPort > 0) set.m_FTPLogon.m_nPort = config.m_Provider.m_nPort;
  set.m_FTPLogon.m_strUser = config.m_strUserName;
  set.m_FTPLogon.m_strPassword = config.m_strPassword;
}

// The order counts: the set configures itself first, the provider's values are then written over
// the result, and only after that is IsNeedSend asked about the storage.
BOOL CHtmlDialog::CheckLoginData() {
  if (g_pOEMInfo && g_pLangManager) g_pOEMInfo->RebrandLanguage(g_pLangManager);
  m_SetInfo.m_Set.AutoConfigureStorage();
  ConfigureServiceStorage();
  const CConfigurationInfo& config = CReserveState::confInfo;
  return !config.m_strUserName.IsEmpty() && !config.m_strPassword.IsEmpty() && m_SetInfo.m_Set.IsNeedSend();
}

BOOL CHtmlDialog::Login() {
  CReserveState::confInfo.m_bFTPPassiveMode = 1;
  CReserveState::confInfo.Save();
  if (!CheckLoginData()) {
    ShowMessage(kAccountIncompleteText, MB_ICONINFORMATION);
    return FALSE;
  }
  CReserveState::confInfo.Save();
  if (Refresh(TRUE)) {
    m_bLoggedIn = 1;
    return TRUE;
  }
  // ComputeUsage empties the error lines when the user gives up at its question. No lines here
  // therefore mean the user has already seen a message, and a second one is left out.
  if (IsNotCloudStorage() && m_ErrorLines.GetSize() == 0) return FALSE;
  MessageBox(FormatErrorText(kAccountFailedText), GetProgramName(), MB_ICONERROR);
  return FALSE;
}

BOOL CHtmlDialog::Refresh(BOOL afterLogin) {
  if (!ComputeUsage()) return FALSE;
  KString page = m_Config.strMainPage;
  if (afterLogin && !m_Config.strReminderPage.IsEmpty()) page = m_Config.strReminderPage;
  ShowPage(page);
  return TRUE;
}

// Works while ComputeUsage shows the status dialog. The outcome goes back through m_bSyncResult,
// as the thread itself always returns 0.
DWORD WINAPI CHtmlDialog::SyncCatalogsThread(LPVOID self) {
  auto* dialog = static_cast<CHtmlDialog*>(self);
  dialog->m_bSyncResult = dialog->SyncCatalogsWithRetry(dialog->m_pStatus);
  return 0;
}

// Gathers the figures for the pages. All of them are cleared first, so after a failure the limit
// is 0. The thread fills m_nDataUsed, and the list of backed up files is read only once the
// catalogs are in step with the storage.
BOOL CHtmlDialog::ComputeUsage() {
  CScopedWaitCursor wait(this);
  m_nDataUsed = 0;
  m_nDataLimit = 0;
  m_GroupLines.RemoveAll();
  m_ErrorLines.RemoveAll();
  for (;;) {
    // Reset on each turn, so that only this turn's thread can end the loop. The dialog also lives
    // for one turn, which is why m_pStatus is cleared straight after DoModal.
    m_bSyncResult = FALSE;
    CGetFilesToBackupProcessStatusDlg status(SyncCatalogsThread, this, TRUE);
    m_pStatus = &status;
    status.DoModal();
    m_pStatus = nullptr;
    if (m_bSyncResult) break;
    if (!IsNotCloudStorage()) return FALSE;
    const int answer = MessageBox(FormatErrorText(kStorageUnreadableText), GetProgramName(), MB_YESNOCANCEL | MB_ICONERROR);
    // Yes opens the connection settings and then tries again, No tries again at once. Any other
    // answer gives up, and the emptied error lines keep Login silent.
    if (answer == IDYES) {
      OpenConnectionSettings();
    } else if (answer != IDNO) {
      m_ErrorLines.RemoveAll();
      return FALSE;
    }
  }

  KStringArray lines;
  CDynamicMemoryBlock reply(1024);
  // A failed download only leaves `lines` empty: there are then no group lines, but the usage
  // still counts as computed.
  if (Download(m_Config.strFileGroupsUrl, reply)) {
    KString text = ReplyAsAnsi(reply);
    while (!text.IsEmpty()) {
      const int end = text.Find('\n');
      KString line = end < 0 ? text : text.Left(end);
      text = end < 0 ? KString() : text.Mid(end + 1);
      line.Replace(_T("\r"), _T(""));
      lines.Add(line);
    }
  }
  CDynamicMemoryBlock limit(64);
  if (Download(m_Config.strDataLimitUrl, limit)) m_nDataLimit = ReplyAsWideNumber(limit);
  // Zero covers a failed download, a reply without a number, a number too large and a limit of 0
  // alike.
  if (m_nDataLimit == 0) {
    m_ErrorLines.Add(GetLangText(kNoDataLimitText));
    return FALSE;
  }
  CBackedFilesList list;
  m_SetInfo.m_Set.CreateListOfBackedUpFiles(list, 0);
  std::vector<CStoredFile> files;
  for (int i = 0; i < list.GetSize(); ++i)
    files.emplace_back(list.GetAt(i)->GetFileName(), BytesOfAllVersions(list.GetAt(i)));
  CountGroups(lines, files, m_GroupLines);
  return TRUE;
}

// Turns lines such as "Music=*.mp3;*.wav" into groups and adds up the files of each. The results
// have the form name|bytes|files, which SubstituteVariables takes apart again. A file that matches
// two groups counts in both, but only once within a group.
void CHtmlDialog::CountGroups(const KStringArray& lines, const std::vector<CStoredFile>& files, KStringArray& groupLines) {
  std::vector<CFileTypeData> groups;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const int equal = lines[i].Find('=');
    if (equal < 0) continue;
    CFileTypeData group;
    group.strName = lines[i].Left(equal);
    KString rest = lines[i].Mid(equal + 1);
    while (!rest.IsEmpty()) {
      const int semicolon = rest.Find(';');
      const KString entry = semicolon < 0 ? rest : rest.Left(semicolon);
      rest = semicolon < 0 ? KString() : rest.Mid(semicolon + 1);
      if (!entry.IsEmpty()) group.Extensions.Add(entry);
    }
    if (!group.strName.IsEmpty() && group.Extensions.GetSize() > 0) groups.push_back(group);
  }
  groupLines.RemoveAll();
  uint64_t total = 0, grouped = 0;
  for (const CStoredFile& file : files) total += file.second;
  if (groups.empty()) return;
  for (CFileTypeData& group : groups) {
    for (const CStoredFile& file : files) {
      const KString& name = file.first;
      const int slash = name.ReverseFind('/');
      const int dot = name.ReverseFind('.');
      // A dot before the last slash belongs to a folder: "a.b/readme" has its dot at 1 and its
      // slash at 3, so it has no extension.
      if (dot < 0 || dot < slash) continue;
      const KString extension = name.Mid(dot);
      for (int e = 0; e < group.Extensions.GetSize(); ++e) {
        // The extension keeps its dot and the entry loses its first character, so "*.doc" is
        // compared as ".doc". Entries need that one character before the dot.
        if (CompareStringsNoCase(extension, group.Extensions[e].Mid(1)) == 0) {
          group.nBytes += file.second;
          ++group.nFiles;
          break;
        }
      }
    }
    if (group.nBytes > 0) {
      KString line;
      line.Format(_T("%s|%I64u|%u"), static_cast<const TCHAR*>(group.strName), group.nBytes, group.nFiles);
      groupLines.Add(line);
      grouped += group.nBytes;
    }
  }
  // `grouped` can exceed `total`, as a file may count in several groups, so both are compared
  // before the unsigned subtraction. Of 5000 bytes with 4500 grouped, the 500 left get no line;
  // with 3000 grouped, the 2000 left do.
  if (total > grouped && total - grouped > 1024) {
    KString line;
    line.Format(_T("%s|%I64u|%u"), static_cast<const TCHAR*>(GetLangText(kOtherFilesText)), total - grouped, 0u);
    groupLines.Add(line);
  }
}

// Looks for a cancel before each attempt. SyncCatalogs empties the error lines when it starts, so
// after a failure they tell of the last attempt only.
BOOL CHtmlDialog::SyncCatalogsWithRetry(CGetFilesToBackupProcessStatusDlg* status) {
  for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
    if (status && status->IsCancelled()) return FALSE;
    if (SyncCatalogs(status)) return TRUE;
  }
  return FALSE;
}

BOOL CHtmlDialog::SyncCatalogs(CGetFilesToBackupProcessStatusDlg* status) {
  m_nDataUsed = 0;
  m_ErrorLines.RemoveAll();
  if (status) status->SetStatusText(kConnectingText);
  CDirInfo temp;
  temp.Copy(&m_SetInfo.m_Set);
  KStringArray errors;
  CBackupStorage* storage = temp.OpenStorage(errors);
  if (!storage) {
    for (int i = 0; i < errors.GetSize(); ++i) {
      if (g_pOEMInfo) g_pOEMInfo->RebrandText(errors[i]);
      m_ErrorLines.Add(errors[i]);
    }
    return FALSE;
  }
  if (status) status->SetStatusText(kReadingStorageText);
  BOOL result = storage->BeginFileListing(1);
  if (result) {
    CDiskFileInfo file;
    int64_t used = 0;
    while (storage->GetNextFile(file, [status] { return status && status->IsCancelled(); }, nullptr, 1))
      used += file.m_stat.st_size;
    m_nDataUsed = used;
  }
  temp.CloseStorage();
  if (!result) return FALSE;
  // Local catalogs go only once the storage was read and lacks their
  // backups; a storage that cannot be read leaves them all.
  KStringArray syncErrors;
  if (!m_SetInfo.m_Set.SyncCatalogsFromStorage(&syncErrors)) {
    for (int i = 0; i < syncErrors.GetSize(); ++i) {
      if (g_pOEMInfo) g_pOEMInfo->RebrandText(syncErrors[i]);
      m_ErrorLines.Add(syncErrors[i]);
    }
    return FALSE;
  }
  return TRUE;
}

// Replaces the variables by plain text search. Names and the status go through EscapeForPage,
// since they could hold characters that mean something in the page; numbers cannot.
void CHtmlDialog::SubstituteVariables(KString& page) {
  const CConfigurationInfo& config = CReserveState::confInfo;
  // Stays at 0 when more is used than allowed: a limit of 100 with 130 used gives 0, not -30.
  const int64_t rest = std::max<int64_t>(m_nDataLimit - m_nDataUsed, 0);
  KString servers;
  if (g_pOEMInfo) {
    for (CBackupServiceProviderInfo* provider = g_pOEMInfo->m_Providers.GetFirst(); provider;
         provider = g_pOEMInfo->m_Providers.GetNext()) {
      const KString name = EscapeForPage(provider->m_strName);
      KString option;
      option.Format(_T("<option value=\"%s\">%s</option>"), static_cast<const TCHAR*>(name),
                    static_cast<const TCHAR*>(name));
      servers += option;
    }
  }
  KString timer, period;
  timer.Format(_T("%d"), m_nCountdown);
  period.Format(_T("%d"), m_nReminderPeriod);
  const struct {
    const TCHAR* name;
    KString value;
  } variables[] = {
      {_T("$(USER)"), EscapeForPage(config.m_strUserName)},
      {_T("$(BACKUP_SERVER)"), EscapeForPage(config.m_strServerName)},
      {_T("$(BACKUP_SERVER_LIST)"), servers},
      // The set's password stays out of pages and their stored copies.
      {_T("$(KEY_PASSWORD)"), KString()},
      {_T("$(STORAGE_LIMIT)"), KString::FormatSize(static_cast<uint64_t>(std::max<int64_t>(m_nDataLimit, 0)))},
      {_T("$(STORAGE_USED)"), KString::FormatSize(static_cast<uint64_t>(std::max<int64_t>(m_nDataUsed, 0)))},
      {_T("$(STORAGE_REST)"), KString::FormatSize(static_cast<uint64_t>(rest))},
      {_T("$(DATA_LIMIT)"), Number(static_cast<uint64_t>(m_nDataLimit))},
      {_T("$(DATA_USED)"), Number(static_cast<uint64_t>(m_nDataUsed))},
      {_T("$(DATA_REST)"), Number(static_cast<uint64_t>(rest))},
      {_T("$(DATA_PCT)"), Number(GetUsedPercent(m_nDataUsed, m_nDataLimit))},
      {_T("$(FULL_BACKUP_DATE)"), Number(static_cast<uint64_t>(m_SetInfo.m_Set.GetLastFullBackupRunTime()))},
      {_T("$(TIMER)"), timer},
      {_T("$(TIMER_PERIOD)"), period},
      {_T("$(BACKUP_STATUS)"), EscapeForPage(m_strBackupStatus)},
  };
  for (const auto& variable : variables) page.Replace(variable.name, variable.value);

  KString groups;
  for (int i = 0; i < m_GroupLines.GetSize(); ++i) {
    const KString& line = m_GroupLines[i];
    const int first = line.Find('|');
    const int second = first < 0 ? -1 : line.Find('|', first + 1);
    if (second < 0) continue;
    const KString bytesText = line.Mid(first + 1, second - first - 1);
    uint64_t bytes = 0;
    for (int c = 0; c < bytesText.GetLength() && bytesText[c] >= '0' && bytesText[c] <= '9'; ++c)
      bytes = bytes * 10 + static_cast<uint64_t>(bytesText[c] - '0');
    KString entry;
    // The size is given in whole units of 1024 bytes, so 3000 becomes 2 and a group below 1024
    // bytes shows 0.
    entry.Format(_T("p.add(\"%s \", %u);\r\n"), static_cast<const TCHAR*>(EscapeForPage(line.Left(first))),
                 static_cast<unsigned>(bytes / 1024));
    groups += entry;
  }
  // The first placeholder gives way to all the entries and the others are removed. The texts have
  // to match the page letter for letter, odd spelling included.
  page.Replace(_T("p.add(\"DOC_TAG\", 1201);"), groups);
  for (const TCHAR* tag : {_T("p.add(\"MUSIC_TAG\", 1202);"), _T("p.add(\"VIDEO_TAG\", 1203);"),
                           _T("p.add(\"PHOTE_TAG\", 1204);"), _T("p.add(\"OTHER_TAG\", 1205);")})
    page.Replace(tag, _T(""));
}

// The timer is stopped and the countdown ended first, so that the reminder does not tick on during
// the run. m_bReminderRunning is cleared on both paths.
void CHtmlDialog::RunBackupFromPage(BOOL regular) {
  KillTimer(kReminderTimer);
  m_nCountdown = -1;
  // After a failed ComputeUsage the limit is 0, so the test holds (0 >= 0) and no run starts.
  if (m_nDataUsed >= m_nDataLimit) {
    m_strBackupStatus = GetLangText(kNoDataLimitText);
    BringToFront();
    ShowInfoMessage(kLimitReachedText, MB_OK);
  } else {
    ShowWindow(SW_HIDE);
    CDirInfo& set = m_SetInfo.m_Set;
    set.Save();
    RunBackup(regular ? 1 : 0, &set, TRUE);
    // Set before Refresh, so that the page shown next can already carry this run's result. Refresh
    // also counts the usage anew after the run.
    m_strBackupStatus = GetLangText(set.GetProcessResult());
    Refresh(FALSE);
    BringToFront();
  }
  m_bReminderRunning = 0;
}
