/*
 * Turns a settings file into set-up actions. BlindSetup reads the lines, stops if a filled-in
 * password sits in a file that group or others have rights to, then walks the lines once: registry
 * values and the CDP tool keys take effect during that walk, while the rest is gathered into three
 * small structs and a few strings. The step functions then run in a fixed order on what was
 * gathered. They return nothing and share one report array, to which they add their outcomes, so a
 * failed step does not stop the next one. WriteLog saves that array at the end, or just before the
 * early refusal.
 */
#include "shell/BlindSetup.h"

#include <sys/stat.h>

#include <unistd.h>

#include <ctime>

#include "engine/base/BackupSettingNames.h"
#include "engine/cdp/CDPToolAPI.h"
#include "engine/archive/CompressFile.h"
#include "engine/base/ConfigurationInfo.h"
#include "engine/base/DBParser.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/schedule/WindowsAccountUtil.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Service.h"
#include "platform/win32/Time.h"
#include "sets/ScheduleManagerAPI.h"
#include "storage/NetworkClientServer.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/NativeText.h"
#include "util/FileUtil.h"
#include "util/PasswordHash.h"
#include "util/PathUtil.h"
#include "util/ServiceManager.h"
#include "util/SystemUtil.h"
#include "util/TempFileName.h"

const TCHAR* const NETWORK_CLIENT_PASSWORD_VALUE = _T("NetworkClientPassword");

namespace {

constexpr int kParseFailedText = 2370;
constexpr int kNetworkClientTitle = 2975;
// Marks that SCHEDULE_PASSWORD may hold instead of a password: the first has the password read
// from the scheduler's own storage, the second leaves the scheduler alone.
constexpr TCHAR kSaved[] = _T("$(SAVED)");
constexpr TCHAR kDisable[] = _T("$(DISABLE)");

// Filled key by key in BlindSetup and handed whole to SetupNetworkClient. The port starts at -1
// for "not given"; a value without leading digits becomes 0, and both are turned down there by the
// same nPort <= 0 test.
struct CNetworkClient {
  BOOL bStart = FALSE;
  BOOL bAsService = FALSE;
  int nPort = -1;
  KString strPassword, strAccount, strAccountPassword;
  // The two switches' values as written (empty: not given), and whether
  // the file names the network client at all.
  KString strStartValue, strServiceValue;
  BOOL bNamed = FALSE;
};
// The title decides whether this struct is used: with an empty title SetupBackupServer returns at
// once, and no key is generated either.
struct CBackupServer {
  KString strTitle, strUser, strPassword, strKeyPassword;
  BOOL bGenerateKey = FALSE;
};
// The defaults make the step optional: a file without SCHEDULE_PASSWORD keeps the disable mark, so
// SCHEDULE_USERNAME alone changes nothing. A file that gives only the password gets the account
// running the set-up.
struct CSchedulerAccount {
  KString strUser = CWindowsAccountUtil::GetAccountName();
  KString strPassword = kDisable;
};

// Case does not matter, but no other word will do: 1, YES and TRUE all count as off.
BOOL IsOn(const KString& value) { return CompareStringsNoCase(value, _T("ON")) == 0; }
BOOL KeyIs(const KString& key, const TCHAR* name) { return CompareStringsNoCase(key, name) == 0; }

// Reads digits up to the first other character: "8080/tcp" gives 8080, while "abc" and an empty
// text give 0. The bound on value stops the loop after nine significant digits, so the largest
// result is 999999999 and the int cannot overflow.
int LeadingNumber(const KString& text) {
  int value = 0;
  for (int i = 0; i < text.GetLength() && text[i] >= _T('0') && text[i] <= _T('9') && value < 100000000; ++i)
    value = value * 10 + (text[i] - _T('0'));
  return value;
}

// A password-bearing key with a value.
BOOL IsPasswordKey(const KString& key) {
  // Judges the key's name alone; the caller checks that a value follows. A new key that carries a
  // password must be added to this list, or BlindSetup would accept it from a file that others can
  // read.
  for (const TCHAR* name : {_T("NETWORK_CLIENT_PASSWORD"), _T("NETWORK_CLIENT_SCHEDULE_PASSWORD"), _T("BACKUP_SERVER_PASSWORD"),
                            _T("BACKUP_SERVER_KEY_PASSWORD"), _T("SCHEDULE_PASSWORD")})
    if (KeyIs(key, name)) return TRUE;
  return FALSE;
}

void WriteLog(const TCHAR* settingsFile, const KStringArray& report) {
  KStringArray log;
  log.Add(KString(_T('*'), 67));
  KString line;
  line.Format(_T("%s blind install log."), static_cast<const TCHAR*>(GetProgramName()));
  log.Add(line);
  // Zero-filled and passed with one byte less than its size, so the name stays terminated even if
  // gethostname cuts it.
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  line.Format(_T("\tComputer Name: %s"), static_cast<const WCHAR*>(CImmutableUNICODEString(host, CP_UTF8)));
  log.Add(line);
  line.Format(_T("\tUsername: %s"), static_cast<const TCHAR*>(GetUserNameW()));
  log.Add(line);
  const time_t now = time(nullptr);
  char date[64] = {};
  ctime_r(&now, date);
  line.Format(_T("\tDate: %s"), static_cast<const WCHAR*>(CImmutableUNICODEString(date, CP_UTF8)));
  // ctime_r ends its text with a newline, which would otherwise leave an empty line in the log
  // after the date.
  line.TrimRight(_T("\r\n"));
  log.Add(line);
  for (int i = 0; i < report.GetSize(); ++i) log.Add(report[i]);
  log.Add(_T(""));
  log.Add(_T(""));
  log.SaveToFile(KString(settingsFile) + _T(".log"), 0, CHARSET_UTF8);
}

void SetupBackupServer(const CBackupServer& server, KStringArray& report) {
  if (server.strTitle.IsEmpty()) return;
  if (server.strUser.IsEmpty() || server.strPassword.IsEmpty()) {
    report.Add(_T("You have to specify BACKUP_SERVER_USER and BACKUP_SERVER_PASSWORD."));
    return;
  }
  // The search runs through the whole list without stopping at a match, so of two providers with
  // the same name the later one is used.
  CBackupServiceProviderInfo* provider = nullptr;
  if (g_pOEMInfo)
    for (CBackupServiceProviderInfo* p = g_pOEMInfo->m_Providers.GetFirst(); p; p = g_pOEMInfo->m_Providers.GetNext())
      if (CompareStringsNoCase(p->m_strName, server.strTitle) == 0) provider = p;
  // An unknown title is reported but does not return: the key generation below does not need the
  // provider and is still attempted.
  if (!provider) {
    report.Add(_T("Cannot find backup server title."));
  } else {
    // A reference to the program-wide configuration, not a copy, so the new account is also seen
    // by other code in this process. Load has to come before the assignments, since loading
    // afterwards could put stored values back over them.
    CConfigurationInfo& config = CReserveState::confInfo;
    config.Load();
    config.m_Provider = *provider;
    config.m_strUserName = server.strUser;
    config.m_strPassword = server.strPassword;
    if (!config.Save()) report.Add(_T("Cannot save backup server information."));
  }
  if (!server.bGenerateKey) return;
  if (server.strUser.IsEmpty() || server.strKeyPassword.IsEmpty()) {
    report.Add(_T("You have to specify BACKUP_SERVER_USER and BACKUP_SERVER_KEY_PASSWORD."));
    return;
  }
  CReserveCryptProvider crypt;
  // Asked before the first use of crypt->, which needs a provider behind it.
  if (!crypt.IsAvailable()) {
    report.Add(_T("Cannot generate a new encryption key: security provider is not available."));
  } else if (!crypt->GenerateKey(server.strUser, server.strKeyPassword, 1024, 2048)) {
    KString line;
    line.Format(_T("Cannot generate a new encryption key: %s"), static_cast<const TCHAR*>(crypt->GetLastErrorText()));
    report.Add(line);
  }
}

// What the administrator must do so that a service set to start
// automatically starts with the system: the set-up turns on no system
// service and no lingering itself.
KString SystemStartAdvice() {
  KString unit;
  unit.Format(_T("%s/%s"), static_cast<const TCHAR*>(FromNativeText(SYSTEMD_UNIT_FOLDER)),
              static_cast<const TCHAR*>(FromNativeText(AUTOMATIC_SERVICES_UNIT)));
  KString text;
  // Three cases, from the most work left to the least: without systemd the unit file is of no use,
  // so the start program is named; with systemd but no unit file the installation as root is still
  // due; with the file in place only enabling it remains.
  if (!IsSystemdRunning()) {
    text.Format(_T("systemd does not run on this computer: the service starts with the system only when the system's start ")
                _T("runs \"%s\" --start-automatic."),
                static_cast<const TCHAR*>(GetProgramFolderFileName(FromNativeText(AUTOMATIC_SERVICES_PROGRAM))));
  } else if (!IsFileExist(unit)) {
    text.Format(_T("The service starts with the system once the program is installed as root (make install writes %s) ")
                _T("and an administrator has run: systemctl enable --now %s"),
                static_cast<const TCHAR*>(unit), static_cast<const TCHAR*>(FromNativeText(AUTOMATIC_SERVICES_UNIT)));
  } else {
    text.Format(_T("The service starts with the system once an administrator has run: systemctl enable --now %s"),
                static_cast<const TCHAR*>(FromNativeText(AUTOMATIC_SERVICES_UNIT)));
  }
  return text;
}

// The network client's state in words, so that a value that switched
// nothing on is seen.
void ReportNetworkClientOff(const CNetworkClient& client, KStringArray& report) {
  // A settings file that never mentions the client gets no line about it. With
  // START_NETWORK_CLIENT=1 the log shows "1" for the first switch and "" for the second, which
  // tells a wrong value from a key that was left out.
  if (!client.bNamed) return;
  KString line;
  line.Format(_T("The network client is not set up: START_NETWORK_CLIENT is \"%s\" and START_NETWORK_CLIENT_AS_SERVICE ")
              _T("is \"%s\"; only ON switches one on."),
              static_cast<const TCHAR*>(client.strStartValue), static_cast<const TCHAR*>(client.strServiceValue));
  report.Add(line);
}

void SetupNetworkClient(const CNetworkClient& client, KStringArray& report) {
  if (!client.bStart && !client.bAsService) {
    ReportNetworkClientOff(client, report);
    return;
  }
  // Checked once for both ways of starting, before anything is created or stored, so an incomplete
  // file leaves an earlier set-up of the client as it was.
  if (client.nPort <= 0 || client.strPassword.IsEmpty() || client.strAccount.IsEmpty()) {
    report.Add(_T("You have to specify NETWORK_CLIENT_PASSWORD, NETWORK_CLIENT_PORT and NETWORK_CLIENT_SCHEDULE_USERNAME."));
    return;
  }
  // The switch carries the port only: the client takes its password from a
  // place its account can read, never from a command line that others can
  // read.
  KString arguments;
  // Port 8080 gives "/START_NETWORK_CLIENT:8080:". The service and the task are both created with
  // this same text.
  arguments.Format(_T("/START_NETWORK_CLIENT:%u:"), static_cast<unsigned>(client.nPort));
  const KString program = GetCurrentModuleFileName();
  const KString name = GetLangText(kNetworkClientTitle);

  // The service takes precedence: this branch returns on every path, so with both switches ON no
  // scheduled task is created.
  if (client.bAsService) {
    CServiceManager manager(SC_MANAGER_CREATE_SERVICE);
    // Clears a service left by an earlier run so that the set-up can be repeated. The result is
    // not looked at, because on a first run there is nothing to remove.
    manager.RemoveDriver(name);
    if (!manager.InstallDriver(name, program, arguments, 2, 16, client.strAccount, nullptr)) {
      KString line;
      line.Format(_T("Cannot create the service for network client: %s"),
                  static_cast<const TCHAR*>(GetSystemErrorText(GetLastError())));
      report.Add(line);
      return;
    }
    report.Add(_T("Service was create."));
    // The service runs as its account and reads the password from the file
    // that account owns, not from the settings of whoever set it up.
    KString error;
    // Failure here does not undo the installation above: the log then holds both the line about
    // the created service and this error, without the summary and the start advice.
    if (!CNetworkClientServer::SaveServicePassword(name, client.strAccount, client.strPassword, error)) {
      report.Add(KString(_T("Cannot keep the password of the network client's service: ")) + error);
      return;
    }
    KString line;
    line.Format(_T("The network client is set up as the service \"%s\" of the account %s on port %u, started with the ")
                _T("system (start type automatic)."),
                static_cast<const TCHAR*>(name), static_cast<const TCHAR*>(client.strAccount),
                static_cast<unsigned>(client.nPort));
    report.Add(line);
    report.Add(SystemStartAdvice());
    return;
  }
  // Kept as a hash: the client only checks it.
  const KString hash = client.strPassword.IsEmpty() ? KString() : CPasswordHash::Make(client.strPassword);
  // An empty hash for a given password means that hashing failed. Returning before the write keeps
  // the value stored earlier and creates no task.
  if (!client.strPassword.IsEmpty() && hash.IsEmpty()) {
    report.Add(_T("Cannot keep the password of the network client: the crypto library is missing."));
    return;
  }
  // Stored before the task is created, so the password is already in place when the task first
  // starts the client.
  CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(NETWORK_CLIENT_PASSWORD_VALUE, hash);
  CWindowsScheduleDirectAPI::CTaskCreationInfo info;
  info.m_strTaskName = name;
  info.m_strProgram = program;
  info.m_strArguments = arguments;
  info.m_nTaskType = CWindowsScheduleDirectAPI::CTaskCreationInfo::TASK_NETWORK_CLIENT;
  info.m_dwFlags = 0x10;
  GetLocalTime(&info.m_StartTime);
  // Keeps today's date and clears the time of day: a set-up run at 14:35 gives a start time of
  // 00:00 on the same day.
  info.m_StartTime.wHour = info.m_StartTime.wMinute = info.m_StartTime.wSecond = info.m_StartTime.wMilliseconds = 0;
  CWindowsScheduleAPI scheduler;
  scheduler.SetAuthInfo(client.strAccount, nullptr);
  report.Add(scheduler.CreateTask(info)
                 ? _T("A scheduled tasks for the network client was created. You have to reboot to start it.")
                 : _T("A scheduled tasks for the network client was not created."));
}

// "AB:CD:..." of 32 hex pairs (any case): a certificate's SHA-256 written
// out, in upper case; empty for any other text.
KString AsFingerprint(const KString& text) {
  // 32 pairs of two digits with 31 colons between them make 95 characters.
  if (text.GetLength() != 32 * 3 - 1) return KString();
  KString upper(text);
  upper.MakeUpper();
  for (int i = 0; i < upper.GetLength(); ++i) {
    const TCHAR c = upper[i];
    const BOOL hex = (c >= _T('0') && c <= _T('9')) || (c >= _T('A') && c <= _T('F'));
    // Each group of three is two digits and a colon, so the colons stand at indexes 2, 5 and so on
    // up to 92, and the last index, 94, is a digit. The letters were raised to upper case first,
    // which is why a to f need no test of their own.
    if (i % 3 == 2 ? c != _T(':') : !hex) return KString();
  }
  return upper;
}

// The console the network client obeys, given at set-up instead of taken
// from whichever console speaks first: its certificate file (a path without
// '/' lies beside the settings file) or the certificate's SHA-256 written
// out. A value that is neither changes nothing.
void PinConsoleCertificate(const KString& value, const TCHAR* settingsFile, KStringArray& report) {
  if (value.IsEmpty()) return;
  KString fingerprint = AsFingerprint(value);
  // Whatever does not have the exact form of a fingerprint is taken as a file name. A fingerprint
  // with one character missing therefore ends up in the log as a certificate that cannot be read.
  if (fingerprint.IsEmpty()) {
    KString path = value;
    if (value.Find(_T('/')) < 0) AppendPathComponent(GetFileFolder(GetFullPath(settingsFile)), value, path);
    fingerprint = CNetworkSocket::GetCertificateFingerprint(path);
    if (fingerprint.IsEmpty()) {
      report.Add(KString(_T("Cannot read the console certificate: ")) + path);
      return;
    }
  }
  if (!CProgramRegistryKey(HKEY_CURRENT_USER).SetStringValue(CNetworkClientServer::CONSOLE_CERTIFICATE_VALUE, fingerprint)) {
    report.Add(_T("Cannot save the console certificate."));
    return;
  }
  report.Add(KString(_T("The network client obeys only the console with the certificate ")) + fingerprint);
}

// Taken by value because the password field is rewritten below: with the saved password, or with
// the disable mark when that cannot be read.
void SetupSchedulerAccount(CSchedulerAccount account, KStringArray& report) {
  CScheduleManagerAPI scheduler;
  if (account.strPassword == kSaved) {
    KString user;
    if (!scheduler.AuthInformationEx(0, user, account.strPassword, &scheduler.GetPasswordStorage())) {
      report.Add(_T("Cannot read saved schedule password"));
      account.strPassword = kDisable;
    }
  }
  // Catches both the default and the failed read above. Past this point the password only served
  // as a switch and is not passed on, so even an empty SCHEDULE_PASSWORD= line sets the scheduler
  // up.
  if (account.strPassword == kDisable) return;
  const KString problem = CWindowsAccountUtil::CheckAccountInfo(account.strUser, nullptr);
  // Only a warning: the account is still handed to the scheduler.
  if (!problem.IsEmpty()) report.Add(KString(_T("Failed to check account information (scheduled tasks may won't work): ")) + problem);
  // Cron runs a user's tasks without a password: only the account counts.
  scheduler.SetAuthInfo(account.strUser, nullptr);
  const BOOL done = scheduler.IsActivated() ? scheduler.UpdateDatabase() : scheduler.Restart();
  report.Add(done ? KString(_T("Scheduler was started for ")) + account.strUser : KString(_T("Cannot restart the scheduler.")));
}

void InstallConfiguration(const KString& installLine, const TCHAR* settingsFile, KStringArray& report) {
  BOOL overwrite = FALSE;
  KString path;
  if (!ResolveInstallFile(installLine, settingsFile, overwrite, path, report)) return;
  const KString config = CReserveState::GetConfigFile();
  // "1,name" replaces an existing configuration; "0,name" or a bare name installs only where there
  // is none yet.
  if (!overwrite && IsFileExist(config)) {
    report.Add(_T("Cannot overwrite existing config file."));
    return;
  }
  // Unpacking into a throwaway file shows whether the given file is already compressed. If it is,
  // it is copied unchanged; if not, it is compressed on the way in. Without this test a compressed
  // file would be packed a second time. The probe is removed in both cases.
  const KString probe = GenerateTempFileName(nullptr);
  const BOOL compressed = UnCompressFile(path, probe, nullptr);
  RemoveFile(probe);
  // FALSE lets CopyFileW replace an existing file; whether that is allowed was settled by the
  // overwrite test above.
  const BOOL done = compressed ? CopyFileW(path, config, FALSE) : CompressFile(path, config, nullptr);
  report.Add((done ? KString(_T("Config file was replaced on ")) : KString(_T("Cannot replace config file: "))) + path);
}

void InstallSets(const KString& installLine, const TCHAR* settingsFile, KStringArray& report) {
  BOOL overwrite = FALSE;
  KString path;
  if (!ResolveInstallFile(installLine, settingsFile, overwrite, path, report)) return;
  if (!overwrite && IsFileExist(CReserveState::GetSetsFile())) {
    report.Add(_T("Cannot overwrite existing database file."));
    return;
  }
  CDirInfoDatabase candidate(path, 1);
  // Checked before the current database is touched, so an empty or damaged file changes nothing.
  if (GetFileLength(path) == 0 || !candidate.IsCorrectDatabase()) {
    report.Add(KString(_T("Invalid database file: ")) + path);
    return;
  }
  CDirInfoDatabase current(1);
  report.Add((current.ReplaceDatabaseFile(path) ? KString(_T("Database file was replaced on "))
                                                : KString(_T("Cannot replace database file: "))) +
             path);
}

}  // namespace

BOOL ResolveInstallFile(const KString& installLine, const TCHAR* settingsFile, BOOL& overwrite, KString& path,
                        KStringArray& report) {
  overwrite = FALSE;
  if (installLine.IsEmpty()) return FALSE;
  KString rest = installLine;
  // With the settings in /opt/setup/blind.ini, "1,sets.db" gives overwrite TRUE and
  // /opt/setup/sets.db, while "0,/srv/sets.db" gives FALSE and the path as written. Whatever
  // character stands before the comma is cut off and only '1' permits overwriting, so a file name
  // with a comma as its second character needs a mark in front.
  if (rest.GetLength() >= 2 && rest[1] == _T(',')) {
    overwrite = rest[0] == _T('1');
    rest = rest.Mid(2);
  }
  if (rest.Find(_T('/')) < 0)
    AppendPathComponent(GetFileFolder(GetFullPath(settingsFile)), rest, path);
  else
    path = rest;
  if (IsFileExist(path)) return TRUE;
  report.Add(KString(_T("Cannot locate ")) + path);
  return FALSE;
}

void BlindSetup(const TCHAR* settingsFile) {
  // The one exit without a log: there is no settings file to write it beside.
  if (!settingsFile || !IsFileExist(settingsFile)) return;
  KStringArray report;

  CDBParser parser(settingsFile, CHARSET_UTF8);
  KStringArray lines;
  // A failed parse is logged but does not end the run; lines that the parser still delivers are
  // carried out.
  if (!parser.Parse(0)) report.Add(GetLangText(kParseFailedText));
  while (parser.GetNextLine() == 1) lines.Add(parser.GetField(0));

  // Passwords in a file others can read are refused before anything is done.
  struct stat info {};
  // The mask covers all rights of group and others: mode 0640 leaves 040 and is not private, 0600
  // leaves 0. A failed stat counts as not private too.
  const BOOL private_ = ::stat(CImmutableANSIString(settingsFile, CP_UTF8), &info) == 0 && (info.st_mode & 077) == 0;
  if (!private_)
    for (int i = 0; i < lines.GetSize(); ++i) {
      const int equals = lines[i].Find(_T('='));
      // An empty "SCHEDULE_PASSWORD=" passes, and so does a readable file without passwords. The
      // $(SAVED) and $(DISABLE) marks are values like any other here, so they also require a
      // private file.
      if (equals > 0 && IsPasswordKey(lines[i].Left(equals)) && lines[i].GetLength() > equals + 1) {
        report.Add(_T("The settings file holds passwords and other users may read it. Nothing was set up: make the file "
                      "readable by its owner only (chmod 600) and run the set-up again."));
        WriteLog(settingsFile, report);
        return;
      }
    }

  CProgramRegistryKey user(HKEY_CURRENT_USER);
  CProgramRegistryKey machine(HKEY_LOCAL_MACHINE);
  CNetworkClient client;
  CBackupServer server;
  CSchedulerAccount account;
  KString setsSpec, configSpec, consoleCertificate;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const int equals = lines[i].Find(_T('='));
    if (equals < 0) continue;
    // Split at the first '=', so a value may contain more of them: "A=b=c" is key A with value
    // "b=c". Nothing is trimmed here, and a space before the '=' stays part of the key, which then
    // matches no name.
    const KString key = lines[i].Left(equals);
    const KString value = lines[i].Mid(equals + 1);
    // Compares prefixes, so a misspelt key such as NETWORK_CLIENT_PROT also counts as naming the
    // client and gets the "not set up" line into the log.
    if (CompareStringsNoCaseLen(key, _T("START_NETWORK_CLIENT"), 20) == 0 ||
        CompareStringsNoCaseLen(key, _T("NETWORK_CLIENT_"), 15) == 0)
      client.bNamed = TRUE;
    // The first matching branch takes the line, and a key that matches none is passed over without
    // a log line. Registry values are written right here: SET_CU_REG_Name=5 stores "5" as Name in
    // the user's program key, SET_LM_REG_ does the same for the machine. The length test demands a
    // name after the prefix. For the keys that are only gathered, the last line wins.
    if (KeyIs(key, _T("LANGUAGE_FILE"))) user.SetStringValue(CBackupSettingNames::LANGUAGE_FILE, value);
    else if (KeyIs(key, _T("MAX_LOG_SIZE"))) user.SetStringValue(CBackupSettingNames::MAX_LOG_SIZE_KEY, value);
    else if (key.GetLength() > 11 && CompareStringsNoCaseLen(key, _T("SET_CU_REG_"), 11) == 0) user.SetStringValue(key.Mid(11), value);
    else if (key.GetLength() > 11 && CompareStringsNoCaseLen(key, _T("SET_LM_REG_"), 11) == 0) machine.SetStringValue(key.Mid(11), value);
    else if (KeyIs(key, _T("START_NETWORK_CLIENT"))) {
      client.bStart = IsOn(value);
      client.strStartValue = value;
    } else if (KeyIs(key, _T("START_NETWORK_CLIENT_AS_SERVICE"))) {
      client.bAsService = IsOn(value);
      client.strServiceValue = value;
    }
    else if (KeyIs(key, _T("NETWORK_CLIENT_PASSWORD"))) client.strPassword = value;
    else if (KeyIs(key, _T("NETWORK_CLIENT_SCHEDULE_USERNAME"))) client.strAccount = value;
    else if (KeyIs(key, _T("NETWORK_CLIENT_SCHEDULE_PASSWORD"))) client.strAccountPassword = value;
    else if (KeyIs(key, _T("NETWORK_CLIENT_PORT"))) client.nPort = LeadingNumber(value);
    else if (KeyIs(key, _T("NETWORK_CLIENT_CONSOLE_CERTIFICATE"))) consoleCertificate = value;
    else if (KeyIs(key, _T("BACKUP_SERVER_TITLE"))) server.strTitle = value;
    else if (KeyIs(key, _T("BACKUP_SERVER_USER"))) server.strUser = value;
    else if (KeyIs(key, _T("BACKUP_SERVER_PASSWORD"))) server.strPassword = value;
    else if (KeyIs(key, _T("GENERATE_KEY_AS_USERNAME"))) server.bGenerateKey = IsOn(value);
    else if (KeyIs(key, _T("BACKUP_SERVER_KEY_PASSWORD"))) server.strKeyPassword = value;
    // The tool's two keys act at once, on every line that names them; a
    // start is asked for by the key alone, whatever its value.
    else if (KeyIs(key, _T("CDP_TOOL_AUTOSTARTUP"))) {
      if (!CCDPToolAPI::UpdateAutoStartupKey(IsOn(value))) report.Add(_T("Cannot configure auto-startup for CDP tool."));
    } else if (KeyIs(key, _T("CDP_TOOL_RUN"))) {
      if (!CCDPToolAPI::Run(0, _T(""))) report.Add(_T("Cannot start CDP tool."));
    }
    else if (KeyIs(key, _T("SCHEDULE_USERNAME"))) account.strUser = value;
    else if (KeyIs(key, _T("SCHEDULE_PASSWORD"))) account.strPassword = value;
    else if (KeyIs(key, _T("INSTALL_SETS_DB"))) setsSpec = value;
    else if (KeyIs(key, _T("INSTALL_CONFIG_DB"))) configSpec = value;
  }

  // These steps wait until the whole file is read, so the order of its lines does not matter to
  // them. The scheduler comes last, when the configuration and the sets database are already in
  // place.
  SetupBackupServer(server, report);
  SetupNetworkClient(client, report);
  // Runs whatever became of the client above, so a file can pin the console without setting the
  // client up.
  PinConsoleCertificate(consoleCertificate, settingsFile, report);
  InstallConfiguration(configSpec, settingsFile, report);
  InstallSets(setsSpec, settingsFile, report);
  SetupSchedulerAccount(account, report);
  WriteLog(settingsFile, report);
}
