/*
 * Shows the computer records of a list file and lets the user add, edit and delete them. AddRow
 * stores a heap copy of each record in m_Computers and keeps its pointer as the row's item data,
 * and editing, deleting and saving reach the record through that pointer. Adding and editing both
 * pass through EditRecord, which changes a record only after the entry dialog is accepted. OnOK
 * builds a new database from the rows in their list order and saves it.
 */
#include "storage/AgentlessSettingsDlg.h"

#include <set>

#include "engine/agentclient/AgentlessDatabase.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "storage/AgentlessComputerInfoDlg.h"
#include "util/CaseTables.h"
#include "util/FileUtil.h"

namespace {

// The one value all texts share (letter case aside; an empty text counts
// as a value), or empty when they differ.
KString SharedValue(const std::vector<KString>& values) {
  // An empty vector has no front(), so this case must be handled before the comparison.
  if (values.empty()) return KString();
  for (const KString& value : values)
    if (CompareStringsNoCase(value, values.front()) != 0) return KString();
  // The first row's spelling is returned: "a.pem" and "A.PEM" give "a.pem", while "a.pem" and an
  // empty text give an empty result.
  return values.front();
}

}  // namespace

CAgentlessSettingsDlg::CAgentlessSettingsDlg(const TCHAR* path, CWnd* parent)
    : CDialog(IDD, parent), m_strPath(path ? path : _T("")) {}

CAgentlessSettingsDlg::~CAgentlessSettingsDlg() = default;

const MessageMap* CAgentlessSettingsDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CAgentlessSettingsDlg>(CDialog::GetMessageMap())
                                    .Command(IDC_AGENTLESS_ADD, &CAgentlessSettingsDlg::OnAdd)
                                    .Command(IDC_AGENTLESS_EDIT, &CAgentlessSettingsDlg::OnEdit)
                                    .Command(IDC_AGENTLESS_DELETE, &CAgentlessSettingsDlg::OnDelete)
                                    .Notify(NM_DBLCLK, IDC_AGENTLESS_LIST, &CAgentlessSettingsDlg::OnListDblClk);
  return &map;
}

void CAgentlessSettingsDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_AGENTLESS_LIST, m_List);
}

BOOL CAgentlessSettingsDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  // Without a file the dialog starts with an empty list.
  if (IsFileExist(m_strPath)) {
    CAgentlessDatabase database;
    database.Read(m_strPath, m_strKey);
    // AddRow copies each record, which is needed because the database ends with this block while
    // the rows live on.
    for (auto* record = database.GetFirst(); record; record = database.GetNext()) AddRow(*record);
  }
  return TRUE;
}

void CAgentlessSettingsDlg::AddRow(const CAgentlessFileSystem::CComputerData& record) {
  // The columns are created along with the first row: a width below 1 for column 0 is taken to
  // mean that they do not exist yet.
  if (m_List.GetColumnWidth(0) < 1) {
    m_List.InsertColumn(0, GetLangColumnHeading(IDS_SERVER_COLUMN), LVCFMT_LEFT, 300);
    m_List.InsertColumn(1, GetLangColumnHeading(IDS_USER_NAME_LABEL), LVCFMT_LEFT, 300);
  }
  const int row = m_List.InsertItem(m_List.GetItemCount(), _T(""));
  m_List.SetItemText(row, 0, CString(static_cast<const TCHAR*>(record.m_strComputerName)));
  m_List.SetItemText(row, 1, CString(static_cast<const TCHAR*>(record.m_strUserName)));
  // The row must point to the copy held by m_Computers and not to the argument, which in OnAdd is
  // a local variable.
  auto* copy = m_Computers.InsertAfter(new CAgentlessFileSystem::CComputerData(record));
  m_List.SetItemData(row, reinterpret_cast<DWORD_PTR>(copy));
}

CAgentlessFileSystem::CComputerData CAgentlessSettingsDlg::MakeNewRecord() {
  CAgentlessFileSystem::CComputerData record;
  if (g_pOEMInfo) record.m_strServiceName = g_pOEMInfo->AGENTLESS_SERVICE_NAME;
  record.m_bTLS = 1;
  record.m_nPort = 4355;
  record.m_nTimeout = 300;
  // One entry per row is collected, so a single row with a different or empty file leaves that
  // field of the new record empty. With no rows both fields are empty.
  std::vector<KString> first, second;
  for (int row = 0; row < m_List.GetItemCount(); ++row) {
    const auto* other = reinterpret_cast<const CAgentlessFileSystem::CComputerData*>(m_List.GetItemData(row));
    first.push_back(other->m_strFirstPEMFile);
    second.push_back(other->m_strSecondPEMFile);
  }
  record.m_strFirstPEMFile = SharedValue(first);
  record.m_strSecondPEMFile = SharedValue(second);
  // A confirmed fingerprint names one agent's certificate: never shared, each
  // new computer is confirmed on its own.
  return record;
}

BOOL CAgentlessSettingsDlg::EditRecord(CAgentlessFileSystem::CComputerData& record) {
  CAgentlessComputerInfoDlg dialog(record, this);
  // Becomes TRUE when at least one row has a sealed password without its clear text; CanSeal takes
  // this into account when it decides whether a new password can be kept.
  BOOL holdsSealed = FALSE;
  for (int row = 0; row < m_List.GetItemCount(); ++row) {
    const auto* other = reinterpret_cast<const CAgentlessFileSystem::CComputerData*>(m_List.GetItemData(row));
    holdsSealed = holdsSealed || (other->m_strPassword.IsEmpty() && !other->m_strSealedPassword.IsEmpty());
  }
  dialog.m_bCanKeepPassword = CAgentlessDatabase::CanSeal(m_strPath, m_strKey, holdsSealed);
  if (dialog.DoModal() != IDOK || !dialog.m_Record.IsValid()) return FALSE;
  // This is the only assignment to the caller's record, so Cancel leaves it untouched.
  record = dialog.m_Record;
  return TRUE;
}

void CAgentlessSettingsDlg::OnAdd() {
  CAgentlessFileSystem::CComputerData record = MakeNewRecord();
  if (EditRecord(record)) AddRow(record);
}

void CAgentlessSettingsDlg::OnEdit() {
  const int row = m_List.GetSelItem();
  if (row < 0) return;
  auto* record = reinterpret_cast<CAgentlessFileSystem::CComputerData*>(m_List.GetItemData(row));
  // The record is edited in place and the item data stays valid, so only the two visible texts
  // need refreshing.
  if (!record || !EditRecord(*record)) return;
  m_List.SetItemText(row, 0, CString(static_cast<const TCHAR*>(record->m_strComputerName)));
  m_List.SetItemText(row, 1, CString(static_cast<const TCHAR*>(record->m_strUserName)));
}

// Acts on the selected row and ignores the notification's own data; without a selection OnEdit
// does nothing.
void CAgentlessSettingsDlg::OnListDblClk(NMHDR*, LRESULT* result) {
  OnEdit();
  if (result) *result = 0;
}

void CAgentlessSettingsDlg::OnDelete() {
  const int row = m_List.GetSelItem();
  if (row < 0) return;
  // The pointer is fetched before DeleteItem, because the item data goes away with the row. The
  // row goes before the record, so no row refers to a removed record.
  auto* record = reinterpret_cast<CAgentlessFileSystem::CComputerData*>(m_List.GetItemData(row));
  m_List.DeleteItem(row);
  m_Computers.RemoveItem(record, 1);
}

void CAgentlessSettingsDlg::OnOK() {
  CAgentlessDatabase database;
  for (int row = 0; row < m_List.GetItemCount(); ++row)
    database.Add(*reinterpret_cast<const CAgentlessFileSystem::CComputerData*>(m_List.GetItemData(row)));
  // After a failed save the dialog stays open with its rows, so the user can try again or cancel.
  if (!database.Save(m_strPath, m_strKey)) {
    ShowInfoMessage(IDS_SETTINGS_SAVE_FAILED, MB_OK);
    return;
  }
  EndDialog(IDOK);
}
