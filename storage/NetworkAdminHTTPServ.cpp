#include "storage/NetworkAdminHTTPServ.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/base/BackupFileNames.h"
#include "engine/base/BackupSettingNames.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/base/ConfigurationInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/archive/UnzFile.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/win32/FileSystem.h"
#include "storage/NetworkAdminCommandSender.h"
#include "storage/NetworkClientServer.h"
#include "util/PasswordHash.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/FileUtil.h"
#include "util/KDateUtil.h"
#include "util/KStringArray.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"
#include "util/SystemUtil.h"
#include "util/TempFileName.h"

namespace {

// While root serves a console that names another account's tasks, the
// engine works on that account's own sets, configuration, keys and
// settings: its tasks run as that account, which reads them from its own
// data folder, key store and registry (the default ones below its home:
// cron sets no other) and could not read root's. The folders made on the
// way and the files written are the account's. A folder on the way that is
// no plain folder of the account's, or a file in the way that is no plain
// file (a link the account planted), is refused: root follows no link of
// another account's.
class CAccountFiles {
 public:
  explicit CAccountFiles(const KString& account) {
    if (account.IsEmpty()) return;
    const passwd* user = getpwnam(NativeText(account).c_str());
    if (!user || !user->pw_dir || user->pw_dir[0] != '/') return;
    m_Uid = user->pw_uid;
    m_Gid = user->pw_gid;
    const std::string home = user->pw_dir;
    struct stat status {};
    if (lstat(home.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
    std::string data = home, registry = home;
    if (!MakeFolders(data, {".local", "share", "ovindo"}) || !MakeFolders(registry, {".config", "ovindo", "registry"}))
      return;
    m_strKeyFolder = data;
    if (!MakeFolders(m_strKeyFolder, {"keys"})) return;
    for (const char* name : {"sets.dat", "config.dat"}) {
      const std::string file = data + "/" + name;
      if (lstat(file.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) return;
      m_Files.push_back(file);
    }
    m_strRegistryFile = registry + "/HKEY_CURRENT_USER.db";
    if (!PrepareRegistryFile()) return;
    m_strRegistryFolder = registry;
    m_strOwnSets = CReserveState::GetSetsFile();
    m_strOwnConfig = CReserveState::GetConfigFile();
    CReserveState::SetFileNames(FromNativeText(m_Files[0]), FromNativeText(m_Files[1]));
    m_bActive = true;
  }
  ~CAccountFiles() {
    if (!m_bActive) return;
    // Back to the files the process worked on before (its configuration
    // loaded again).
    CReserveState::SetFileNames(m_strOwnSets, m_strOwnConfig);
    for (const std::string& file : m_Files) {
      struct stat status {};
      if (lstat(file.c_str(), &status) == 0 && S_ISREG(status.st_mode)) lchown(file.c_str(), m_Uid, m_Gid);
    }
    HandOverNewFiles(m_strKeyFolder);
    HandOverNewFiles(m_strRegistryFolder);
  }
  CAccountFiles(const CAccountFiles&) = delete;
  CAccountFiles& operator=(const CAccountFiles&) = delete;
  // False when an account was named but its data folder cannot be used.
  bool IsUsable(const KString& account) const { return account.IsEmpty() || m_bActive; }
  // The account's key store and registry file; empty for the process's own.
  std::string GetKeyFolder() const { return m_bActive ? m_strKeyFolder : std::string(); }
  KString GetRegistryFile() const { return m_bActive ? FromNativeText(m_strRegistryFile) : KString(); }

 private:
  // Appends the parts to `folder`, making each missing one 0700 and the
  // account's; false at a part that is no folder of the account's.
  bool MakeFolders(std::string& folder, std::initializer_list<const char*> parts) const {
    for (const char* part : parts) {
      folder += std::string("/") + part;
      struct stat status {};
      if (lstat(folder.c_str(), &status) != 0) {
        if (mkdir(folder.c_str(), 0700) != 0 || lchown(folder.c_str(), m_Uid, m_Gid) != 0) return false;
      } else if (!S_ISDIR(status.st_mode) || status.st_uid != m_Uid) {
        return false;
      }
    }
    return true;
  }
  // The registry database is made here, the account's, before root opens
  // it: the database library then gives its log and shared-memory files
  // the database's owner. Those must be the account's plain files too.
  bool PrepareRegistryFile() const {
    struct stat status {};
    if (lstat(m_strRegistryFile.c_str(), &status) != 0) {
      const int fd = open(m_strRegistryFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) return false;
      const bool owned = fchown(fd, m_Uid, m_Gid) == 0;
      close(fd);
      if (!owned) return false;
    } else if (!S_ISREG(status.st_mode) || status.st_uid != m_Uid) {
      return false;
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      const std::string file = m_strRegistryFile + suffix;
      if (lstat(file.c_str(), &status) == 0 && (!S_ISREG(status.st_mode) || status.st_uid != m_Uid)) return false;
    }
    return true;
  }
  // Files root wrote into one of the account's folders become the
  // account's. Only a file of a single name is handed over: a second name
  // (a hard link the account made to a file of root's) would give it away.
  void HandOverNewFiles(const std::string& folder) const {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = readdir(dir)) {
      struct stat status {};
      if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode) &&
          status.st_uid == 0 && status.st_nlink == 1)
        fchownat(dirfd(dir), entry->d_name, m_Uid, m_Gid, AT_SYMLINK_NOFOLLOW);
    }
    closedir(dir);
  }

  uid_t m_Uid = 0;
  gid_t m_Gid = 0;
  std::vector<std::string> m_Files;
  std::string m_strKeyFolder, m_strRegistryFile, m_strRegistryFolder;
  KString m_strOwnSets, m_strOwnConfig;
  bool m_bActive = false;
};


const TCHAR kNoTls[] =
    _T("Cannot establish encrypted connection. You may use old version of Network Administration Console.");
const TCHAR kBadCommand[] = _T("Bad HTTP command. Is this Network Administrator Console?");
const TCHAR kBadPassword[] = _T("Access password is not correct.");
const TCHAR kOtherConsole[] = _T("This computer takes commands from another Network Administration Console.");


// Every decimal digit at the start of the text, as a 64-bit number; FALSE
// when it does not start with one or the number does not fit.
BOOL LeadingNumber(const KString& text, int64_t& value) {
  value = 0;
  int i = 0;
  for (; i < text.GetLength() && text[i] >= _T('0') && text[i] <= _T('9'); ++i) {
    if (value > (INT64_MAX - 9) / 10) return FALSE;
    value = value * 10 + (text[i] - _T('0'));
  }
  return i > 0;
}

// The value names a registry export may carry, with the type each has.
struct CExportedValue {
  const TCHAR* const* Name;
  bool IsString;
};
const CExportedValue kExportedValues[] = {
    {&CBackupSettingNames::REPAIR_AUTO_SAVE_KEY, true},
    {&CBackupSettingNames::SEPARATE_BACKUP_KEY, false},
    {&CBackupSettingNames::MAX_LOG_SIZE_KEY, false},
    {&CBackupSettingNames::BACKUP_REPAIR_INFORMATION, false},
};

// Gives the received file `source` (a private file of ours) the mode it
// will keep at `target`: the mode of the file it replaces, or 0600 for a
// new one; never the mode a console wrote into its archive.
bool TakeModeOf(const KString& source, const KString& target) {
  struct stat replaced;
  const mode_t mode = stat(NativeText(target).c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)
                          ? (replaced.st_mode & 07777)
                          : 0600;
  return chmod(NativeText(source).c_str(), mode) == 0;
}

BOOL PlaceReceivedFile(const KString& source, const KString& target) {
  return TakeModeOf(source, target) && CopyFileW(source, target, FALSE);
}

// Log texts of the scheduler's account and of the schedule.
constexpr int kScheduleNotUpdated = 44173;
constexpr int kOtherAccountsTasks = 44174;
constexpr int kNoSuchAccount = 44175;
constexpr int kRunNotScheduled = 44398;

// What a command of the console did here, in the words of the log (its
// user never met the protocol's names of the commands).
KString DescribeCommand(const KString& command) {
  const struct {
    const TCHAR* Name;
    int Text;
  } known[] = {{_T("update.cgi"), 44393}, {_T("addtask.cgi"), 44395}, {_T("schedule.cgi"), 44396}};
  for (const auto& entry : known)
    if (command == entry.Name) return CNetworkClientLog::Format(entry.Text);
  return command;
}


// A user name as the system's accounts have them (no path, no option).
bool IsAccountName(const std::string& name) {
  if (name.empty() || name.size() > 32 || name[0] == '-' || name == "." || name == "..") return false;
  for (char c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

}  // namespace

CNetworkAdminHTTPServ::CNetworkAdminHTTPServ(CNetworkSocket& socket, CNetworkClientServer& server)
    : CHTTPServ(socket, 1), m_Server(server) {}

CNetworkAdminHTTPServ::~CNetworkAdminHTTPServ() {
  if (!m_strBodyFile.IsEmpty()) DeleteFileW(m_strBodyFile);
  if (!m_strTempFile.IsEmpty()) DeleteFileW(m_strTempFile);
  if (!m_strWorkFolder.IsEmpty()) rmdir(NativeText(m_strWorkFolder).c_str());
}

const KString& CNetworkAdminHTTPServ::GetWorkFolder() {
  if (m_strWorkFolder.IsEmpty()) {
    const char* temp = getenv("TMPDIR");
    std::string folder = std::string(temp && *temp ? temp : "/tmp") + "/ovnetclient_XXXXXX";
    if (mkdtemp(folder.data())) m_strWorkFolder = FromNativeText(folder) + _T("/");
  }
  return m_strWorkFolder;
}

void CNetworkAdminHTTPServ::Reply(const KString& text) {
  if (SendHeader(200, static_cast<int64_t>(NativeText(text).size()), _T("text/html")) && !text.IsEmpty())
    m_Socket.SendString(text);
}

void CNetworkAdminHTTPServ::ProcessRequest() {
  int port = 0;
  m_Socket.GetAddress(m_strAddress, &port, 1);
  const KString certificate = m_Server.GetCertificate();
  if (!m_Socket.SetSSLClientMode(nullptr, certificate, certificate)) {
    // Said in the clear: an old console that speaks no TLS can read it.
    Reply(kNoTls);
    return;
  }
  const KString pinned = CProgramRegistryKey(HKEY_CURRENT_USER).GetStringValue(CNetworkClientServer::CONSOLE_CERTIFICATE_VALUE);
  const KString presented = m_Socket.GetPeerCertificateFingerprint();
  if (!pinned.IsEmpty() && CompareStringsNoCase(pinned, presented) != 0) {
    // Nothing of the request is read: its password is not ours to see.
    Reply(kOtherConsole);
    return;
  }
  // The console we know: strangers coming and going no longer displace it
  // while it logs on.
  if (!pinned.IsEmpty()) m_Server.MarkConsole(m_Socket.GetSocket());
  if (!RecvHTTPHeader(m_Data) || !m_Data.ParseHTTPCommand(0)) {
    Reply(kBadCommand);
    return;
  }
  // The password comes first: a body is only taken from a console that
  // proved it, so no stranger can fill this computer's disk.
  KString failure = Authenticate();
  if (!failure.IsEmpty()) {
    Reply(failure);
    return;
  }
  // From here on the connection is the console's, no longer held to the
  // logon's deadline; one closed meanwhile (the deadline passed) ends.
  if (!m_Server.MarkProved(m_Socket.GetSocket())) return;
  if (pinned.IsEmpty() && !presented.IsEmpty())
    CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(CNetworkClientServer::CONSOLE_CERTIFICATE_VALUE, presented);
  // The account whose tasks the command changes; "sched_pswd" is not
  // needed (cron asks for none) and never kept.
  m_bAccountRefused = !ChooseSchedulerAccount(GetVariable(_T("$(sched_user)")), geteuid(), m_strSchedulerAccount,
                                               m_strAccountRefusal);
  // What the console sends lands in a folder of this connection's own, where
  // no one else sees it whatever mode it arrives with.
  if (m_Data.GetMethod() == _T("PUT") && !GetWorkFolder().IsEmpty())
    m_strBodyFile = RecvHTTPBodyInFile(m_Data, m_strWorkFolder, MAX_BODY_SIZE);

  // Commands change shared files (sets, configuration, registry, tasks):
  // one at a time.
  std::lock_guard serial(m_Server.GetCommandLock());
  const CAccountFiles accountFiles(m_bAccountRefused ? KString() : m_strSchedulerAccount);
  if (!accountFiles.IsUsable(m_bAccountRefused ? KString() : m_strSchedulerAccount)) {
    m_Server.GetLog().Write(KString(_T("The data folder of the account \"")) + m_strSchedulerAccount +
                            _T("\" cannot be used for its sets, keys and settings: a part of it is no folder or file of that account's."));
    Reply(_T("Can't replace old version of database on a new one"));
    return;
  }
  m_strAccountKeyFolder = accountFiles.GetKeyFolder();
  m_strAccountRegistry = accountFiles.GetRegistryFile();
  BOOL scheduleMark = FALSE;
  const KString command = m_Data.GetCommandName();
  if (command == _T("update.cgi")) failure = Update(scheduleMark);
  else if (command == _T("addtask.cgi")) failure = AddTask(scheduleMark);
  else if (command == _T("checklife.cgi")) failure = CheckLife();
  else if (command == _T("oem.cgi")) failure = Oem();
  else if (command == _T("schedule.cgi")) failure = Schedule(scheduleMark);
  else if (command == _T("cdp.cgi")) failure = Cdp();
  else failure = _T("Unknown command");
  if (failure.IsEmpty() && scheduleMark) {
    // The reply stays the console's short text; the reason and what to do
    // go to this computer's log and window, where its user reads them.
    KString why = m_strAccountRefusal;
    if (!m_bAccountRefused) {
      CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
      scheduler.SetAuthInfo(m_strSchedulerAccount, nullptr);
      const BOOL done = scheduler.IsActivated() ? scheduler.UpdateDatabase() : scheduler.Restart();
      if (!done) why = scheduler.GetStatusText();
      if (!done && why.IsEmpty()) why = _T("?");
    }
    if (!why.IsEmpty()) {
      m_Server.GetLog().Write(CNetworkClientLog::Format(kScheduleNotUpdated, static_cast<const TCHAR*>(DescribeCommand(command)),
                                                        static_cast<const TCHAR*>(why)));
      // The protocol's words: the console shows its own text for them.
      failure = CNetworkAdminCommandSender::SCHEDULE_NOT_ACTIVATED_REPLY;
    }
  }
  Reply(failure.IsEmpty() ? KString(_T("OK")) : failure);
}

BOOL CNetworkAdminHTTPServ::ChooseSchedulerAccount(const KString* requested, uid_t runningAs, KString& account,
                                                   KString& refusal) {
  account.Empty();
  refusal.Empty();
  if (!requested || requested->IsEmpty()) return TRUE;
  // "DOMAIN\\user" and ".\\user" name the user.
  KString user(*requested);
  const int slash = user.ReverseFind(_T('\\'));
  if (slash >= 0) user = user.Mid(slash + 1);
  const passwd* self = getpwuid(runningAs);
  const std::string own = self ? self->pw_name : "";
  const std::string name = NativeText(user);
  if (name == own) return TRUE;
  if (!IsAccountName(name) || !getpwnam(name.c_str())) {
    refusal = CNetworkClientLog::Format(kNoSuchAccount, static_cast<const TCHAR*>(*requested));
    return FALSE;
  }
  // Only root may change another account's table; any other client
  // leaves it alone rather than put the tasks into its own.
  if (runningAs != 0) {
    refusal = CNetworkClientLog::Format(kOtherAccountsTasks, static_cast<const TCHAR*>(*requested),
                                        static_cast<const TCHAR*>(FromNativeText(own)));
    return FALSE;
  }
  account = user;
  return TRUE;
}

KString CNetworkAdminHTTPServ::Authenticate() {
  typedef CAgentlessLogonGuard::Outcome Outcome;
  CAgentlessLogonGuard& guard = m_Server.GetLogonGuard();
  const std::string address = NativeText(m_strAddress);
  typedef CNetworkClientLog::Logon Logon;
  // An address that failed recently is refused at once, without a check.
  if (!guard.BeginAttempt(address, std::chrono::steady_clock::now())) {
    m_Server.GetLog().NoteLogon(m_strAddress, Logon::RefusedUnchecked);
    return kBadPassword;
  }
  const KString* password = GetVariable(_T("$(password)"));
  const KString& expected = m_Server.GetPassword();
  // An empty password set up on this computer lets no one in.
  const bool ok = password && !password->IsEmpty() && !expected.IsEmpty() && CPasswordHash::Matches(*password, expected);
  guard.EndAttempt(address, ok ? Outcome::Succeeded : Outcome::Failed, std::chrono::steady_clock::now());
  m_Server.GetLog().NoteLogon(m_strAddress, ok ? Logon::Accepted : Logon::Refused);
  return ok ? KString() : KString(kBadPassword);
}

int CNetworkAdminHTTPServ::SaveEntry(CUnzFile& archive, const TCHAR* name) {
  if (archive.LocateFile(name, 1) != 0) return -1;
  CZipEntryInfo info;
  if (!archive.GetCurrentFileInfo(info) || info.Size > MAX_ENTRY_SIZE) return 0;
  if (m_strTempFile.IsEmpty() && !GetWorkFolder().IsEmpty()) m_strTempFile = GenerateTempFileName(m_strWorkFolder);
  if (m_strTempFile.IsEmpty()) return 0;
  // The archive's own mode for the entry goes no further than this folder.
  return archive.SaveCurrentFileOnDisk(m_strTempFile, nullptr, 0) && chmod(NativeText(m_strTempFile).c_str(), 0600) == 0
             ? 1
             : 0;
}

KString CNetworkAdminHTTPServ::Update(BOOL& scheduleMark) {
  CUnzFile archive;
  if (m_strBodyFile.IsEmpty() || !archive.Open(m_strBodyFile)) return kBadCommand;
  // Entries are taken by these names only, each into a file of ours.
  int saved = SaveEntry(archive, _T("key"));
  if (!saved) return kBadCommand;
  if (saved > 0) {
    CReserveCryptProvider crypt;
    if (!m_strAccountKeyFolder.empty()) crypt->UseStoreFolder(m_strAccountKeyFolder);
    if (!crypt.IsAvailable() || !crypt->ImportKey(m_strTempFile)) return _T("Can't import encryption key");
  }
  if (!(saved = SaveEntry(archive, _T("sets")))) return kBadCommand;
  if (saved > 0) {
    struct stat info;
    const bool empty = stat(NativeText(m_strTempFile).c_str(), &info) == 0 && info.st_size == 0;
    if (empty) {
      // An empty entry stands for no sets at all.
      if (!CDirInfoDatabase::WriteSets(CReserveState::GetSetsFile(), std::vector<KStringArray>(), nullptr))
        return _T("Can't replace old version of database on a new one");
    } else {
      CDirInfoDatabase received(m_strTempFile, 1);
      if (!received.IsCorrectDatabase()) return _T("Database of Backup Sets has a wrong format or empty");
      // Two sets that would share a folder: refused, naming them.
      if (received.GetSharedFolders().GetSize()) return received.GetSharedFolders()[0];
      CDirInfoDatabase current(1);
      if (!current.ReplaceDatabaseFile(m_strTempFile)) return _T("Can't replace old version of database on a new one");
    }
    scheduleMark = TRUE;
  }
  if (!(saved = SaveEntry(archive, _T("conf")))) return kBadCommand;
  if (saved > 0) {
    CConfigurationInfo received;
    if (!received.Load(m_strTempFile)) return _T("File with the configuration has a bad format and can't be used");
    if (!PlaceReceivedFile(m_strTempFile, CReserveState::GetConfigFile()))
      return _T("Can't replace old version of configuration database");
    // The console's command builder of this process reads the program's
    // configuration under this lock; reloading it frees the texts it reads.
    CLockGuard<CLockSemaphore> lock(g_NetworkAdminCommandLock);
    CReserveState::confInfo.Load();
  }
  if (!(saved = SaveEntry(archive, _T("HKEY_CURRENT_USER")))) return kBadCommand;
  if (saved > 0) {
    if (m_strAccountRegistry.IsEmpty()) {
      ImportRegistryValues(m_strTempFile, HKEY_CURRENT_USER);
    } else {
      // The user's settings of the account whose tasks will read them.
      HKEY account = nullptr;
      if (RegLoadAppKeyW(m_strAccountRegistry, &account, KEY_ALL_ACCESS, 0, 0) == ERROR_SUCCESS) {
        ImportRegistryValues(m_strTempFile, account);
        RegCloseKey(account);
      }
    }
  }
  if (!(saved = SaveEntry(archive, _T("HKEY_LOCAL_MACHINE")))) return kBadCommand;
  if (saved > 0) ImportRegistryValues(m_strTempFile, HKEY_LOCAL_MACHINE);
  const KString fileTypes = CBackupFileNames::GetFileTypesDB();
  if (!(saved = SaveEntry(archive, GetShortFileName(fileTypes)))) return kBadCommand;
  if (saved > 0) PlaceReceivedFile(m_strTempFile, fileTypes);  // not reported, as the console expects
  return KString();
}

void CNetworkAdminHTTPServ::ImportRegistryValues(const TCHAR* file, HKEY root) {
  KStringArray lines;
  if (!lines.ReadFromFile(file, 20000, 1, CHARSET_UTF8)) return;
  CProgramRegistryKey key(root);
  for (int i = 0; i < lines.GetSize(); ++i) {
    KStringArray fields;
    KString line = lines[i];
    int start = 0;
    for (;;) {
      const int amp = line.Find(_T('&'), start);
      fields.Add(amp < 0 ? line.Mid(start) : line.Mid(start, amp - start));
      if (amp < 0) break;
      start = amp + 1;
    }
    if (fields.GetSize() != 3) continue;
    for (const CExportedValue& value : kExportedValues) {
      if (fields[0] != *value.Name) continue;
      if (value.IsString && fields[1] == _T("string")) {
        key.SetStringValue(fields[0], fields[2]);
      } else if (!value.IsString && fields[1] == _T("dword")) {
        int64_t number = 0;
        if (!LeadingNumber(fields[2], number) || number > 0xFFFFFFFFll) number = 0;
        key.SetIntValue(fields[0], static_cast<DWORD>(number));
      }
    }
  }
}

KString CNetworkAdminHTTPServ::AddTask(BOOL& scheduleMark) {
  const KString* description = GetVariable(_T("$(bs)"));
  const KString* date = GetVariable(_T("$(date)"));
  const KString* runType = GetVariable(_T("$(runType)"));
  if (!description) return _T("Backup Set description is missing");
  if (!runType) return _T("Run type is missing");
  int64_t when = 0;
  SYSTEMTIME local;
  if (!date || !LeadingNumber(*date, when) || !KDateUtil::TimeToSystemTime(when, local)) return _T("Incorrect run date");
  int64_t type = 0;
  LeadingNumber(*runType, type);
  CDirInfoDatabase sets(1);
  CDirInfo* found = nullptr;
  while (CDirInfo* set = sets.GetNext()) {
    if (set->m_strDescription == *description) {
      found = set;
      break;
    }
    CDirInfoDatabase::Delete(set);
  }
  if (!found) return _T("Can't find Backup Set");
  if (m_bAccountRefused) {
    CDirInfoDatabase::Delete(found);
    m_Server.GetLog().Write(m_strAccountRefusal);
    return _T("Can't add scheduler task");
  }
  CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
  scheduler.SetAuthInfo(m_strSchedulerAccount, nullptr);
  const BOOL created = scheduler.CreateNewTask(found, static_cast<int>(type), &local);
  CDirInfoDatabase::Delete(found);
  if (!created) {
    m_Server.GetLog().Write(CNetworkClientLog::Format(kRunNotScheduled, static_cast<const TCHAR*>(scheduler.GetStatusText())));
    return _T("Can't add scheduler task");
  }
  scheduleMark = TRUE;
  return KString();
}

KString CNetworkAdminHTTPServ::CheckLife() {
  KStringArray expected;
  if (!m_strBodyFile.IsEmpty()) {
    CDirInfoDatabase console(m_strBodyFile, 1);
    while (CDirInfo* set = console.GetNext()) {
      expected.Add(set->m_strDescription);
      CDirInfoDatabase::Delete(set);
    }
  }
  CDirInfoDatabase current(1);
  while (CDirInfo* set = current.GetNext()) {
    const int at = expected.FindNoCase(set->m_strDescription);
    if (at >= 0) expected.RemoveAt(at);
    CDirInfoDatabase::Delete(set);
  }
  return expected.GetSize() ? KString(_T("Server and Client has different lists of Backup Sets.")) : KString();
}

KString CNetworkAdminHTTPServ::Schedule(BOOL& scheduleMark) {
  const KString* op = GetVariable(_T("$(op)"));
  if (!op) return kBadCommand;
  if (*op == _T("disable")) {
    CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
    scheduler.Stop();
  } else {
    scheduleMark = TRUE;
  }
  return KString();
}

KString CNetworkAdminHTTPServ::Cdp() {
  const KString* startup = GetVariable(_T("$(startup)"));
  const KString* run = GetVariable(_T("$(run)"));
  if (m_strBodyFile.IsEmpty() || !PlaceReceivedFile(m_strBodyFile, CCDPToolAPI::GetIniFileName()))
    return _T("Cannot save configuration file for the CDP tool");
  if (startup && !CCDPToolAPI::UpdateAutoStartupKey(*startup == _T("yes") ? 1 : 0))
    return _T("Cannot set auto-startup for CDP tool");
  if (run) {
    if (CCDPToolAPI::IsRunning()) return _T("CDP tool is already running");
    if (!CCDPToolAPI::Run(0, nullptr)) return _T("Cannot start CDP tool");
  }
  if (!startup && !run) return kBadCommand;
  return KString();
}

KString CNetworkAdminHTTPServ::Oem() {
  if (m_strBodyFile.IsEmpty() || !IsFileExist(m_strBodyFile)) return kBadCommand;
  // Judged by the branding reader itself: the file must name its block
  // ("BLOCK OEMInfo", or "[OEMInfo]" as branding files are often written)
  // and read as a branding file. The language reader is not used for it:
  // it would follow INCLUDE lines to files of this computer.
  KStringArray lines;
  bool block = false;
  if (lines.ReadFromFile(m_strBodyFile, 10240, 1, CHARSET_UTF8))
    for (int i = 0; i < lines.GetSize() && !block; ++i) {
      KString line = lines[i];
      line.TrimLeft();
      line.TrimRight();
      block = line == _T("BLOCK OEMInfo") || line == _T("[OEMInfo]");
    }
  COEMInfo check;
  if (!block || !check.LoadBrandingFile(m_strBodyFile)) return _T("Bad format of the oem.ini file.");
  if (!TakeModeOf(m_strBodyFile, GetOEMIniPath()) || !DoMoveFile(m_strBodyFile, GetOEMIniPath()))
    return _T("Cannot replace the file");
  m_strBodyFile.Empty();
  return KString();
}
