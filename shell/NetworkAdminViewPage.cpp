/*
 * Serves one step of a template wizard, with the mode given at construction choosing which of
 * three views fills the same frame. Opening the page loads the template's volume slots whatever
 * the mode, since the sets view needs them too. Menu commands for adding, editing and importing
 * all pass through one routine, which first rebuilds the global drive array from those slots, then
 * runs the set wizard and refreshes the tree. Leaving the page forward, by Next or Finish, runs
 * the check or save that belongs to its mode, and a failure keeps the user there.
 */
#include "shell/NetworkAdminViewPage.h"

#include "engine/core/DirInfoDatabase.h"
#include "gui/Globals.h"
#include "gui/MessageBoxes.h"
#include "util/DriveArray.h"
#include "sets/BSRegularWizardFactory.h"
#include "sets/SetOperations.h"

// The template and database pointers are only stored, never freed here, so both must outlive the
// page.
CNetworkAdminViewPage::CNetworkAdminViewPage(int mode, CBSDataBaseInfo* templateInfo, CNetworkAdminDatabase* database,
                                             BOOL last)
    : CPropertyPage(IDD), m_nMode(mode), m_pTemplate(templateInfo), m_pDatabase(database), m_bLast(last) {}

const MessageMap* CNetworkAdminViewPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CNetworkAdminViewPage>(CPropertyPage::GetMessageMap())
                                    .Command(ID_NEW_SET, &CNetworkAdminViewPage::OnAddSet)
                                    .Command(ID_EDIT_SET, &CNetworkAdminViewPage::OnEditSet)
                                    .Command(ID_DELETE_SET, &CNetworkAdminViewPage::OnDeleteSet)
                                    .CommandRange(ID_TEMPLATE_FIRST, ID_TEMPLATE_LAST,
                                                  &CNetworkAdminViewPage::OnImportTemplate);
  return &map;
}

void CNetworkAdminViewPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_NAV_TREE, m_Tree);
}

BOOL CNetworkAdminViewPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_pDisks = std::make_unique<CNAAssociatedDisksDatabase>(m_pTemplate->GetPath());
  // Every view takes the place of the frame.
  CRect place;
  if (CWnd* frame = GetDlgItem(IDC_NAV_FRAME)) {
    frame->GetWindowRect(&place);
    ScreenToClient(&place);
  }
  m_Tree.MoveWindow(place, FALSE);
  // The computers' tree comes from the dialog template and so exists in every mode, whereas the
  // other two views get a window only in their own mode. That is why the set commands test the
  // window of m_Sets first.
  m_Tree.ShowWindow(m_nMode == MODE_ACCESS ? SW_SHOW : SW_HIDE);
  if (m_nMode == MODE_SETS) {
    // Its menu's commands come to the page.
    if (m_Sets.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, place, this, IDC_NAV_SETS)) {
      m_Sets.SetNotifyWindow(this);
      ReloadSets();
    }
  } else if (m_nMode == MODE_DISKS) {
    m_Disks.Create(WS_CHILD | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS, place, this,
                   IDC_NAV_DISKS);
    m_Disks.SetDatabase(m_pDisks.get());
  } else if (m_nMode == MODE_ACCESS) {
    m_Tree.Fill(m_pDatabase);
    m_Tree.SetTemplateName(m_pTemplate->GetTitle());
  }
  return TRUE;
}

BOOL CNetworkAdminViewPage::ValidateDisks() {
  // Emptied first, so that no volume from an earlier fill remains among the slots. Empty slots are
  // skipped: "/home", "" and "/srv" give two entries.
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
  if (m_Sets.GetSafeHwnd()) m_Sets.Reload();
}

void CNetworkAdminViewPage::RunSetWizard(CDirInfo* set, int asNew) {
  if (!ValidateDisks()) return;
  CBSRegularWizardFactory wizard(set, asNew, nullptr);
  // A result of -1 leaves the tree as it is; any other result reloads it.
  if (wizard.Run(1, 1) != -1) ReloadSets();
}

void CNetworkAdminViewPage::OnAddSet() { RunSetWizard(nullptr, 1); }

void CNetworkAdminViewPage::OnEditSet() {
  const CDirInfo* chosen = m_Sets.GetSafeHwnd() ? m_Sets.GetCurrentSet() : nullptr;
  if (!chosen) return;
  // The tree's own object goes with the reload that follows the wizard.
  CDirInfo set;
  set.Copy(chosen);
  RunSetWizard(&set, 0);
}

void CNetworkAdminViewPage::OnDeleteSet() {
  CDirInfo* set = m_Sets.GetSafeHwnd() ? m_Sets.GetCurrentSet() : nullptr;
  if (set && DeleteBackupSet(set)) ReloadSets();
}

void CNetworkAdminViewPage::OnImportTemplate(UINT command) {
  if (!m_Sets.GetSafeHwnd()) return;
  CDirInfo set;
  // The imported set is a local copy that is run as new (1), while an edit passes 0.
  if (m_Sets.ImportTemplate(command, set)) RunSetWizard(&set, 1);
}

LRESULT CNetworkAdminViewPage::OnWizardNext() {
  if (m_nMode == MODE_DISKS) {
    if (!ValidateDisks()) return -1;
  } else if (m_nMode == MODE_SETS) {
    // The sets are counted from a database opened for this check, not from the tree's items.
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
  // Finish does not pass through Next by itself, so the last page's check or save is called here.
  if (OnWizardNext() == -1) return FALSE;
  return CPropertyPage::OnWizardFinish();
}
