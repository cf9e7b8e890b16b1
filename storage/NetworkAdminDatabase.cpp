/*
 * Keeps the managed computers, the templates assigned to them and their known certificates as
 * files in one private folder. LoadTemplates lists the .dat templates with their access lists,
 * then ReloadClients reads the "computers" file and marks the records with the templates that name
 * them. AddRecord and SetRecordGroups change memory alone; SaveClients brings the records to disk
 * with their passwords sealed. The client list, access lists and certificates are replaced through
 * WritePrivateFile, so a failed write leaves the old file standing. m_lock guards the records,
 * m_TrustLock the certificate file.
 */
#include "storage/NetworkAdminDatabase.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "engine/core/DirInfoDatabase.h"
#include "engine/core/ReserveSet.h"
#include "engine/agentclient/AgentlessDatabase.h"
#include "engine/agentclient/SealKey.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"
#include "util/TempFileName.h"

namespace {


bool ReadBytes(const KString& path, std::string& bytes) {
  bytes.clear();
  FILE* file = fopen(NativeText(path).c_str(), "rb");
  if (!file) return false;
  char buffer[16384];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  // fread returns zero both at the end and on an error, and ferror tells them apart. After an
  // error the bytes read so far remain in the output.
  const bool ok = !ferror(file);
  fclose(file);
  return ok;
}

// In the client file "&" separates fields and a line feed ends a record, and nothing is escaped; a
// value holding one would shift whatever follows it.
bool HoldsLineBreaker(const KString& text) {
  return text.Find(_T('&')) >= 0 || text.Find(_T('\n')) >= 0 || text.Find(_T('\r')) >= 0;
}

// The names in the folder that end with `ending`, sorted.
std::vector<std::string> ListEnding(const KString& folder, const char* ending) {
  std::vector<std::string> names;
  DIR* dir = opendir(NativeText(folder).c_str());
  if (!dir) return names;
  const std::string tail(ending);
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    // The strict size test leaves out a file named just ".dat", and comparing the tail keeps
    // "x.dat.acs" out of a search for ".dat".
    if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order; sorting gives the templates the same order at each load.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Writes twelve fields in the order ReadLine counts them. The second is 1 for a computer and 0 for
// a group, the reverse of m_nIsGroup, and the seventh is empty. Computer "pc1" in group "lab" with
// nothing else set gives "pc1&1&lab&&0&&&&&&&".
std::string CNAClientInfo::FormatLine() const {
  KString line;
  line.Format(_T("%s&%u&%s&%s&%u&%s&&%s&%s&%s&%s&%s\n"), static_cast<const TCHAR*>(m_strName), m_nIsGroup ? 0u : 1u,
              static_cast<const TCHAR*>(m_strGroups), static_cast<const TCHAR*>(m_strPassword),
              static_cast<unsigned>(m_nDisabled), static_cast<const TCHAR*>(m_strKeyName),
              static_cast<const TCHAR*>(m_strUser), static_cast<const TCHAR*>(m_strEmail),
              static_cast<const TCHAR*>(m_strAccessPassword), static_cast<const TCHAR*>(m_strSchedUser),
              static_cast<const TCHAR*>(m_strSchedPassword));
  return NativeText(line);
}

// Leaves the position after the line it read, so repeated calls walk through the text. A field
// counts once its separator is reached, and eleven are enough, so a line without the last field is
// accepted. FALSE ends the loop in ReadClientFile, at the end of the text or at the first shorter
// line.
BOOL CNAClientInfo::ReadLine(const std::string& text, size_t& at) {
  int stored = 0;
  std::string field;
  // Stops at the first character that is no digit and holds the value at 1000000000, which fits an
  // int however many digits follow. Empty text gives 0.
  auto number = [](const std::string& digits) {
    long value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') break;
      value = std::min(value * 10 + (c - '0'), 1000000000L);
    }
    return static_cast<int>(value);
  };
  while (at < text.size() && stored < 12) {
    const char c = text[at++];
    if (c != '&' && c != '\n') {
      field += c;
      continue;
    }
    const KString value = FromNativeText(field);
    switch (stored) {
      case 0: m_strName = value; break;
      // An empty or non-numeric field reads as 0 and so makes the record a group.
      case 1: m_nIsGroup = number(field) == 0 ? 1 : 0; break;
      case 2: m_strGroups = value; break;
      case 3: m_strPassword = value; break;
      case 4: m_nDisabled = number(field); break;
      case 5: m_strKeyName = value; break;
      // The unused seventh field is passed over but still counted, which keeps the later fields in
      // their places.
      case 6: break;
      case 7: m_strUser = value; break;
      case 8: m_strEmail = value; break;
      case 9: m_strAccessPassword = value; break;
      case 10: m_strSchedUser = value; break;
      case 11: m_strSchedPassword = value; break;
    }
    ++stored;
    field.clear();
    if (c == '\n') break;
  }
  return stored >= 11;
}

// Returns the name of the first field that the file format cannot hold, or an empty text when the
// record can be stored. SaveClients and AddRecord refuse a record for which it is not empty.
KString CNAClientInfo::CheckFields() const {
  const struct {
    const KString* Text;
    const TCHAR* Name;
  } fields[] = {{&m_strName, _T("name")},           {&m_strGroups, _T("groups")},
                {&m_strAccessPassword, _T("access password")}, {&m_strKeyName, _T("key name")},
                {&m_strUser, _T("user")},           {&m_strPassword, _T("password")},
                {&m_strEmail, _T("e-mail")},        {&m_strSchedUser, _T("scheduler user")},
                {&m_strSchedPassword, _T("scheduler password")}};
  for (const auto& field : fields)
    if (HoldsLineBreaker(*field.Text)) return field.Name;
  return KString();
}

void CNAClientInfo::SubstituteVariables(KString& text) const {
  const struct {
    const TCHAR* Name;
    const KString* Value;
  } variables[] = {{_T("$(user)"), &m_strUser},
                   {_T("$(password)"), &m_strPassword},
                   {_T("$(email)"), &m_strEmail},
                   {_T("$(keyname)"), &m_strKeyName}};
  // One pass: a value that happens to hold a variable's name (a password
  // "a$(email)") arrives as it is, not with another value pasted into it.
  KString result;
  int copied = 0;
  // `copied` marks how far the source has gone into the result. For "Hi $(user)!" with user "bob",
  // the match at 3 appends "Hi " and "bob", both positions move to 10, and the tail "!" is added
  // after the loop.
  for (int at = text.Find(_T("$(")); at >= 0; at = text.Find(_T("$("), at)) {
    const auto* found = std::find_if(std::begin(variables), std::end(variables), [&](const auto& variable) {
      return text.Mid(at, KStrLen(variable.Name)) == variable.Name;
    });
    if (found == std::end(variables)) {
      // An unknown "$(" stays in the text. Stepping over its two characters is needed, as the
      // search would otherwise find the same place for ever.
      at += 2;
      continue;
    }
    result += text.Mid(copied, at - copied);
    result += *found->Value;
    at += KStrLen(found->Name);
    copied = at;
  }
  // A replacement moves `copied` past at least a variable's name, so zero means that nothing was
  // found and the text can stay untouched.
  if (copied == 0) return;
  result += text.Mid(copied);
  text = result;
}

// Sealed text is kept beside a password that could not be opened, so one that is not empty means
// the plain password is not available.
BOOL CNAClientInfo::HasSealedPasswords() const {
  return !m_strSealedAccessPassword.IsEmpty() || !m_strSealedPassword.IsEmpty() || !m_strSealedSchedPassword.IsEmpty();
}

// Titles are compared without regard to case, so AddTemplate does not add the same title again in
// another spelling.
int CNAClientInfo::FindTemplate(const TCHAR* title) const { return m_Templates.FindNoCase(title); }

void CNAClientInfo::AddTemplate(const TCHAR* title) {
  if (FindTemplate(title) < 0) m_Templates.Add(title);
}

void CNAClientInfo::RemoveTemplate(const TCHAR* title) {
  const int at = FindTemplate(title);
  if (at >= 0) m_Templates.RemoveAt(at);
}

KString CBSDataBaseInfo::GetTitle() const { return GetFileTitle(m_strPath); }

CNetworkAdminDatabase::CNetworkAdminDatabase(const KString& folder) : m_strFolder(folder), m_Records(1) {
  // Paths are formed by plain appending to m_strFolder, which therefore has to end in a slash.
  if (!m_strFolder.IsEmpty() && m_strFolder.Right(1) != _T("/")) m_strFolder += _T("/");
  MakeDirectory(m_strFolder);
  // Passwords live here: the folder is the user's alone.
  chmod(NativeText(m_strFolder).c_str(), 0700);
}

CNetworkAdminDatabase::~CNetworkAdminDatabase() = default;

BOOL CNetworkAdminDatabase::WritePrivateFile(const KString& name, const std::string& bytes) {
  const KString target = m_strFolder + name;
  // The temporary file is made private (0600) and takes the target's place
  // only when written whole.
  const KString temporary = GenerateTempFileName(target);
  if (temporary.IsEmpty()) return FALSE;
  FILE* file = fopen(NativeText(temporary).c_str(), "wb");
  bool ok = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The data is forced to disk before the rename. Otherwise a crash could leave the final name on
  // a file whose content never arrived.
  if (file && (fflush(file) != 0 || fsync(fileno(file)) != 0)) ok = false;
  if (file && fclose(file) != 0) ok = false;
  if (ok && rename(NativeText(temporary).c_str(), NativeText(target).c_str()) != 0) ok = false;
  if (!ok) unlink(NativeText(temporary).c_str());
  return ok ? TRUE : FALSE;
}

namespace {

// Each password of a record beside the sealed text kept for it.
struct CPasswordSlot {
  // Pointers to members let one loop treat all the passwords alike, through record.*slot.Password.
  KString CNAClientInfo::*Password;
  KString CNAClientInfo::*Sealed;
};
// A password field added to the record needs an entry here; without one SaveClients would write it
// unsealed and OpenSealedPasswords would pass it over.
constexpr CPasswordSlot kPasswordSlots[] = {
    {&CNAClientInfo::m_strAccessPassword, &CNAClientInfo::m_strSealedAccessPassword},
    {&CNAClientInfo::m_strPassword, &CNAClientInfo::m_strSealedPassword},
    {&CNAClientInfo::m_strSchedPassword, &CNAClientInfo::m_strSealedSchedPassword},
};

}  // namespace

// The whole file is built in memory first, so a field that cannot be stored or a password that
// cannot be sealed returns FALSE with the old file untouched. The lock covers the records and is
// released before the disk is written.
BOOL CNetworkAdminDatabase::SaveClients() {
  std::string bytes;
  const KString list = GetClientListFileName();
  {
    // HasSealedPasswords takes m_lock again on this thread, so it has to be a lock that one thread
    // may hold twice. The list itself keeps the position of a walk, which is why that check must
    // be finished before the loop below starts.
    std::lock_guard lock(m_lock);
    // While a password stays sealed its key exists, out of reach: no new
    // key is made beside it.
    const BOOL makeKey = !HasSealedPasswords();
    for (CNAClientInfo* record = m_Records.GetFirst(); record; record = m_Records.GetNext()) {
      if (!record->CheckFields().IsEmpty()) return FALSE;
      // The passwords go in sealed, as the agentless list keeps its own;
      // one that cannot be sealed is never written in the clear, and one
      // that stayed sealed goes back as it was read.
      CNAClientInfo stored(*record);
      for (const CPasswordSlot& slot : kPasswordSlots) {
        KString& password = stored.*slot.Password;
        // Empty with sealed text beside it means the password could not be opened, and writing the
        // empty value would lose it. A password entered since then is not empty and takes the
        // place of the sealed one.
        if (password.IsEmpty()) {
          password = stored.*slot.Sealed;
          continue;
        }
        password = CAgentlessDatabase::SealPassword(password, list, nullptr, makeKey);
        if (password.IsEmpty()) return FALSE;
      }
      bytes += stored.FormatLine();
    }
  }
  return WritePrivateFile(_T("computers"), bytes);
}

// Appends to the records without locking; ReloadClients holds m_lock and has emptied the list. The
// path is also passed on to open the passwords, so it must be the one SaveClients seals them with.
BOOL CNetworkAdminDatabase::ReadClientFile(const TCHAR* file) {
  std::string text;
  if (!ReadBytes(file, text)) return FALSE;
  size_t at = 0;
  for (;;) {
    auto record = std::make_unique<CNAClientInfo>();
    if (!record->ReadLine(text, at)) break;
    // A password written before passwords were sealed is taken as it is
    // (and sealed at the next save); one that does not open stays sealed.
    for (const CPasswordSlot& slot : kPasswordSlots) {
      KString& password = (*record).*slot.Password;
      if (!CAgentlessDatabase::IsSealed(password)) continue;
      KString opened;
      // The sealed text has to be put aside before the next line overwrites the password, or the
      // next save could not write it back.
      if (!CAgentlessDatabase::OpenPassword(password, file, nullptr, opened)) (*record).*slot.Sealed = password;
      password = opened;
    }
    // The list holds the record from here on; the one left over when ReadLine fails is freed by
    // its unique_ptr.
    m_Records.InsertAfter(record.release());
  }
  return TRUE;
}

BOOL CNetworkAdminDatabase::HasSealedPasswords() {
  std::lock_guard lock(m_lock);
  for (CNAClientInfo* record = m_Records.GetFirst(); record; record = m_Records.GetNext())
    if (record->HasSealedPasswords()) return TRUE;
  return FALSE;
}

// Tries again the passwords that stayed sealed when the file was read. One failure does not stop
// the others from being opened, and the result is TRUE as well when none was sealed.
BOOL CNetworkAdminDatabase::OpenSealedPasswords() {
  std::lock_guard lock(m_lock);
  const KString list = GetClientListFileName();
  BOOL all = TRUE;
  for (CNAClientInfo* record = m_Records.GetFirst(); record; record = m_Records.GetNext())
    for (const CPasswordSlot& slot : kPasswordSlots) {
      KString& sealed = record->*slot.Sealed;
      KString opened;
      if (sealed.IsEmpty()) continue;
      if (!CAgentlessDatabase::OpenPassword(sealed, list, nullptr, opened)) {
        all = FALSE;
        continue;
      }
      record->*slot.Password = opened;
      // Clearing the sealed text is what makes the record usable again: Run refuses a client that
      // still has some.
      sealed.Empty();
    }
  return all;
}

BOOL CNetworkAdminDatabase::CanKeepNewPasswords() {
  // Passes on whether sealed passwords remain, the same fact from which SaveClients decides if a
  // new key may be made.
  return CAgentlessDatabase::CanSeal(GetClientListFileName(), nullptr, HasSealedPasswords());
}

BOOL CNetworkAdminDatabase::SealUnderNewKey() {
  // SaveClients would write a still sealed password back as it was read, and it would then sit
  // among passwords sealed under another key.
  if (HasSealedPasswords()) return FALSE;
  return CSealKey::Replace(GetClientListFileName(), [this](const unsigned char*) { return SaveClients() != FALSE; }) ? TRUE
                                                                                                                   : FALSE;
}

BOOL CNetworkAdminDatabase::ChangePassphrase(const KString& passphrase) {
  // The list is saved again as part of the change, and a failed save is reported to CSealKey
  // through the callback's result.
  return CSealKey::ChangePassphrase(GetClientListFileName(), passphrase,
                                    [this](const unsigned char*) { return SaveClients() != FALSE; })
             ? TRUE
             : FALSE;
}

// Can be called again at any time in the database's life, as it starts by dropping the templates
// of the previous load.
BOOL CNetworkAdminDatabase::LoadTemplates() {
  m_Templates.clear();
  for (const std::string& name : ListEnding(m_strFolder, ".dat")) {
    auto info = std::make_unique<CBSDataBaseInfo>(m_strFolder + FromNativeText(name));
    KStringArray access;
    // The list of "x.dat" is "x.dat.acs", the name SaveAccessList writes. A template without one
    // is still kept, assigned to no computer.
    if (access.ReadFromFile(info->GetPath() + _T(".acs"), 260, 1, CHARSET_UTF8))
      for (int i = 0; i < access.GetSize(); ++i)
        if (!access[i].IsEmpty()) info->m_Access.Add(access[i]);
    m_Templates.push_back(std::move(info));
  }
  // Has to come last, because the records are matched against the templates gathered above.
  ReloadClients(nullptr);
  return TRUE;
}

// Returns the latest modification time among the access lists and the client file, in nanoseconds:
// 2 s and 5 ns give 2000000005. A file that cannot be examined is skipped, and zero means none was
// found. The .dat files themselves do not count.
int64_t CNetworkAdminDatabase::GetNewestChange() {
  int64_t newest = 0;
  std::vector<std::string> names = ListEnding(m_strFolder, ".acs");
  names.push_back("computers");
  for (const std::string& name : names) {
    struct stat info;
    if (stat(NativeText(m_strFolder + FromNativeText(name)).c_str(), &info) != 0) continue;
    const int64_t when = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    newest = std::max(newest, when);
  }
  return newest;
}

// A caller may keep its own stamp of what it has seen; with null the database's stamp is used.
// FALSE means nothing changed, not that reading failed. After TRUE the list holds newly made
// records, so pointers obtained earlier must not be used.
BOOL CNetworkAdminDatabase::ReloadClients(int64_t* stamp) {
  // Taken before the files are read, so a change made during the read carries a later time and
  // leads to another reload.
  const int64_t newest = GetNewestChange();
  // Tests for a difference rather than a later time, so that files put back with an older date are
  // noticed too.
  if (newest == (stamp ? *stamp : m_nStamp)) return FALSE;
  {
    std::lock_guard lock(m_lock);
    m_Records.RemoveAll(1);
    ReadClientFile(GetClientListFileName());
    for (CNAClientInfo* record = m_Records.GetFirst(); record; record = m_Records.GetNext())
      for (const auto& info : m_Templates)
        if (info->m_Access.Find(record->m_strName) >= 0) record->AddTemplate(info->GetTitle());
  }
  m_nStamp = newest;
  if (stamp) *stamp = newest;
  return TRUE;
}

// Writes the names of the given records that carry the template, one per line. When none does, the
// file is written empty, which removes the template from all computers at the next reload.
BOOL CNetworkAdminDatabase::SaveAccessList(const TCHAR* title, ClassLinkList2<CNAClientInfo>& records) {
  std::string bytes;
  for (CNAClientInfo* record = records.GetFirst(); record; record = records.GetNext())
    if (record->FindTemplate(title) >= 0) bytes += NativeText(record->m_strName) + "\r\n";
  return WritePrivateFile(KString(title) + _T(".dat.acs"), bytes);
}

// Results are not looked at, since a template need not have all three files. The list in memory
// keeps the template until LoadTemplates runs again.
BOOL CNetworkAdminDatabase::DeleteTemplateFiles(const TCHAR* title) {
  for (const TCHAR* ending : {_T(".dat"), _T(".dat.acs"), _T(".dat.dsk")})
    unlink(NativeText(m_strFolder + title + ending).c_str());
  return TRUE;
}

// Joins the sets of the record's templates into one file, in the order of m_Templates, with the
// computer's own values filled in. A template whose file is gone is passed over.
BOOL CNetworkAdminDatabase::BuildClientSetsFile(const CNAClientInfo& record, const TCHAR* output) {
  std::vector<KStringArray> sets;
  for (int i = 0; i < record.m_Templates.GetSize(); ++i) {
    const KString path = m_strFolder + record.m_Templates[i] + _T(".dat");
    if (!IsFileExist(path)) continue;
    CDirInfoDatabase templates(path, 1);
    KStringArray fields;
    while (templates.GetNext(fields)) {
      // The fields are stored escaped: the computer's values go into the
      // texts the set reads, and so arrive whatever characters they hold.
      CReserveSet::ChangeTexts(fields, [&record](KString& text) { record.SubstituteVariables(text); });
      sets.push_back(fields);
    }
  }
  // Written whole, privately: the sets carry the computer's passwords.
  if (!CDirInfoDatabase::WriteSets(output, sets, nullptr)) {
    // Removes whatever a failed write left behind, so no partial list with passwords stays on
    // disk.
    unlink(NativeText(output).c_str());
    return FALSE;
  }
  chmod(NativeText(output).c_str(), 0600);
  return IsFileExist(output);
}

// Takes over the record in all cases: it is deleted when refused or when the computer is already
// listed. The caller must go on with the returned pointer, which is null on refusal.
CNAClientInfo* CNetworkAdminDatabase::AddRecord(CNAClientInfo* record, const TCHAR* group) {
  std::lock_guard lock(m_lock);
  const KString name(group ? group : _T(""));
  if (!record->CheckFields().IsEmpty() || HoldsLineBreaker(name)) {
    delete record;
    return nullptr;
  }
  // A computer is listed once however many groups it is in, so a second addition is merged into
  // the first record. Group records skip this search.
  if (!record->m_nIsGroup)
    for (CNAClientInfo* existing = m_Records.GetFirst(); existing; existing = m_Records.GetNext())
      if (!existing->m_nIsGroup && existing->m_strName == record->m_strName) {
        // Adding "pc1" to "office" when it is already in "lab" leaves "lab;office".
        existing->m_strGroups += _T(";") + name;
        delete record;
        return existing;
      }
  record->m_strGroups = name;
  m_Records.InsertAfter(record);
  return record;
}

BOOL CNetworkAdminDatabase::SetRecordGroups(CNAClientInfo* record, const TCHAR* groups) {
  std::lock_guard lock(m_lock);
  // A reload may have replaced the records since the caller got its pointer, so it is looked up in
  // the list before it is used.
  if (!m_Records.FindNode(record)) return FALSE;
  // With no group left the record is taken out of the list altogether, and the caller's pointer
  // must not be used again.
  if (groups && *groups)
    record->m_strGroups = groups;
  else
    m_Records.RemoveItem(record, 1);
  return TRUE;
}

// Reads the file anew at each call, so a certificate another worker has just recorded is seen. An
// empty result makes CheckPeer treat the computer as met for the first time.
KString CNetworkAdminDatabase::FindFingerprint(const KString& computer) {
  std::lock_guard lock(m_TrustLock);
  KStringArray lines;
  if (!lines.ReadFromFile(m_strFolder + _T("certificates"), 4096, 1, CHARSET_UTF8)) return KString();
  for (int i = 0; i < lines.GetSize(); ++i) {
    const int tab = lines[i].Find(_T('\t'));
    // A line is name, tab, fingerprint. Requiring the tab beyond position 0 skips lines with no
    // tab or no name.
    if (tab > 0 && CompareStringsNoCase(lines[i].Left(tab), computer) == 0) return lines[i].Mid(tab + 1);
  }
  return KString();
}

BOOL CNetworkAdminDatabase::RememberFingerprint(const KString& computer, const KString& fingerprint) {
  // A tab would end the name early when the line is read back, and a line feed would begin another
  // entry.
  if (HoldsLineBreaker(computer) || computer.Find(_T('\t')) >= 0) return FALSE;
  // Held from the read to the write: two workers recording at once could otherwise each write a
  // file without the other's line.
  std::lock_guard lock(m_TrustLock);
  KStringArray lines;
  lines.ReadFromFile(m_strFolder + _T("certificates"), 4096, 1, CHARSET_UTF8);
  std::string bytes;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const int tab = lines[i].Find(_T('\t'));
    // Earlier lines of the same computer are dropped, as are malformed ones, so the line appended
    // below is the only one for it.
    if (tab <= 0 || CompareStringsNoCase(lines[i].Left(tab), computer) == 0) continue;
    bytes += NativeText(lines[i]) + "\n";
  }
  bytes += NativeText(computer) + "\t" + NativeText(fingerprint) + "\n";
  return WritePrivateFile(_T("certificates"), bytes);
}
