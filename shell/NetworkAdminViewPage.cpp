#include "shell/NetworkAdminViewPage.h"

#include "engine/core/DirInfoDatabase.h"
#include "gui/Globals.h"
#include "gui/MessageBoxes.h"
#include "util/DriveArray.h"
#include "sets/BSRegularWizardFactory.h"
#include "sets/SetOperations.h"

CNetworkAdminViewPage::CNetworkAdminViewPage(int mode, CBSDataBaseInfo* templateInfo, CNetworkAdminDatabase* database,
                                             BOOL last)
    : CPropertyPage(IDD), m_nMode(mode), m_pTemplate(templateInfo), m_pDatabase(database), m_bLast(last) {}

const MessageMap* CNetworkAdminViewPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CNetworkAdminViewPage>(CPropertyPage::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_NAV_ADD, &CNetworkAdminViewPage::OnAddSet)
                                    .Control(BN_CLICKED, IDC_NAV_EDIT, &CNetworkAdminViewPage::OnEditSet)
                                    .Control(BN_CLICKED, IDC_NAV_DELETE, &CNetworkAdminViewPage::OnDeleteSet)
                                    .Control(LBN_DBLCLK, IDC_NAV_SETS, &CNetworkAdminViewPage::OnEditSet);
  return &map;
}

void CNetworkAdminViewPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_NAV_SETS, m_Sets);
  DDX_Control(dx, IDC_NAV_TREE, m_Tree);
}

BOOL CNetworkAdminViewPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_pDisks = std::make_unique<CNAAssociatedDisksDatabase>(m_pTemplate->GetPath());
  const BOOL sets = m_nMode == MODE_SETS;
  for (int id : {IDC_NAV_SETS, IDC_NAV_ADD, IDC_NAV_EDIT, IDC_NAV_DELETE})
    if (CWnd* control = GetDlgItem(id)) control->ShowWindow(sets ? SW_SHOW : SW_HIDE);
  m_Tree.ShowWindow(m_nMode == MODE_ACCESS ? SW_SHOW : SW_HIDE);
  if (m_nMode == MODE_DISKS) {
    // The slots take the place the tree has on the other pages.
    CRect place;
    m_Tree.GetWindowRect(&place);
    ScreenToClient(&place);
    m_Disks.Create(WS_CHILD | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, place, this, IDC_NAV_FRAME);
    m_Disks.SetDatabase(m_pDisks.get());
  } else if (sets) {
    ReloadSets();
  } else {
    m_Tree.Fill(m_pDatabase);
    m_Tree.SetTemplateName(m_pTemplate->GetTitle());
  }
  return TRUE;
}

BOOL CNetworkAdminViewPage::ValidateDisks() {
  g_DriveArray.Release();
  // Another page of the wizard may have changed the slots since.
  if (m_pDisks) m_pDisks->Load();
  for (int i = 0; m_pDisks && i < m_pDisks->GetSize(); ++i) {
    const KString mountPoint = m_pDisks->GetText(i);
    if (!mountPoint.IsEmpty()) g_DriveArray.Add(mountPoint, mountPoint, 0);
  }
  if (g_DriveArray.GetSize() == 0) {
    ShowInfoMessage(IDS_NO_DISKS, 0);
    return FALSE;
  }
  return TRUE;
}

BOOL CNetworkAdminViewPage::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet())
    sheet->SetWizardButtons(m_bLast ? PSWIZB_BACK | PSWIZB_FINISH : m_nMode == MODE_DISKS ? PSWIZB_NEXT : PSWIZB_BACK | PSWIZB_NEXT);
  return CPropertyPage::OnSetActive();
}

void CNetworkAdminViewPage::ReloadSets() {
  m_Sets.ResetContent();
  CDirInfoDatabase database(1);
  while (CDirInfo* set = database.GetNext()) {
    m_Sets.AddString(set->GetDisplayDescription());
    CDirInfoDatabase::Delete(set);
  }
}

void CNetworkAdminViewPage::RunSetWizard(CDirInfo* set, int asNew) {
  if (!ValidateDisks()) return;
  CBSRegularWizardFactory wizard(set, asNew, nullptr);
  if (wizard.Run(1, 1) != -1) ReloadSets();
}

void CNetworkAdminViewPage::OnAddSet() { RunSetWizard(nullptr, 1); }

void CNetworkAdminViewPage::OnEditSet() {
  const int chosen = m_Sets.GetCurSel();
  if (chosen < 0) return;
  CDirInfoDatabase database(1);
  CDirInfo* set = nullptr;
  for (int i = 0; i <= chosen; ++i) {
    CDirInfoDatabase::Delete(set);
    set = database.GetNext();
  }
  if (set) RunSetWizard(set, 0);
  CDirInfoDatabase::Delete(set);
}

void CNetworkAdminViewPage::OnDeleteSet() {
  const int chosen = m_Sets.GetCurSel();
  if (chosen < 0) return;
  CDirInfoDatabase database(1);
  CDirInfo* set = nullptr;
  for (int i = 0; i <= chosen; ++i) {
    CDirInfoDatabase::Delete(set);
    set = database.GetNext();
  }
  if (set && DeleteBackupSet(set)) ReloadSets();
  CDirInfoDatabase::Delete(set);
}

LRESULT CNetworkAdminViewPage::OnWizardNext() {
  if (m_nMode == MODE_DISKS) {
    if (!ValidateDisks()) return -1;
  } else if (m_nMode == MODE_SETS) {
    if (CDirInfoDatabase(1).GetSize() == 0) {
      ShowInfoMessage(IDS_NO_SETS, 0);
      return -1;
    }
  } else if (!m_Tree.SaveTemplateAccess()) {
    return -1;
  }
  return CPropertyPage::OnWizardNext();
}

BOOL CNetworkAdminViewPage::OnWizardFinish() {
  if (OnWizardNext() == -1) return FALSE;
  return CPropertyPage::OnWizardFinish();
}
