/*
 * Lists the backup sets of the database and copies the chosen one into the set object the wizard
 * handed in. OnSetActive fills the list, OnWizardNext copies the selected row's set into m_pSet,
 * and that copy is what remains once OnKillActive has freed the listed objects. The rows hold
 * plain pointers to the objects in m_Sets, so ReleaseSets drops both together.
 */
#include "sets/ShortcutWizardPage1.h"

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/MessageMap.h"
#include "sets/SetPageHelpers.h"
#include "sets/SetShortcuts.h"

CShortcutWizardPage1::CShortcutWizardPage1(CDirInfo* set) : CPropertyPage(IDD_SHORTCUT_WIZARD_PAGE1), m_pSet(set) {}

CShortcutWizardPage1::~CShortcutWizardPage1() {
  ReleaseSets();
  if (m_hPicture) DestroyIcon(m_hPicture);
}

BOOL CShortcutWizardPage1::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_List.SubclassDlgItem(IDC_SHORTCUT_SETS, this);
  m_hPicture = ShowPagePicture(this, IDC_SHORTCUT_PICTURE, _T("IDI_SHORTCUT"));
  return TRUE;
}

void CShortcutWizardPage1::ReleaseSets() {
  // The rows go before the objects, so that no row points to a freed set. The destructor may come
  // here when the list has no window, hence the handle test.
  if (m_List.GetSafeHwnd()) m_List.DeleteAllItems();
  for (CDirInfo*& set : m_Sets) CDirInfoDatabase::Delete(set);
  m_Sets.clear();
}

void CShortcutWizardPage1::FillList() {
  ReleaseSets();
  // Deleting fails once no column is left, which ends the loop. Without it each return to the page
  // would add two more columns.
  while (m_List.DeleteColumn(0)) {
  }
  m_List.InsertColumn(0, GetLangText(IDS_BACKUP_SET_TITLE), LVCFMT_LEFT, 285);
  // The identity is kept beside the description, out of sight.
  m_List.InsertColumn(1, _T(""), LVCFMT_LEFT, 0);
  CDirInfoDatabase database(0);
  while (CDirInfo* set = database.GetNext()) {
    m_Sets.push_back(set);
    const int row = m_List.InsertItem(m_List.GetItemCount(), set->GetDisplayDescription());
    m_List.SetItemText(row, 1, CString(static_cast<const TCHAR*>(GetSetShortcutIdentity(set))));
    m_List.SetItemData(row, reinterpret_cast<DWORD_PTR>(set));
  }
}

BOOL CShortcutWizardPage1::OnSetActive() {
  CPropertySheet* sheet = GetSheet();
  // The page may stand first or later in a sheet; Back is offered only when a page comes before
  // it.
  const BOOL first = !sheet || sheet->GetPageIndex(this) == 0;
  if (first) SetDlgItemText(IDC_SHORTCUT_SETS_NOTE, GetLangText(IDS_SHORTCUT_CHOOSE_SET_HINT));
  if (sheet && sheet->IsWizard()) sheet->SetWizardButtons(first ? PSWIZB_NEXT : PSWIZB_BACK | PSWIZB_NEXT);
  FillList();
  return CPropertyPage::OnSetActive();
}

BOOL CShortcutWizardPage1::OnKillActive() {
  ReleaseSets();
  return TRUE;
}

LRESULT CShortcutWizardPage1::OnWizardNext() {
  const int row = m_List.GetSelItem();
  // Without a selected row the pointer stays null, and -1 below keeps the wizard on this page.
  CDirInfo* chosen = row >= 0 ? reinterpret_cast<CDirInfo*>(m_List.GetItemData(row)) : nullptr;
  if (!chosen) {
    ShowInfoMessage(IDS_SHORTCUT_NO_SET, MB_OK);
    return -1;
  }
  m_pSet->Copy(chosen);
  return CPropertyPage::OnWizardNext();
}

void CShortcutWizardPage1::OnListDblClk(NMHDR* /*header*/, LRESULT* result) {
  *result = 0;
  // Pressing Next sends the double click through the same check in OnWizardNext.
  if (CPropertySheet* sheet = GetSheet()) sheet->PressButton(PSBTN_NEXT);
}

const MessageMap* CShortcutWizardPage1::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CShortcutWizardPage1>(CPropertyPage::GetMessageMap())
                                    .Notify(NM_DBLCLK, IDC_SHORTCUT_SETS, &CShortcutWizardPage1::OnListDblClk);
  return &map;
}
