// The storage pages of CBSWizardPage: the storage kind with the set's
// encryption (templates 778, 179, 779), the folder (751), the FTP server
// (752) and the tape unit (753).
#include "engine/devices/BackupCDRecorder.h"
#include "engine/devices/CDRecorderPath.h"
#include "engine/storages/online/OnlineStorageAddress.h"
#include "engine/keys/ReserveCrypt.h"
#include "engine/base/ReserveState.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/AdviserWnd.h"
#include "gui/ChoiceLists.h"
#include "gui/DeviceText.h"
#include "gui/Globals.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "gui/RegistryKey.h"
#include "gui/ScopedWaitCursor.h"
#include "gui/StorageKindLook.h"
#include "gui/WindowRoads.h"
#include "platform/ui/ListCtrl.h"
#include "platform/win32/Volume.h"
#include "resources/runs.h"
#include "resources/sets.h"
#include "resources/storage.h"
#include "sets/BSWizardPage.h"
#include "sets/ExternalProgramPropDlg.h"
#include "sets/KeysPropDlg.h"
#include "sets/PrintKeyPage.h"
#include "sets/SetOperations.h"
#include "sets/SetPageHelpers.h"
#include "storage/MapTapeUnitWizard.h"
#include "util/CaseTables.h"
#include "util/DirectoryScanner.h"
#include "util/NetworkSocket.h"
#include "util/PathUtil.h"
#include "util/SystemUtil.h"

namespace {

constexpr int kSettingsCaption = 105;
constexpr int kKeysPageTitle = 773;
// The repair wizard's key modes (with the key's printout, and without it).
constexpr int kKeyWizard = 2;
constexpr int kKeyWizardNoPrint = 4;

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

}  // namespace

UINT GetStorageKindPageTemplate() {
  CReserveCryptProvider provider;
  if (!provider.IsAvailable()) return IDD_BSW_STORAGE_KIND;
  return provider->IsPasswordBased(0) ? IDD_BSW_STORAGE_KIND_PASSWORD : IDD_BSW_STORAGE_KIND_KEY;
}

void GetLocalTapeUnits(KStringArray& units) { units = g_TapeUnits->GetNames(); }

UINT GetStoragePageTemplate(CReserveSet* set) {
  const UINT page = CStorageKindLook::Of(*set).WizardPage;
  if (page == IDD_BSW_TAPE) {
    KStringArray units;
    GetLocalTapeUnits(units);
    if (units.GetSize() == 1) set->m_TapeDevice.m_strUnitName = units[0];
  }
  return page;
}

void CBSWizardPage::InitStoragePages() {
  if (HasControl(IDC_BSW_KIND_FOLDER)) OnStorageKindChanged();
  if (HasControl(IDC_BSW_KEY)) FillKeyCombo();
  if (HasControl(IDC_BSW_FTP_SERVER)) {
    SetDlgItemText(IDC_BSW_FTP_USER_LABEL, Text(IDS_USER_NAME_LABEL));
    SetDlgItemText(IDC_BSW_FTP_PASSWORD_LABEL, Text(IDS_PASSWORD_LABEL));
    if (m_Description.m_hWnd) m_Description.SetWindowText(Text(IDS_FTP_SERVER_HINT));
  }
  if (HasControl(IDC_BSW_TAPE_UNITS)) {
    SetDlgItemText(IDC_BSW_TAPE_HINT, Text(IDS_TAPE_UNIT_HINT));
    if (m_Description.m_hWnd) m_Description.SetWindowText(Text(IDS_TAPE_HINT));
    m_TapeList.SubclassDlgItem(IDC_BSW_TAPE_UNITS, this);
    KStringArray units;
    GetLocalTapeUnits(units);
    CScopedWaitCursor wait(this);
    for (int i = 0; i < units.GetSize(); ++i) {
      CTapeDeviceInfo unit;
      unit.m_strUnitName = units[i];
      AddTapeDevice(unit);
    }
    if (!m_pSet->m_TapeDevice.m_strUnitName.IsEmpty()) AddTapeDevice(m_pSet->m_TapeDevice);
  }
  // Without encryption no key can be chosen or made; on the simple page of
  // the protection tool the key buttons go with it.
  if ((HasControl(IDC_BSW_KIND_FOLDER) || HasControl(IDC_SIMPLE_KEY)) && !CReserveCrypt::IsAvailable()) {
    for (int id : {IDC_BSW_KEY_GROUP, IDC_BSW_KEY, IDC_BSW_NEW_KEY, IDC_BSW_MANAGE_KEYS, IDC_BSW_PASSWORD_GROUP,
                   IDC_BSW_USE_PASSWORD, IDC_BSW_PASSWORD, IDC_BSW_PASSWORD_LABEL, IDC_BSW_CONFIRM, IDC_BSW_CONFIRM_LABEL})
      if (CWnd* control = GetDlgItem(id)) control->ShowWindow(SW_HIDE);
  }
}

// ---- Keys made and managed from the set's pages ----

void CBSWizardPage::OnNewKey() {
  // The repair wizard's key sequence (mode 2), or the plain key wizard where
  // the program has not opened the road to it (name and password, then the
  // key kept on paper or in a file). The new key is the set's choice when it
  // comes back: the repair wizard does not name it, so it is the key that
  // was not there before.
  KString made;
  if (const auto& road = GetWindowRoads().RunRepairWizard) {
    KStringArray before, after;
    CReserveCrypt::GetKeys(before);
    road(2, KString(), this);
    CReserveCrypt::GetKeys(after);
    for (int i = 0; i < after.GetSize() && made.IsEmpty(); ++i) {
      bool known = false;
      for (int j = 0; j < before.GetSize() && !known; ++j) known = after[i] == before[j];
      if (!known) made = after[i];
    }
  } else {
    made = RunKeyWizard(this);
  }
  RefillKeyCombos(made);
}

void CBSWizardPage::OnManageKeys() {
  CPropertySheet sheet(Text(kSettingsCaption), this);
  sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
  CKeysPropDlg keys;
  KStringArray titles;
  AddPageWithTitle(titles, &sheet, &keys, kKeysPageTitle);
  sheet.DoModal();
  CAdviserWnd::ShowDefaultAdvice(g_pAdviser);
  RefillKeyCombos(KString());
}

void CBSWizardPage::RefillKeyCombos(const KString& chosen) {
  for (int id : {IDC_BSW_KEY, IDC_SIMPLE_KEY}) {
    auto* combo = static_cast<CComboBox*>(GetDlgItem(id));
    if (!combo) continue;
    // What the user had chosen stays chosen, unless a key was just made.
    KString keep = chosen;
    if (keep.IsEmpty()) {
      CString selected;
      if (combo->GetCurSel() > 0) combo->GetLBText(combo->GetCurSel(), selected);
      keep = KString(selected.GetString());
    }
    if (id == IDC_BSW_KEY) {
      FillKeyCombo(keep);
    } else {
      FillKeyChoices(combo, keep);
    }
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
  const CStorageKindLook& look = CStorageKindLook::Of(*m_pSet);
  int text = m_pSet->IsZipCopyStorage() ? look.ZipCopyWizardText : look.WizardText;
  if (look.Form == CStorageKind::FORM_TAPE) {
    KStringArray units;
    GetLocalTapeUnits(units);
    if (units.GetSize() == 0) text = 3048;
  }
  if (m_Description.m_hWnd) m_Description.SetWindowText(text ? Text(text) : CString());
}

void CBSWizardPage::FillKeyCombo(const TCHAR* chosen) {
  CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_BSW_KEY));
  if (!combo) return;
  const KString wanted = chosen && *chosen ? KString(chosen) : m_pSet->m_strKeyName;
  FillKeyChoices(combo, wanted);
  // A set that names a key this computer does not hold (made from a
  // template, or set up for a provider that enciphers) keeps it chosen:
  // Next makes the key under that name, rather than the set losing its
  // encryption to the list's first entry.
  if (!wanted.IsEmpty() && !IsKeyNamePlaceholder(wanted) && wanted != KString(CReserveCrypt::PASSWORD_ONLY_KEY) &&
      CReserveCrypt::IsAvailable() && combo->FindStringExact(0, wanted) < 0)
    combo->SetCurSel(combo->AddString(CString(static_cast<const TCHAR*>(wanted))));
}

void CBSWizardPage::FillKeyChoices(CComboBox* combo, const KString& wanted) {
  const BOOL placeholder = IsKeyNamePlaceholder(wanted);
  FillEncryptionKeysCombo(combo, placeholder ? KString() : wanted, TRUE);
  if (CReserveState::IsNetworkAdminMode()) {
    const int selected = combo->GetCurSel();
    combo->InsertString(1, KEY_NAME_PLACEHOLDER);
    combo->SetCurSel(placeholder ? 1 : selected >= 1 ? selected + 1 : selected);
  }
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
      // A template's per-computer key is each managed computer's own, sent
      // with its sets: the console neither makes nor looks up a key of
      // that name.
      if (!IsKeyNamePlaceholder(m_pSet->m_strKeyName)) MakeMissingKey(m_pSet->m_strKeyName);
    }
  }
  if (HasControl(IDC_BSW_USE_PASSWORD)) {
    if (m_bPasswordChecked && m_pSet->m_strPassword.GetLength() < 6) throw 932;
    if (!m_bPasswordChecked) m_pSet->m_strPassword.Empty();
  }
}

BOOL CBSWizardPage::IsKeyNamePlaceholder(const KString& name) {
  return CReserveState::IsNetworkAdminMode() && name == KEY_NAME_PLACEHOLDER;
}

void CBSWizardPage::MakeMissingKey(const KString& name) {
  KStringArray keys;
  CReserveCrypt::GetKeys(keys);
  if (name == KString(CReserveCrypt::PASSWORD_ONLY_KEY) || keys.Find(name) >= 0) return;
  // The repair wizard's key sequence under that name: with its printout,
  // or without when the branding says the set-up neither prints nor saves
  // the key. Without it, or cancelled, the page stays.
  const auto& road = GetWindowRoads().RunRepairWizard;
  if (!road) throw static_cast<int>(IDS_SET_KEY_MISSING);
  const int mode = g_pOEMInfo && g_pOEMInfo->DO_NOT_PRINT_AND_SAVE_KEY_DURING_SETUP ? kKeyWizardNoPrint : kKeyWizard;
  const int result = road(mode, name, this);
  if (result != IDOK && result != ID_WIZFINISH) throw static_cast<int>(IDS_SET_KEY_MISSING);
  RefillKeyCombos(name);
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
  }
  FillFolderTree();
  m_FolderHint.SetWindowText(Text(m_hRecordersRoot ? 3375 : 3376));
  m_FolderHint.ShowWindow(kind == CReserveSet::STORAGE_REMOVABLE ? SW_SHOW : SW_HIDE);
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
    // A folder that is not there (its disk not mounted, or one to be made)
    // stops the tree at the last folder that is, while the field names it
    // whole: the field's folder is the storage, which the page's check asks
    // about, never the folder above it.
    if (m_FolderField.m_hWnd && !folder.IsEmpty() && !CCDRecorderPath::IsPath(folder)) {
      CString text;
      m_FolderField.GetWindowText(text);
      KString named(CFolderPathField::ExpandTypedPath(text, CFolderPathField::HomeFolder()));
      if (!named.IsEmpty()) named.CheckCorrectPath();
      if (named.GetLength() > folder.GetLength() && folder.IsPrefixOf(named)) folder = named;
    }
    // A recorder path ends with its own separator and names no folder.
    if (!folder.IsEmpty() && !CCDRecorderPath::IsPath(folder)) folder.CheckCorrectPath();
    KString path = folder + KString(file);
    CReserveSet::CheckZIPExtension(path);
    SetFolderPathField(path);
  }
}

void CBSWizardPage::NoticeStorageInsideSources() {
  if (!m_pSet->GetStorageFolderInsideSources().IsEmpty())
    ShowMessage(IDS_STORAGE_INSIDE_SOURCES, MB_ICONINFORMATION);
}

void CBSWizardPage::OnFolderSelChanged(NMHDR*, LRESULT* result) {
  m_FolderField.ShowFolder(CString(GetSelectedFolder()));
  *result = 0;
}

void CBSWizardPage::FillFolderTree() {
  if (!m_FolderTree.m_hWnd) m_FolderTree.SubclassDlgItem(IDC_BSW_FOLDER_TREE, this);
  if (!m_FolderField.m_hWnd && GetDlgItem(IDC_BSW_FOLDER_FIELD)) {
    m_FolderField.SubclassDlgItem(IDC_BSW_FOLDER_FIELD, this);
    SetFieldCue(this, IDC_BSW_FOLDER_FIELD, IDS_CUE_STORAGE_FOLDER);
    m_FolderField.Bind(&m_FolderTree);
  }
  m_FolderTree.DeleteAllItems();
  m_FolderTree.SetRootItem(TVI_ROOT);
  m_hRecordersRoot = nullptr;
  m_Recorders.clear();
  KString path = GetFolderPathField();
  // Discs are written by the removable kind alone: a folder set, or a zip
  // copy, would take the recorder's path for a folder.
  if (m_pSet->m_nStorageType == CReserveSet::STORAGE_REMOVABLE) {
    const KStringArray& recorders = GetRecordableCDDrives();
    if (recorders.GetSize() > 0) {
      const int drivers = m_FolderTree.m_nDriversImage;
      const int disc = m_FolderTree.m_nCdromImage;
      m_hRecordersRoot = m_FolderTree.InsertItem(Text(IDS_DISC_RECORDER), drivers, drivers, TVI_ROOT, TVI_LAST);
      // Each by its model, with its path beside (the root names the kind).
      for (int i = 0; i < recorders.GetSize(); ++i)
        m_Recorders.emplace_back(m_FolderTree.InsertItem(DescribeRecorder(recorders[i], FALSE, FALSE), disc, disc,
                                                         m_hRecordersRoot, TVI_LAST),
                                 recorders[i]);
      if (path.IsEmpty()) path = CCDRecorderPath::MakePath(recorders[0]);
      m_FolderTree.SetRootItem(m_FolderTree.InsertItem(Text(IDS_TREE_COMPUTER), drivers, drivers, TVI_ROOT, TVI_LAST));
      m_FolderTree.Expand(m_hRecordersRoot, TVE_EXPAND);
    }
  }
  m_FolderTree.FillDrives();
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
  if (m_hRecordersRoot && CCDRecorderPath::IsPath(path)) {
    const KString recorder = CCDRecorderPath::GetName(path);
    HTREEITEM found = nullptr;
    for (const auto& [item, address] : m_Recorders)
      if (!found && address == recorder) found = item;
    if (found)
      m_FolderTree.SelectItem(found);
    else
      m_FolderTree.Expand(m_hRecordersRoot, TVE_EXPAND);
  } else if (!path.IsEmpty()) {
    KString wanted = GetFileFolder(path).IsEmpty() ? path : GetFileFolder(path);
    m_FolderTree.SelectPath(wanted);
    // The tree stops at the last folder that is there; the field keeps the
    // set's folder whole, so that leaving the page does not move the
    // storage to the folder above it.
    wanted.CheckCorrectPath();
    if (m_FolderField.m_hWnd && !(GetSelectedFolder() == wanted)) m_FolderField.ShowFolder(CString(wanted));
  }
}

KString CBSWizardPage::GetSelectedFolder() {
  if (!m_FolderTree.m_hWnd) return KString();
  const HTREEITEM selected = m_FolderTree.GetSelectedItem();
  for (const auto& [item, address] : m_Recorders)
    if (selected && item == selected) return CCDRecorderPath::MakePath(address);
  return KString(m_FolderTree.GetSelectedPath());
}

BOOL CBSWizardPage::AddNetworkFolderToTree(const KString& path) {
  if (HasControl(IDC_BSW_SOURCE_TREE)) return m_SourceTree.AddNetworkFolder(path);
  if (!m_FolderTree.m_hWnd || !m_FolderTree.AddUNCPath(path)) return FALSE;
  m_FolderTree.SelectPath(path);
  return TRUE;
}

void CBSWizardPage::OnNewFolder() {
  const KString name = InputText(IDS_NEW_FOLDER_NAME_PROMPT, _T(""), FALSE);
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
    // An online storage's address says itself whether it is reached over
    // TLS (https unless it names a plain http endpoint): a suffix would
    // only break it.
    if (COnlineStorageAddress::GetKind(text) != COnlineStorageAddress::KIND_NONE)
      m_nSSLControl = m_nSSLBoth = 0;
    else if (m_nSSLBoth)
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
    ShowMessage(IDS_SSL_LIBRARY_MISSING, MB_ICONINFORMATION);
    m_nSSLControl = m_nSSLBoth = 0;
  }
  UpdateData(FALSE);
}

// ---- The tape page ----

void CBSWizardPage::AddTapeDevice(const CTapeDeviceInfo& device) {
  if (device.m_strServer.IsEmpty()) {
    // A unit of this computer shows its model and the tape in it; the
    // set's own unit stays on offer while it is not there, so that the set
    // does not lose it.
    for (const auto& known : m_LocalTapeUnits)
      if (known->IsSameDevice(device)) return;
    m_LocalTapeUnits.push_back(std::make_unique<CTapeDeviceInfo>());
    m_LocalTapeUnits.back()->m_strUnitName = device.m_strUnitName;
    const int index = m_TapeList.AddString(DescribeTapeUnit(device.m_strUnitName, TRUE));
    m_TapeList.SetItemData(index, reinterpret_cast<DWORD_PTR>(m_LocalTapeUnits.back().get()));
    return;
  }
  CTapeDeviceInfo* record = nullptr;
  for (CTapeDeviceInfo* known = g_TapeDevices->GetFirst(); known; known = g_TapeDevices->GetNext()) {
    if (known->IsSameDevice(device)) {
      *known = device;
      record = known;
    }
  }
  if (!record) record = g_TapeDevices->InsertAfter(new CTapeDeviceInfo(device));
  for (int i = 0; i < m_TapeList.GetCount(); ++i) {
    const auto* shown = reinterpret_cast<const CTapeDeviceInfo*>(m_TapeList.GetItemData(i));
    if (shown && shown->IsSameDevice(device)) return;
  }
  const CString text = g_pLangManager ? CString(g_pLangManager->GetMessage(
                                            IDS_LIST_PAIR, static_cast<const TCHAR*>(device.m_strUnitName),
                                            static_cast<const TCHAR*>(device.m_strServer)))
                                      : CString(device.m_strUnitName);
  const int index = m_TapeList.AddString(text);
  m_TapeList.SetItemData(index, reinterpret_cast<DWORD_PTR>(record));
}

void CBSWizardPage::OnRemoteTapeUnit() {
  if (!m_TapeList.m_hWnd) return;
  CTapeDeviceInfo device;
  if (!RunMapTapeUnitWizard(device, this)) return;
  AddTapeDevice(device);
  // The unit just reached is the one the user means.
  for (int i = 0; i < m_TapeList.GetCount(); ++i) {
    const auto* shown = reinterpret_cast<const CTapeDeviceInfo*>(m_TapeList.GetItemData(i));
    if (shown && shown->IsSameDevice(device)) m_TapeList.SetCurSel(i);
  }
}

void CBSWizardPage::ExchangeTape(CDataExchange* dx) {
  CTapeDeviceInfo& device = m_pSet->m_TapeDevice;
  if (dx->m_bSaveAndValidate) {
    const int selected = m_TapeList.GetCurSel();
    const auto* record = selected < 0 ? nullptr : reinterpret_cast<const CTapeDeviceInfo*>(m_TapeList.GetItemData(selected));
    if (!record) {
      device.m_strUnitName.Empty();
    } else if (!record->m_strServer.IsEmpty()) {
      device = *record;
    } else {
      // A unit of this computer: its name alone, the set's own flags kept.
      device.m_strUnitName = record->m_strUnitName;
      device.m_strServer.Empty();
      device.m_strPassword.Empty();
    }
  } else {
    int selected = -1;
    for (int i = 0; i < m_TapeList.GetCount() && selected < 0; ++i) {
      const auto* record = reinterpret_cast<const CTapeDeviceInfo*>(m_TapeList.GetItemData(i));
      if (record && record->IsSameDevice(device)) selected = i;
    }
    m_TapeList.SetCurSel(selected);
  }
  DDX_Check(dx, IDC_BSW_TAPE_OPTION, m_pSet->m_nTapeOption);
  DDX_Check(dx, IDC_BSW_TAPE_FLAG, device.m_nFlags);
}
