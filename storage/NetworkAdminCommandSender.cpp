/*
 * Carries one command to one managed computer and records the outcome. Run drives the work:
 * Prepare turns the command number into a query and, where the command needs one, fills the body
 * file; a request template is written around that query; the HTTP request sends both with
 * CheckPeer attached; the reply is then judged and logged. Zero from Prepare or BuildArchive means
 * go on, another value is the state that ends the run. Senders work in parallel, so gathering from
 * shared data and appending to the log happen under g_NetworkAdminCommandLock, while the network
 * exchange runs outside it.
 */
#include "storage/NetworkAdminCommandSender.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/BackupFileNames.h"
#include "engine/base/BackupSettingNames.h"
#include "engine/base/ConfigurationInfo.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "engine/base/URLEncoder.h"
#include "engine/archive/ZipFile.h"
#include "gui/LangManager.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/win32/FileSystem.h"
#include "platform/win32/Time.h"
#include "resources/storage.h"
#include "util/CaseTables.h"
#include "util/FileUtil.h"
#include "util/KDateUtil.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"
#include "util/TempFileName.h"

namespace {

KString Encoded(const KString& text) { return CURLEncoder::EncodeVariable(text); }

// Handles a flat folder: direct entries are unlinked, but a subfolder would stay and make rmdir
// fail. The empty-name test lets CleanUp call this when no staging folder was made.
void RemoveFolderTree(const KString& folder) {
  if (folder.IsEmpty()) return;
  const std::string native = NativeText(folder);
  if (DIR* dir = opendir(native.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((native + "/" + name).c_str());
    }
    closedir(dir);
  }
  rmdir(native.c_str());
}

}  // namespace

CNetworkAdminCommandSender::CNetworkAdminCommandSender(CNetworkAdminDatabase& database,
                                                       const CNetworkAdminCommandInfo& command,
                                                       const CNAClientInfo& client, int port,
                                                       const KString& certificateFile, const KString& keyFile)
    : m_Database(database), m_Command(command), m_Client(client), m_nPort(port), m_strCertificate(certificateFile),
      m_strKey(keyFile) {}

// The variables stay unfilled in the file. The request line must already hold its "?", because the
// password is appended as one more query value: "...?op=disable" becomes
// "...?op=disable&password=$(PASS)". The caller has to delete the file.
KString CNetworkAdminCommandSender::CreateNetworkAdminRequestFile(const KString& requestLine, BOOL hasBody) {
  KString text;
  text.Format(_T("%s&password=$(PASS) HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n")
              _T("Accept-Encoding: gzip, deflate\r\nProxy-Authorization: $(Proxy)\r\nContent-Length: $(ContentLen)\r\n\r\n"),
              static_cast<const TCHAR*>(requestLine));
  if (hasBody) text += _T("$(UPLOAD)");
  const KString name = GenerateTempFileName(nullptr);
  if (name.IsEmpty()) return name;
  const std::string bytes = NativeText(text);
  FILE* file = fopen(NativeText(name).c_str(), "wb");
  bool ok = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Buffered bytes may fail to reach the disk as late as fclose, on a full disk for instance, so
  // its result counts as much as that of fwrite.
  if (file && fclose(file) != 0) ok = false;
  if (!ok) {
    DeleteFileW(name);
    return KString();
  }
  return name;
}

// Writes one line per value as name, type and content joined by "&"; a DWORD of 5 ends in
// "&dword&5". A value that is missing or of another type is left out, and with no program key the
// file is written empty and still counts as a success.
BOOL CNetworkAdminCommandSender::ExportRegistryValues(const TCHAR* file, HKEY root) {
  CProgramRegistryKey key(root);
  std::string bytes;
  if (key.GetHandle()) {
    WCHAR buffer[10240] = {};
    // The size given leaves out the last character of the zeroed buffer, so a string stored
    // without its terminator still ends in a zero.
    DWORD size = sizeof(buffer) - sizeof(WCHAR);
    DWORD type = 0;
    if (RegQueryValueExW(key.GetHandle(), CBackupSettingNames::REPAIR_AUTO_SAVE_KEY, nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      KString line;
      line.Format(_T("%s&string&%s\r\n"), CBackupSettingNames::REPAIR_AUTO_SAVE_KEY, static_cast<const TCHAR*>(KString(buffer)));
      bytes += NativeText(line);
    }
    for (const TCHAR* name : {CBackupSettingNames::SEPARATE_BACKUP_KEY, CBackupSettingNames::MAX_LOG_SIZE_KEY,
                              CBackupSettingNames::BACKUP_REPAIR_INFORMATION}) {
      DWORD value = 0;
      DWORD length = sizeof(value);
      if (RegQueryValueExW(key.GetHandle(), name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &length) !=
              ERROR_SUCCESS ||
          type != REG_DWORD)
        continue;
      KString line;
      line.Format(_T("%s&dword&%u\r\n"), name, static_cast<unsigned>(value));
      bytes += NativeText(line);
    }
  }
  FILE* out = fopen(NativeText(file).c_str(), "wb");
  if (!out) return FALSE;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  // fclose stands first in the condition so that the file is closed after a short write too.
  return fclose(out) == 0 && ok;
}

// Doubling the backslash keeps the result unambiguous: a line feed becomes \n, while a backslash
// followed by an n in the text becomes \\n.
KString CNetworkAdminCommandSender::EscapeLogText(const KString& text) {
  KString escaped;
  for (int i = 0; i < text.GetLength(); ++i) {
    const TCHAR c = text[i];
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
    if (c == _T('\\')) escaped += _T("\\\\");
    else if (c == _T('\n')) escaped += _T("\\n");
    else if (c == _T('\r')) escaped += _T("\\r");
    else if (c == _T('\t')) escaped += _T("\\t");
    else if (control) {
      KString code;
      code.Format(c <= 0xFF ? _T("\\x%02X") : _T("\\u%04X"), static_cast<unsigned>(c));
      escaped += code;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Puts the entry together in memory first, so that it can go out in a single write. It takes no
// lock of its own; Run calls it with the command lock held.
void CNetworkAdminCommandSender::WriteNetworkAdminLog(CNetworkAdminDatabase& database, const CNAClientInfo& client,
                                                      const CNetworkAdminCommandInfo& command, const KString& reply) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  KString when;
  KDateUtil::SystemTimeToString(now, when);
  KString entry(_T("***********************************************************************\n"));
  KString line;
  line.Format(_T("%s [%s] : %s\n"), static_cast<const TCHAR*>(when), static_cast<const TCHAR*>(EscapeLogText(client.m_strName)),
              static_cast<const TCHAR*>(GetLangText(command.m_nCommand)));
  entry += line;
  if (!command.m_strSetDescription.IsEmpty()) {
    line.Format(_T("> %s: %s\n"), static_cast<const TCHAR*>(GetLangText(IDS_BACKUP_SET_COLUMN)),
                static_cast<const TCHAR*>(EscapeLogText(command.m_strSetDescription)));
    entry += line;
  }
  // This is the command whose query carries a run date, so its entry records that date as well.
  if (command.m_nCommand == 2372) {
    KString run;
    KDateUtil::TimeToString(command.m_nRunDate, run);
    line.Format(_T("> Run on: %s\n"), static_cast<const TCHAR*>(run));
    entry += line;
  }
  line.Format(_T("< %s\n\n"), static_cast<const TCHAR*>(EscapeLogText(reply)));
  entry += line;
  const std::string path = NativeText(database.GetFolder() + _T("log.txt"));
  // Appended as one write, so entries of parallel workers never interleave.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string bytes = NativeText(entry);
  if (write(fd, bytes.data(), bytes.size()) < 0) {
    // Nothing more to do: the log is a record, not the command's result.
  }
  close(fd);
}

// A recorded fingerprint settles the matter alone: a different one is refused without a question,
// so a changed certificate cannot be confirmed here. With nothing recorded and no callback set,
// the answer is also no.
bool CNetworkAdminCommandSender::CheckPeer(const KString& fingerprint) {
  const KString known = m_Database.FindFingerprint(m_Client.m_strName);
  if (!known.IsEmpty()) return CompareStringsNoCase(known, fingerprint) == 0;
  // Set before the question is put, whatever the answer, because Run uses it to tell whether the
  // time spent on the question may have cost the connection.
  m_bAsked = true;
  if (!m_Confirm || !m_Confirm(m_Client.m_strName, fingerprint)) return false;
  // Run repeats a failed request only when it finds this record, which also lets the second
  // attempt pass without another question.
  m_Database.RememberFingerprint(m_Client.m_strName, fingerprint);
  return true;
}

// The whole reply must match; text that merely contains the phrase gets no advice.
KString CNetworkAdminCommandSender::GetReplyAdvice(const KString& reply) {
  return reply == SCHEDULE_NOT_ACTIVATED_REPLY ? GetLangText(IDS_SCHEDULE_NOT_ACTIVATED_ADVICE) : KString();
}

// Collects the parts in a staging folder and packs them into m_strBody, which Run has named
// beforehand. An early return leaves the folder in place for CleanUp to remove.
int CNetworkAdminCommandSender::BuildArchive() {
  const char* temp = getenv("TMPDIR");
  std::string folder = std::string(temp && *temp ? temp : "/tmp") + "/ovnetadmin_XXXXXX";
  // mkdtemp writes the final name over the X characters, so it needs a writable copy with its
  // terminator. The folder it makes is open to the user alone, which matters because an exported
  // key and passwords are placed in it.
  std::vector<char> name(folder.begin(), folder.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return STATE_SETS_NOT_BUILT;
  // Recorded before anything is written, so that CleanUp finds the folder after a failure. The
  // closing slash lets the part names be appended directly.
  m_strStaging = FromNativeText(name.data()) + _T("/");
  {
    // Held while the parts are gathered from console-wide data and released before the archive is
    // packed, so parallel senders do not wait for each other's compression.
    CLockGuard<CLockSemaphore> lock(g_NetworkAdminCommandLock);
    if (!m_Client.m_strKeyName.IsEmpty()) {
      CReserveCryptProvider crypt;
      if (!crypt.IsAvailable() || !crypt->ExportKey(m_Client.m_strKeyName, m_strStaging + _T("key"), 1))
        return STATE_KEY_NOT_EXPORTED;
    }
    if (!m_Database.BuildClientSetsFile(m_Client, m_strStaging + _T("sets"))) return STATE_SETS_NOT_BUILT;
    KString configuration = CReserveState::confInfo.GetFileContext();
    m_Client.SubstituteVariables(configuration);
    CConfigurationInfo::SaveFileContentAs(configuration, m_strStaging + _T("conf"));
    ExportRegistryValues(m_strStaging + _T("HKEY_CURRENT_USER"), HKEY_CURRENT_USER);
    ExportRegistryValues(m_strStaging + _T("HKEY_LOCAL_MACHINE"), HKEY_LOCAL_MACHINE);
    const KString fileTypes = CBackupFileNames::GetFileTypesDB();
    CopyFileW(fileTypes, m_strStaging + GetShortFileName(fileTypes), FALSE);
  }
  KStringArray files, names;
  for (const TCHAR* entry : {_T("key"), _T("sets"), _T("conf"), _T("HKEY_CURRENT_USER"), _T("HKEY_LOCAL_MACHINE")}) {
    // Parts absent from the staging folder are passed over; the key, for one, is missing when the
    // client names none. The two arrays must grow together, as they pair a path with its name in
    // the archive.
    if (!IsFileExist(m_strStaging + entry)) continue;
    files.Add(m_strStaging + entry);
    names.Add(entry);
  }
  const KString fileTypes = GetShortFileName(CBackupFileNames::GetFileTypesDB());
  if (IsFileExist(m_strStaging + fileTypes)) {
    files.Add(m_strStaging + fileTypes);
    names.Add(fileTypes);
  }
  if (!CZipFile::CreateZIPArchive(m_strBody, 0, files, &names, 1)) return STATE_SETS_NOT_BUILT;
  return 0;
}

// Sets the query and, for commands that send a file, fills m_strBody. A new command number needs a
// case here, otherwise its run ends with STATE_UNKNOWN_COMMAND.
int CNetworkAdminCommandSender::Prepare(KString& query) {
  const KString schedule = _T("sched_user=") + Encoded(m_Client.m_strSchedUser) + _T("&sched_pswd=") +
                           Encoded(m_Client.m_strSchedPassword);
  switch (m_Command.m_nCommand) {
    case 3381:
    case 3384:
    case 3385:
    case 3386:
    case 3387:
      query = schedule;
      return BuildArchive();
    case 2372:
      query.Format(_T("bs=%s&date=%I64uu&runType=%d&"), static_cast<const TCHAR*>(Encoded(m_Command.m_strSetDescription)),
                   static_cast<uint64_t>(m_Command.m_nRunDate), m_Command.m_nRunType);
      query += schedule;
      return 0;
    case 2375: {
      query = _T("verify=on");
      // The set list is written straight into the body file, under the same lock that BuildArchive
      // holds for this call.
      CLockGuard<CLockSemaphore> lock(g_NetworkAdminCommandLock);
      return m_Database.BuildClientSetsFile(m_Client, m_strBody) ? 0 : STATE_SETS_NOT_BUILT;
    }
    case 3382:
      query = _T("op=disable");
      return 0;
    case 3383:
      query = _T("op=enable&") + schedule;
      return 0;
    case 3430:
    case 3431:
    case 3432: {
      static const TCHAR* const queries[] = {_T("startup=yes"), _T("startup=no"), _T("run=yes")};
      // The three command numbers are consecutive and index the table: 3431 - 3430 = 1 picks
      // "startup=no". Another command in this group needs both a label and an entry at the
      // matching place.
      query = queries[m_Command.m_nCommand - 3430];
      const KString settings = m_Database.GetFolder() + m_Client.m_strName + _T(".cdp_ini");
      // The computer's name becomes part of a path here. Its check comes first in the condition,
      // so nothing on disk is looked up or copied for a name that is refused.
      if (!IsSafeFileName(m_Client.m_strName + _T(".cdp_ini")) || !IsFileExist(settings) ||
          !CopyFileW(settings, m_strBody, FALSE))
        return STATE_NO_CDP_SETTINGS;
      return 0;
    }
    case OEM_COMMAND:
      query.Empty();
      return CopyFileW(m_Command.m_strFileToSend, m_strBody, FALSE) ? 0 : STATE_OEM_NOT_COPIED;
    default:
      return STATE_UNKNOWN_COMMAND;
  }
}

// Fits a run that stopped at any step: a name is empty until its step is reached, and emptying the
// names afterwards makes a second call do nothing.
void CNetworkAdminCommandSender::CleanUp() {
  if (!m_strBody.IsEmpty()) DeleteFileW(m_strBody);
  if (!m_strRequestFile.IsEmpty()) DeleteFileW(m_strRequestFile);
  RemoveFolderTree(m_strStaging);
  m_strBody.Empty();
  m_strRequestFile.Empty();
  m_strStaging.Empty();
}

// Failures found before the request is sent return their state at once and leave no log entry;
// from the exchange onwards an entry is written whether or not a reply came.
int CNetworkAdminCommandSender::Run() {
  // The destructor runs on every return below, so the body, the template and the staging folder do
  // not outlive the run, even when it fails early.
  struct CCleanUp {
    CNetworkAdminCommandSender& self;
    ~CCleanUp() { self.CleanUp(); }
  } cleanUp{*this};
  m_bSuccess = FALSE;
  m_strReply.Empty();
  // A password that stayed sealed would be sent empty: the computer would
  // refuse the logon, or its sets would be made without their password.
  if (m_Client.HasSealedPasswords()) return STATE_PASSWORDS_SEALED;
  if (m_strCertificate.IsEmpty() || m_strKey.IsEmpty() || !IsFileExist(m_strCertificate) || !IsFileExist(m_strKey))
    return STATE_NO_CERTIFICATE;
  m_strBody = GenerateTempFileName(nullptr);
  if (m_strBody.IsEmpty()) return STATE_SETS_NOT_BUILT;
  KString query;
  if (const int failed = Prepare(query)) return failed;
  // This one flag chooses PUT or GET, adds $(UPLOAD) to the template and decides whether the
  // request gets a body file. The three have to agree.
  const BOOL body = m_Command.m_bSendsBody || m_Command.m_nCommand == OEM_COMMAND;
  KString line;
  line.Format(_T("%s http://$(URL)/cgi-bin/%s?%s"), body ? _T("PUT") : _T("GET"),
              m_Command.m_nCommand == OEM_COMMAND ? _T("oem.cgi") : m_Command.m_pszCgiName,
              static_cast<const TCHAR*>(query));
  m_strRequestFile = CreateNetworkAdminRequestFile(line, body);
  if (m_strRequestFile.IsEmpty()) return STATE_NO_REQUEST_FILE;

  CHTTPRequestInfo info;
  info.m_strServer = m_Client.m_strName;
  info.m_strPassword = m_Client.m_strAccessPassword;
  info.m_nPort = m_nPort;
  m_Request.SetRequestInfo(info);
  m_Request.SetBodyFile(body ? static_cast<const TCHAR*>(m_strBody) : nullptr);
  m_Request.SetPeerCheck([this](const KString& fingerprint) { return CheckPeer(fingerprint); });
  Status(STATE_SENDING);
  CHTTPRecvData reply;
  // Cleared for this run, so that a question asked in an earlier one cannot cause a repeat.
  m_bAsked = false;
  int replied = m_Request.RequestFile(m_strRequestFile, reply, m_strCertificate, m_strKey);
  // While the administrator looked at a new computer's certificate, the
  // computer went on counting its logon deadline and may have closed the
  // connection unread (one answer takes a person longer than the deadline,
  // and a console confirms its new computers one after another). The
  // certificate is known now: the request goes once more, asking nothing.
  if (!replied && m_bAsked && !m_Database.FindFingerprint(m_Client.m_strName).IsEmpty() && !m_Request.IsCancelled()) {
    // Starts from an empty reply so that nothing received in the first attempt mixes with the
    // second.
    reply = CHTTPRecvData();
    replied = m_Request.RequestFile(m_strRequestFile, reply, m_strCertificate, m_strKey);
  }
  if (replied) {
    m_strReply = FromNativeText(std::string_view(reply.GetBodyData(), reply.GetBodySize()));
    // The test is case-sensitive: "OK, done" succeeds, "ok" does not, and an empty reply counts as
    // an error.
    m_bSuccess = m_strReply.Left(2) == _T("OK");
  } else {
    m_strReply = GetLangText(STATE_NO_REPLY);
  }
  {
    CLockGuard<CLockSemaphore> lock(g_NetworkAdminCommandLock);
    WriteNetworkAdminLog(m_Database, m_Client, m_Command, m_strReply);
  }
  // STATE_REPLY is zero, but unlike the zero from Prepare it stands for a failure here, with its
  // text in m_strReply.
  return m_bSuccess ? STATE_SUCCESS : STATE_REPLY;
}
