#include "storage/SupportRequestDataPage.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/base/BackupFileNames.h"
#include "engine/base/BackupSettingNames.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/registry/RegistryFile.h"
#include "engine/catalog/ReserveLogFileParser.h"
#include "engine/registry/WinRegistryBackup.h"
#include "engine/archive/ZipFile.h"
#include "gui/AdviserWnd.h"
#include "gui/BitmapStatic.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/ui/MessageMap.h"
#include "platform/win32/FileSystem.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/CommandLineSecrets.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/RegUtil.h"
#include "util/SafeFileWriter.h"
#include "util/TempFileName.h"

namespace {

constexpr int kZipFailedText = 2264;
constexpr const TCHAR* kPackageName = _T("support.sdt");
constexpr COLORREF kDataPictureKey = RGB(255, 0, 255);

// Parts of setting names that hold a secret, compared ignoring case.
constexpr const char* kSecretNameParts[] = {"password", "passwd", "passphrase", "secret",
                                            "privatekey", "private_key", "token", "credential"};

std::string LowerUtf8(const KString& text) {
  std::string bytes(CImmutableANSIString(text, CP_UTF8));
  for (char& c : bytes)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return bytes;
}

bool EndsWithNoCase(const KString& text, const TCHAR* tail) {
  const int length = KStrLen(tail);
  return text.GetLength() >= length && CompareStringsNoCase(text.Right(length), tail) == 0;
}

// A private key in any of the forms its data may take: PEM text in UTF-8
// or in UTF-16.
bool HoldsPrivateKey(const std::string& bytes) {
  static const std::string narrow = "PRIVATE KEY";
  std::string wide;
  for (char c : narrow) {
    wide += c;
    wide += '\0';
  }
  return bytes.find(narrow) != std::string::npos || bytes.find(wide) != std::string::npos;
}

bool IsSecretSetting(const KString& name, const std::string& data) {
  const std::string lower = LowerUtf8(name);
  for (const char* part : kSecretNameParts)
    if (lower.find(part) != std::string::npos) return true;
  // The user of an FTP logon is half of it, and of an online storage the
  // access key itself.
  return EndsWithNoCase(name, _T("FTPUser")) || HoldsPrivateKey(data);
}

// The registry key of the program under a root, as an export names it.
KString ProgramKeyPath(const TCHAR* root) { return KString(root) + _T("\\") + CBackupSettingNames::PROGRAM_KEY; }

// A folder of its own in the per-user data folder (which only its owner
// can enter), made new: never one that was there before.
class CPackageFolder {
 public:
  CPackageFolder() {
    m_strReserved = GenerateTempFileName(GetFNFromSessionBackupHome(_T("support"), 0));
    if (m_strReserved.IsEmpty()) return;
    const KString folder = m_strReserved + _T(".d");
    if (CreateDirectory(static_cast<const TCHAR*>(folder), nullptr)) m_strFolder = folder + _T("/");
  }
  ~CPackageFolder() {
    if (!m_strFolder.IsEmpty()) DeleteDirectory(m_strFolder);
    if (!m_strReserved.IsEmpty()) RemoveFile(m_strReserved);
  }
  CPackageFolder(const CPackageFolder&) = delete;
  CPackageFolder& operator=(const CPackageFolder&) = delete;
  // Ends with '/'; empty when the folder could not be made.
  const KString& Path() const { return m_strFolder; }

 private:
  KString m_strReserved;
  KString m_strFolder;
};

// The set, as a one-set database without its secrets.
BOOL SaveSetFile(const CReserveSet& set, const KString& path) {
  KStringArray fields;
  set.ToFields(fields);
  CSupportRequestDataPage::RemoveSecrets(fields);
  CReserveSet clean;
  clean.FromFields(fields);
  return clean.SaveToFile(path, KStringArray());
}

// The program's key of the root, exported and then written again without
// its secrets to `path` (the export itself is removed).
BOOL SaveRegistryFile(const TCHAR* root, const KString& path) {
  CDirInfo exporter;
  const KString exported = exporter.BackupRegistryKey(ProgramKeyPath(root));
  if (exported.IsEmpty()) return FALSE;
  CRegistryFile file;
  const BOOL loaded = file.Load(exported);
  RemoveFile(exported);
  if (!loaded) return FALSE;
  CSupportRequestDataPage::RemoveSecrets(file);
  return file.Save(path);
}

// The lines of a log copied into the package with the secrets of the
// command lines they quote hidden: a log written before commands were quoted
// so holds them in clear.
BOOL MaskLogSecrets(const KString& path) {
  std::string bytes;
  {
    std::ifstream in(NativeText(path), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return FALSE;
  }
  std::string masked;
  for (size_t at = 0; at < bytes.size();) {
    const size_t end = std::min(bytes.find('\n', at), bytes.size());
    const std::string line = bytes.substr(at, end - at);
    masked += NativeText(MaskCommandLineSecrets(FromNativeText(line)));
    if (end < bytes.size()) masked += '\n';
    at = end + 1;
  }
  if (masked == bytes) return TRUE;
  CSafeFileWriter writer;
  return writer.Open(path) && writer.Write(masked.data(), masked.size()) && writer.Commit();
}

void RemoveSecretValues(CRegistryFile& file, CRegistryFile::CKey* key) {
  for (int i = 0; i < key->GetValueCount(); ++i) {
    const CRegistryFile::CValue* value = key->GetValue(i);
    if (!IsSecretSetting(value->GetName(), value->GetData())) continue;
    // An empty text in its place: the reader sees the setting was there.
    const char16_t empty = 0;
    file.SetValue(key, value->GetName(), REG_SZ, &empty, sizeof empty);
  }
  for (int i = 0; i < key->GetChildCount(); ++i) RemoveSecretValues(file, key->GetChild(i));
}

}  // namespace

CSupportRequestDataPage::CSupportRequestDataPage() : CPropertyPage(IDD) {}

CSupportRequestDataPage::~CSupportRequestDataPage() { FreeSets(); }

const MessageMap* CSupportRequestDataPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CSupportRequestDataPage>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_SUPPORT_INCLUDE_SETS, &CSupportRequestDataPage::OnIncludeSetsClicked);
  return &map;
}

void CSupportRequestDataPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  if (!m_SetList.m_hWnd) DDX_Control(dx, IDC_SUPPORT_SETS, m_SetList);
  DDX_Check(dx, IDC_SUPPORT_INCLUDE_REGISTRY, m_bIncludeRegistry);
  DDX_Check(dx, IDC_SUPPORT_INCLUDE_SETS, m_bIncludeSets);
  DDX_Check(dx, IDC_SUPPORT_INCLUDE_LOGS, m_bIncludeLogs);
  DDX_Text(dx, IDC_SUPPORT_SESSIONS, m_strSessions);
}

BOOL CSupportRequestDataPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The adviser's questioning face stands in the band left of the choices.
  CRect band(7, 7, 83, 174);
  MapDialogRect(&band);
  m_pPicture = std::make_unique<CBitmapStatic>();
  if (!m_pPicture->Create(band, this, IDC_SUPPORT_DATA_PICTURE, u"IDB_QUESTION_ADVISER", kDataPictureKey))
    m_pPicture.reset();
  return TRUE;
}

BOOL CSupportRequestDataPage::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet(); sheet && sheet->IsWizard()) sheet->SetWizardButtons(PSWIZB_FINISH);
  CAdviserWnd::ShowDefaultAdvice(g_pAdviser);
  FreeSets();
  CDirInfoDatabase database(0);
  while (CDirInfo* set = database.GetNext()) {
    m_Sets.push_back(set);
    const int row = m_SetList.AddString(set->GetDisplayDescription());
    if (row < 0) continue;
    m_SetList.SetItemData(row, reinterpret_cast<DWORD_PTR>(set));
    m_SetList.SetCheck(row, 1);
  }
  OnIncludeSetsClicked();
  return CPropertyPage::OnSetActive();
}

void CSupportRequestDataPage::OnIncludeSetsClicked() {
  UpdateData(TRUE);
  m_SetList.EnableWindow(m_bIncludeSets);
  for (int id : {IDC_SUPPORT_INCLUDE_LOGS, IDC_SUPPORT_SESSIONS, IDC_SUPPORT_SESSIONS_LABEL})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(m_bIncludeSets);
  if (m_bIncludeSets) m_bIncludeLogs = TRUE;
  UpdateData(FALSE);
}

void CSupportRequestDataPage::FreeSets() {
  if (m_SetList.GetSafeHwnd()) m_SetList.ResetContent();
  for (CDirInfo*& set : m_Sets) CDirInfoDatabase::Delete(set);
  m_Sets.clear();
}

void CSupportRequestDataPage::RemoveSecrets(KStringArray& fields) {
  for (int i = 0; i < fields.GetSize(); ++i) {
    const int equals = fields[i].Find(TCHAR('='));
    if (equals <= 0) continue;
    const KString value = fields[i].Mid(equals + 1);
    if (IsSecretSetting(fields[i].Left(equals), std::string(CImmutableANSIString(value, CP_UTF8))))
      fields[i] = fields[i].Left(equals + 1);
    // The commands run before and after a backup ("Command<moment>.<n>")
    // may give their programs passwords.
    else if (fields[i].Left(7) == _T("Command"))
      fields[i] = fields[i].Left(equals + 1) + MaskCommandLineSecrets(value);
  }
}

void CSupportRequestDataPage::RemoveSecrets(CRegistryFile& file) { RemoveSecretValues(file, file.GetRootKey()); }

void CSupportRequestDataPage::WritePackage() {
  CPackageFolder folder;
  KStringArray files, names;
  auto collect = [&](BOOL made, const KString& name) {
    if (!made) return;
    files.Add(folder.Path() + name);
    names.Add(name);
  };
  if (!folder.Path().IsEmpty()) {
    if (m_bIncludeSets) {
      const int sessions = ruTextToInt(m_strSessions);
      for (int row = 0; row < m_SetList.GetCount(); ++row) {
        auto* set = reinterpret_cast<CDirInfo*>(m_SetList.GetItemData(row));
        if (!set || !m_SetList.GetCheck(row)) continue;
        KString name;
        name.Format(_T("%d.ovt"), row);
        collect(SaveSetFile(*set, folder.Path() + name), name);
        if (!m_bIncludeLogs) continue;
        name.Format(_T("%d.log"), row);
        collect(CReserveLogFileParser::SaveLastLogSessions(folder.Path() + name, set->GetLogFileName(), sessions) &&
                    MaskLogSecrets(folder.Path() + name),
                name);
      }
    }
    if (m_bIncludeRegistry) {
      for (const TCHAR* root : {_T("HKEY_CURRENT_USER"), _T("HKEY_LOCAL_MACHINE")}) {
        const KString name = KString(root) + CWinRegistryBackup::FILE_EXT;
        collect(SaveRegistryFile(root, folder.Path() + name), name);
      }
    }
  }
  m_strPackageFile = GetFNFromSessionBackupHome(kPackageName, 0);
  RemoveFile(m_strPackageFile);
  if (files.GetSize() == 0) {
    m_strPackageFile.Empty();
    return;
  }
  if (!CZipFile::CreateZIPArchive(m_strPackageFile, 0, files, &names, 1, nullptr))
    ShowInfoMessage(kZipFailedText, MB_OK);
}

BOOL CSupportRequestDataPage::OnWizardFinish() {
  UpdateData(TRUE);
  {
    CScopedWaitCursor wait(this);
    WritePackage();
    FreeSets();
  }
  return CPropertyPage::OnWizardFinish();
}

void CSupportRequestDataPage::OnCancel() {
  FreeSets();
  CPropertyPage::OnCancel();
}
