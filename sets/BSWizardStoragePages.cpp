// The storage pages of CBSWizardPage: the storage kind with the set's
// encryption (templates 778, 179, 779), the folder (751), the FTP server
// (752) and the tape unit (753).
#include "engine/ReserveCrypt.h"
#include "engine/ReserveState.h"
#include "engine/SecurityProvider.h"
#include "gui/ChoiceLists.h"
#include "gui/Globals.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/RegistryKey.h"
#include "gui/WindowRoads.h"
#include "platform/ui/ListCtrl.h"
#include "platform/win32/Volume.h"
#include "sets/BSWizardPage.h"
#include "sets/ExternalProgramPropDlg.h"
#include "sets/PrintKeyPage.h"
#include "sets/SetOperations.h"
#include "sets/SetPageHelpers.h"
#include "util/CaseTables.h"
#include "util/DirectoryScanner.h"
#include "util/NetworkSocket.h"
#include "util/PathUtil.h"
#include "util/SystemUtil.h"

namespace {

CString Text(int number) { return g_pLangManager ? CString(g_pLangManager->GetMessage(number)) : CString(); }

// The server text of an FTP logon: the name, then "(ctrl)" or "(both)" for
// TLS. "(ssl)", which older sets carry, counts as "(ctrl)".
void SplitServer(const KString& server, KString& name, int& control, int& both) {
  const int open = server.Find('(');
  name = open >= 0 ? server.Left(open) : server;
  name.TrimRight();
  KString suffix = open >= 0 ? server.Mid(open) : KString();
  control = both = 0;
  if (CompareStringsNoCase(suffix, _T("(both)")) == 0)
    control = both = 1;
  else if (CompareStringsNoCase(suffix, _T("(ctrl)")) == 0 || CompareStringsNoCase(suffix, _T("(ssl)")) == 0)
    control = 1;
}

BOOL SameTapeDevice(const CTapeDeviceInfo& a, const CTapeDeviceInfo& b) {
  return a.m_strUnitName == b.m_strUnitName && a.m_strServer == b.m_strServer;
}

}  // namespace

UINT GetStorageKindPageTemplate() {
  CReserveCryptProvider provider;
  if (!provider.IsAvailable()) return IDD_BSW_STORAGE_KIND;
  return provider->IsPasswordBased(0) ? IDD_BSW_STORAGE_KIND_PASSWORD : IDD_BSW_STORAGE_KIND_KEY;
}

void GetLocalTapeUnits(KStringArray& units) {
  units.RemoveAll();
  KStringArray names;
  if (!CDirectoryScanner::List(_T("/dev"), _T("nst*"), names, CFileSearcher::INCLUDE_FILES | CFileSearcher::INCLUDE_FOLDERS)) return;
  names.SortFilenames();
  for (int i = 0; i < names.GetSize(); ++i) {
    // The rewinding-less devices without a mode letter stand for the unit.
    const KString& name = names[i];
    bool plain = name.GetLength() > 3;
    for (int c = 3; c < name.GetLength(); ++c)
      if (name[c] < '0' || name[c] > '9') plain = false;
    if (plain) units.Add(KString(_T("/dev/")) + name);
  }
}

UINT GetStoragePageTemplate(CReserveSet* set) {
  switch (set->m_nStorageType) {
    case CReserveSet::STORAGE_FOLDER:
    case CReserveSet::STORAGE_REMOVABLE:
    case CReserveSet::STORAGE_ZIP_COPY_FOLDER:
      return IDD_BSW_FOLDER;
    case CReserveSet::STORAGE_FTP:
    case CReserveSet::STORAGE_ZIP_COPY_FTP:
      return IDD_BSW_FTP;
    case CReserveSet::STORAGE_TAPE: {
      KStringArray units;
      GetLocalTapeUnits(units);
      if (units.GetSize() == 1) set->m_TapeDevice.m_strUnitName = units[0];
      return IDD_BSW_TAPE;
    }
    default:
      return 0;
  }
}

void CBSWizardPage::InitStoragePages() {
  if (HasControl(IDC_BSW_KIND_FOLDER)) OnStorageKindChanged();
  if (HasControl(IDC_BSW_KEY)) FillKeyCombo();
  // Keys are made and managed on the program's key pages, which the wizard
  // does not open: the set only chooses among the keys there are.
  for (int id : {IDC_BSW_NEW_KEY, IDC_BSW_MANAGE_KEYS})
    if (CWnd* button = GetDlgItem(id)) button->ShowWindow(SW_HIDE);
  if (HasControl(IDC_BSW_FTP_SERVER)) {
    SetDlgItemText(IDC_BSW_FTP_USER_LABEL, Text(1155));
    SetDlgItemText(IDC_BSW_FTP_PASSWORD_LABEL, Text(1156));
    if (m_Description.m_hWnd) m_Description.SetWindowText(Text(3052));
  }
  if (HasControl(IDC_BSW_TAPE_UNITS)) {
    SetDlgItemText(IDC_BSW_TAPE_HINT, Text(2900));
    if (m_Description.m_hWnd) m_Description.SetWindowText(Text(3051));
    m_TapeList.SubclassDlgItem(IDC_BSW_TAPE_UNITS, this);
    KStringArray units;
    GetLocalTapeUnits(units);
    for (int i = 0; i < units.GetSize(); ++i) m_TapeList.AddString(units[i]);
    if (!m_pSet->m_TapeDevice.m_strUnitName.IsEmpty()) AddTapeDevice(m_pSet->m_TapeDevice);
  }
  if (HasControl(IDC_BSW_KIND_FOLDER) && !CReserveCrypt::IsAvailable()) {
    for (int id : {IDC_BSW_KEY_GROUP, IDC_BSW_KEY, IDC_BSW_NEW_KEY, IDC_BSW_MANAGE_KEYS, IDC_BSW_PASSWORD_GROUP,
                   IDC_BSW_USE_PASSWORD, IDC_BSW_PASSWORD, IDC_BSW_PASSWORD_LABEL, IDC_BSW_CONFIRM, IDC_BSW_CONFIRM_LABEL})
      if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
  }
}

// ---- The storage-kind page ----

void CBSWizardPage::ExchangeStorageKind(CDataExchange* dx) {
  int index = CReserveSet::GetGUIIndexByStorageType(m_pSet->m_nStorageType);
  DDX_Radio(dx, IDC_BSW_KIND_FOLDER, index);
  if (index < 0) index = 0;
  m_pSet->m_nStorageType = CReserveSet::GetStorageTypeByGUIIndex(index);
  const BOOL keys = !m_pSet->IsZipCopyStorage();
  for (int id : {IDC_BSW_KEY, IDC_BSW_NEW_KEY, IDC_BSW_MANAGE_KEYS})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(keys);
}

void CBSWizardPage::ActivateStorageKindPage() {
  if (HasControl(IDC_BSW_KIND_FOLDER)) OnStorageKindChanged();
}

void CBSWizardPage::OnStorageKindChanged() {
  UpdateData(TRUE);
  int text = 0;
  switch (m_pSet->m_nStorageType) {
    case CReserveSet::STORAGE_FOLDER: text = 3045; break;
    case CReserveSet::STORAGE_REMOVABLE: text = 3046; break;
    case CReserveSet::STORAGE_TAPE: {
      KStringArray units;
      GetLocalTapeUnits(units);
      text = units.GetSize() > 0 ? 3050 : 3048;
      break;
    }
    case CReserveSet::STORAGE_FTP: text = 3047; break;
    case CReserveSet::STORAGE_ZIP_COPY_FOLDER: text = 3362; break;
    case CReserveSet::STORAGE_ZIP_COPY_FTP: text = 3377; break;
    default: break;
  }
  if (m_Description.m_hWnd) m_Description.SetWindowText(text ? Text(text) : CString());
}

void CBSWizardPage::FillKeyCombo() {
  CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_BSW_KEY));
  if (!combo) return;
  FillEncryptionKeysCombo(combo, m_pSet->m_strKeyName, TRUE);
  if (CReserveState::IsNetworkAdminMode()) combo->InsertString(1, _T("$(keyname)"));
}

void CBSWizardPage::OnNewKey() {
  // The repair wizard's key sequence (mode 2); the plain key wizard where
  // the program has not opened the road to it.
  if (const auto& road = GetWindowRoads().RunRepairWizard)
    road(2, KString(), this);
  else
    RunKeyWizard(this);
  FillKeyCombo();
}

void CBSWizardPage::ExchangePassword(CDataExchange* dx) {
  int use = m_pSet->m_strPassword.IsEmpty() ? 0 : 1;
  CString password(m_pSet->m_strPassword), confirm(m_pSet->m_strPassword);
  DDX_Check(dx, IDC_BSW_USE_PASSWORD, use);
  DDX_Text(dx, IDC_BSW_PASSWORD, password);
  DDX_Text(dx, IDC_BSW_CONFIRM, confirm);
  if (dx->m_bSaveAndValidate) {
    m_pSet->m_strPassword = use && password == confirm ? KString(password) : KString();
    m_pSet->m_strKeyName = m_pSet->m_strPassword.IsEmpty() ? KString() : KString(CReserveCrypt::PASSWORD_ONLY_KEY);
    // The check stays as the user left it, so that Next can tell a short
    // password from none.
    m_bPasswordChecked = use;
  } else {
    m_bPasswordChecked = use;
  }
  for (int id : {IDC_BSW_PASSWORD, IDC_BSW_CONFIRM})
    if (CWnd* edit = GetDlgItem(id)) edit->EnableWindow(use);
}

void CBSWizardPage::OnPasswordCheck() {
  const BOOL checked = IsDlgButtonChecked(IDC_BSW_USE_PASSWORD);
  if (!checked) m_pSet->m_strPassword.Empty();
  for (int id : {IDC_BSW_PASSWORD, IDC_BSW_CONFIRM}) {
    if (CWnd* edit = GetDlgItem(id)) {
      edit->EnableWindow(checked);
      edit->SetWindowText(m_pSet->m_strPassword);
    }
  }
}

void CBSWizardPage::ValidateStorageKindPage() {
  if (CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_BSW_KEY))) {
    const int selected = combo->GetCurSel();
    if (selected < 1) {
      m_pSet->m_strKeyName.Empty();
    } else {
      CString name;
      combo->GetLBText(selected, name);
      m_pSet->m_strKeyName = name;
    }
  }
  if (HasControl(IDC_BSW_USE_PASSWORD)) {
    if (m_bPasswordChecked && m_pSet->m_strPassword.GetLength() < 6) throw 932;
    if (!m_bPasswordChecked) m_pSet->m_strPassword.Empty();
  }
}

// ---- The folder page ----

KString CBSWizardPage::GetFolderPathField() const {
  if (m_pSet->IsLocalArchive() && !m_pSet->m_strArchiveFile.IsEmpty()) return m_pSet->m_strArchiveFile;
  return m_pSet->m_strStoragePath;
}

void CBSWizardPage::SetFolderPathField(const KString& path) {
  // The archive path names the set as a local archive; the engine stores
  // into its folder.
  m_pSet->m_strArchiveFile = path;
  m_pSet->m_strStoragePath = GetFileFolder(path);
}

void CBSWizardPage::ActivateFolderPage() {
  if (!HasControl(IDC_BSW_FOLDER_TREE)) return;
  const int kind = m_pSet->m_nStorageType;
  const bool local = kind == CReserveSet::STORAGE_FOLDER;
  int title = 3042;
  if (kind == CReserveSet::STORAGE_REMOVABLE) title = 3043;
  if (kind == CReserveSet::STORAGE_ZIP_COPY_FOLDER) title = 3363;
  SetDlgItemText(IDC_BSW_FOLDER_TITLE, Text(title));
  SetDlgItemText(IDC_BSW_FOLDER_LABEL, Text(kind == CReserveSet::STORAGE_REMOVABLE ? 3035 : 3044));
  for (int id : {IDC_BSW_ARCHIVE_FILE, IDC_BSW_FOLDER_LABEL}) {
    if (CWnd* control = GetDlgItem(id)) {
      control->EnableWindow(local);
      control->ShowWindow(local ? SW_SHOW : SW_HIDE);
    }
  }
  if (!m_FolderHint.m_hWnd) {
    CRect label, file;
    GetDlgItem(IDC_BSW_FOLDER_LABEL)->GetWindowRect(&label);
    GetDlgItem(IDC_BSW_ARCHIVE_FILE)->GetWindowRect(&file);
    ScreenToClient(&label);
    ScreenToClient(&file);
    CRect place(label.left, label.top, label.right, file.bottom + 100);
    m_FolderHint.Create(u"Static", nullptr, WS_CHILD, place, this, IDC_BSW_FOLDER_HINT);
    m_FolderHint.SetFont(GetFont());
    m_FolderHint.SetWindowText(Text(3376));
  }
  m_FolderHint.ShowWindow(kind == CReserveSet::STORAGE_REMOVABLE ? SW_SHOW : SW_HIDE);
  FillFolderTree();
}

void CBSWizardPage::ExchangeFolder(CDataExchange* dx) {
  CString file;
  if (!dx->m_bSaveAndValidate) {
    file = GetShortFileName(GetFolderPathField());
    if (file.IsEmpty() || CompareStringsNoCase(KString(file), _T(".zip")) == 0)
      file = CString(m_pSet->m_strDescription) + u".zip";
  }
  DDX_Text(dx, IDC_BSW_ARCHIVE_FILE, file);
  if (dx->m_bSaveAndValidate) {
    KString folder = GetSelectedFolder();
    if (folder.IsEmpty()) folder = GetFileFolder(GetFolderPathField());
    if (!folder.IsEmpty()) folder.CheckCorrectPath();
    KString path = folder + KString(file);
    CReserveSet::CheckZIPExtension(path);
    SetFolderPathField(path);
  }
}

void CBSWizardPage::NoticeStorageInsideSources() {
  if (!m_pSet->GetStorageFolderInsideSources().IsEmpty())
    ShowMessage(IDS_STORAGE_INSIDE_SOURCES, MB_ICONINFORMATION);
}

void CBSWizardPage::FillFolderTree() {
  if (!m_FolderTree.m_hWnd) m_FolderTree.SubclassDlgItem(IDC_BSW_FOLDER_TREE, this);
  m_FolderTree.DeleteAllItems();
  m_FolderTree.SetRootItem(TVI_ROOT);
  m_FolderTree.FillDrives();
  KString path = GetFolderPathField();
  if (path.IsEmpty()) {
    // A new set stores, by default, on the first removable or optical drive.
    for (CFileAPI::CDriveInfo* drive = g_DriveArray.GetFirst(); drive; drive = g_DriveArray.GetNext()) {
      if (drive->m_nType == DRIVE_REMOVABLE || drive->m_nType == DRIVE_CDROM) {
        path = drive->m_strRoot;
        break;
      }
    }
  }
  // Remembered network folders that can no longer be listed are forgotten;
  // the names are read first, so that deleting one does not skip the next.
  CRegistryKey key;
  OpenUncRegistryKey(key);
  KStringArray remembered;
  KString name;
  DWORD type = 0;
  for (DWORD i = 0; key.EnumValue(i, name, &type, nullptr, nullptr); ++i) remembered.Add(name);
  for (int i = 0; i < remembered.GetSize(); ++i)
    if (!m_FolderTree.AddUNCPath(remembered[i])) key.DeleteValue(remembered[i]);
  if (path.Left(2) == _T("//")) m_FolderTree.AddUNCPath(GetFileFolder(path));
  if (!path.IsEmpty()) m_FolderTree.SelectPath(GetFileFolder(path).IsEmpty() ? path : GetFileFolder(path));
}

KString CBSWizardPage::GetSelectedFolder() {
  if (!m_FolderTree.m_hWnd) return KString();
  return KString(m_FolderTree.GetSelectedPath());
}

BOOL CBSWizardPage::AddNetworkFolderToTree(const KString& path) {
  if (HasControl(IDC_BSW_SOURCE_TREE)) return m_SourceTree.AddNetworkFolder(path);
  if (!m_FolderTree.m_hWnd || !m_FolderTree.AddUNCPath(path)) return FALSE;
  m_FolderTree.SelectPath(path);
  return TRUE;
}

void CBSWizardPage::OnNewFolder() {
  const KString name = InputText(3333, _T(""), FALSE);
  if (name.IsEmpty()) return;
  if (m_FolderTree.m_hWnd) m_FolderTree.CreateFolder(name);
}

// ---- The FTP page ----

void CBSWizardPage::ExchangeFtp(CDataExchange* dx) {
  CFTPclient::CLogonInfo& logon = m_pSet->m_FTPLogon;
  KString name;
  if (!dx->m_bSaveAndValidate) SplitServer(logon.m_strServer, name, m_nSSLControl, m_nSSLBoth);
  if (!CNetworkSocket::IsSSLEnabled()) m_nSSLControl = m_nSSLBoth = 0;
  CString server(name), user(logon.m_strUser), password(logon.m_strPassword);
  int port = logon.m_nPort;
  DDX_Text(dx, IDC_BSW_FTP_PORT, port);
  DDX_Text(dx, IDC_BSW_FTP_SERVER, server);
  DDX_Text(dx, IDC_BSW_FTP_USER, user);
  DDX_Text(dx, IDC_BSW_FTP_PASSWORD, password);
  DDX_Check(dx, IDC_BSW_FTP_SSL_CONTROL, m_nSSLControl);
  DDX_Check(dx, IDC_BSW_FTP_SSL_BOTH, m_nSSLBoth);
  if (m_nSSLBoth) m_nSSLControl = 1;
  if (dx->m_bSaveAndValidate) {
    KString text(server);
    text.TrimLeft();
    text.TrimRight();
    if (m_nSSLBoth)
      text += _T("(both)");
    else if (m_nSSLControl)
      text += _T("(ctrl)");
    logon.m_strServer = text;
    logon.m_nPort = port;
    logon.m_strUser = user;
    logon.m_strPassword = password;
  } else {
    CheckDlgButton(IDC_BSW_FTP_SSL_CONTROL, m_nSSLControl);
  }
  if (CWnd* control = GetDlgItem(IDC_BSW_FTP_SSL_CONTROL)) control->EnableWindow(!m_nSSLBoth);
}

void CBSWizardPage::OnSslCheck() {
  UpdateData(TRUE);
  if ((m_nSSLControl || m_nSSLBoth) && !CNetworkSocket::IsSSLEnabled()) {
    ShowMessage(3090, MB_ICONINFORMATION);
    m_nSSLControl = m_nSSLBoth = 0;
  }
  UpdateData(FALSE);
}

// ---- The tape page ----

void CBSWizardPage::AddTapeDevice(const CTapeDeviceInfo& device) {
  CTapeDeviceInfo* record = nullptr;
  for (CTapeDeviceInfo* known : m_TapeDevices) {
    if (SameTapeDevice(*known, device)) {
      *known = device;
      record = known;
    }
  }
  if (!record) {
    record = new CTapeDeviceInfo(device);
    m_TapeDevices.push_back(record);
  }
  if (device.m_strServer.IsEmpty()) return;  // a unit of this computer is a plain entry
  for (int i = 0; i < m_TapeList.GetCount(); ++i) {
    const auto* shown = reinterpret_cast<const CTapeDeviceInfo*>(m_TapeList.GetItemData(i));
    if (shown && SameTapeDevice(*shown, device)) return;
  }
  const CString text = g_pLangManager ? CString(g_pLangManager->GetMessage(
                                            3093, static_cast<const TCHAR*>(device.m_strUnitName),
                                            static_cast<const TCHAR*>(device.m_strServer)))
                                      : CString(device.m_strUnitName);
  const int index = m_TapeList.AddString(text);
  m_TapeList.SetItemData(index, reinterpret_cast<DWORD_PTR>(record));
}

void CBSWizardPage::ExchangeTape(CDataExchange* dx) {
  CTapeDeviceInfo& device = m_pSet->m_TapeDevice;
  if (dx->m_bSaveAndValidate) {
    const int selected = m_TapeList.GetCurSel();
    if (selected < 0) {
      device.m_strUnitName.Empty();
    } else if (const auto* record = reinterpret_cast<const CTapeDeviceInfo*>(m_TapeList.GetItemData(selected))) {
      device = *record;
    } else {
      CString unit;
      m_TapeList.GetText(selected, unit);
      device.m_strUnitName = unit;
      device.m_strServer.Empty();
      device.m_strPassword.Empty();
    }
  } else {
    int selected = -1;
    if (device.m_strServer.IsEmpty()) {
      selected = m_TapeList.FindStringExact(-1, device.m_strUnitName);
    } else {
      for (int i = 0; i < m_TapeList.GetCount() && selected < 0; ++i) {
        const auto* record = reinterpret_cast<const CTapeDeviceInfo*>(m_TapeList.GetItemData(i));
        if (record && SameTapeDevice(*record, device)) selected = i;
      }
    }
    m_TapeList.SetCurSel(selected);
  }
  DDX_Check(dx, IDC_BSW_TAPE_OPTION, m_pSet->m_nTapeOption);
  DDX_Check(dx, IDC_BSW_TAPE_FLAG, device.m_nFlags);
}
