/*
 * Moves the configuration between its members and a text of named fields. Load reads the lines
 * into a CFieldRecord, copies the known fields to the members and keeps the whole record. ToRecord
 * lays the members over that record again, and GetFileContext turns the result into the text that
 * Save writes. The field names in Load and ToRecord must therefore match, or a setting is lost on
 * the next round trip.
 */
#include "engine/base/ConfigurationInfo.h"

#include "engine/base/ReserveState.h"
#include "engine/base/TextDatabaseFile.h"
#include "util/FileUtil.h"

namespace {

constexpr const TCHAR* kHeader = _T("# Ovindo configuration");

KString FileOrCurrent(const TCHAR* file) { return file && *file ? KString(file) : CReserveState::GetConfigFile(); }

}  // namespace

CConfigurationInfo::CConfigurationInfo() = default;

void CConfigurationInfo::SetDefaults() { *this = CConfigurationInfo(); }

BOOL CConfigurationInfo::Load(const TCHAR* file) {
  const KString path = FileOrCurrent(file);
  if (!IsFileExist(path)) {
    SetDefaults();
    return FALSE;
  }
  KStringArray lines;
  // Returns before a member is touched, so an unreadable file keeps the present settings, whereas
  // a missing one has reset them above.
  if (!ReadTextDatabase(path, lines)) return FALSE;
  // Comment lines are ours and written anew.
  for (int i = lines.GetSize() - 1; i >= 0; --i)
    if (lines[i].IsEmpty() || lines[i][0] == '#') lines.RemoveAt(i);
  CFieldRecord record;
  const BOOL good = record.FromLines(lines);
  // SetDefaults assigns a fresh object and so empties m_Record too; the loaded record has to be
  // stored after it, not before.
  SetDefaults();
  m_Record = record;

  m_strMailAddress = record.Get(_T("MailAddress"));
  m_SMTPInfo.LoadFields(record, _T("Mail"));
  m_nStorageKind = static_cast<int>(record.GetInt(_T("StorageKind"), 0));
  m_nMailOption = static_cast<int>(record.GetInt(_T("MailOption"), 0));
  m_strUserName = record.Get(_T("UserName"));
  m_strPassword = record.Get(_T("Password"));
  m_strServerName = record.Get(_T("ServerName"));
  m_Provider.LoadFields(record, _T("Provider"));
  // An absent or non-numeric value counts as 1, so passive mode stays on unless the file says 0.
  m_bFTPPassiveMode = record.GetInt(_T("FTPPassiveMode"), 1) != 0;
  m_strDialUpConnection = record.Get(_T("DialUpConnection"));
  m_strDialUpUser = record.Get(_T("DialUpUser"));
  m_strDialUpPassword = record.Get(_T("DialUpPassword"));
  m_strProxyServer = record.Get(_T("ProxyServer"));
  m_nProxyPort = static_cast<int>(record.GetInt(_T("ProxyPort"), 0));
  m_strProxyUser = record.Get(_T("ProxyUser"));
  m_strProxyPassword = record.Get(_T("ProxyPassword"));
  m_strProxyType = record.Get(_T("ProxyType"));
  m_nRunOption = static_cast<int>(record.GetInt(_T("RunOption"), 0));
  m_nDefaultsMarker = static_cast<int>(record.GetInt(_T("DefaultsMarker"), 0));
  return good;
}

void CConfigurationInfo::ToRecord(CFieldRecord& record) const {
  // The format number leads the file, whatever order the loaded file had.
  record.RemoveAll();
  record.SetInt(_T("Format"), FORMAT_VERSION);
  for (int i = 0; i < m_Record.GetSize(); ++i) {
    if (m_Record.GetName(i).IsEmpty())
      record.AppendRaw(m_Record.GetValueAt(i));
    else if (m_Record.GetName(i) != _T("Format"))
      record.Set(m_Record.GetName(i), m_Record.GetValueAt(i));
  }
  // The members are set after the loaded fields, so they replace the old values but keep the
  // places these fields had in the file.
  record.Set(_T("MailAddress"), m_strMailAddress);
  m_SMTPInfo.SaveFields(record, _T("Mail"));
  record.SetInt(_T("StorageKind"), m_nStorageKind);
  record.SetInt(_T("MailOption"), m_nMailOption);
  record.Set(_T("UserName"), m_strUserName);
  record.Set(_T("Password"), m_strPassword);
  record.Set(_T("ServerName"), m_strServerName);
  m_Provider.SaveFields(record, _T("Provider"));
  record.SetInt(_T("FTPPassiveMode"), m_bFTPPassiveMode ? 1 : 0);
  record.Set(_T("DialUpConnection"), m_strDialUpConnection);
  record.Set(_T("DialUpUser"), m_strDialUpUser);
  record.Set(_T("DialUpPassword"), m_strDialUpPassword);
  record.Set(_T("ProxyServer"), m_strProxyServer);
  record.SetInt(_T("ProxyPort"), m_nProxyPort);
  record.Set(_T("ProxyUser"), m_strProxyUser);
  record.Set(_T("ProxyPassword"), m_strProxyPassword);
  record.Set(_T("ProxyType"), m_strProxyType);
  record.SetInt(_T("RunOption"), m_nRunOption);
  record.SetInt(_T("DefaultsMarker"), m_nDefaultsMarker);
}

KString CConfigurationInfo::GetFileContext() const {
  CFieldRecord record;
  ToRecord(record);
  KStringArray lines;
  // The header begins with '#', so Load drops it and repeated saves do not pile up headers.
  lines.Add(kHeader);
  record.ToLines(lines);
  KString text;
  for (int i = 0; i < lines.GetSize(); ++i) text += lines[i] + _T("\r\n");
  return text;
}

BOOL CConfigurationInfo::Save(const TCHAR* file) const {
  return WriteTextDatabaseText(FileOrCurrent(file), GetFileContext(), TRUE);
}

// There is no fallback to the current file here: without a name nothing is written. The text goes
// out as given, without being parsed.
BOOL CConfigurationInfo::SaveFileContentAs(const TCHAR* text, const TCHAR* file) {
  if (!file || !*file) return FALSE;
  return WriteTextDatabaseText(file, KString(text), TRUE);
}
