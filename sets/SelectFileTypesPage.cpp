/*
 * Edits which file types a backup list entry takes in: all, only the checked ones, or all except
 * those. OnSetActive fills the list from the types database, and DoDataExchange then turns the
 * entry's include and exclude lists into a mode and checks, and back. A save rebuilds both lists
 * from the controls, so the order of loading and saving matters throughout. The radio buttons lead
 * to UpdateModeControls, and a new type leads to a refill.
 */
#include "sets/SelectFileTypesPage.h"

#include "engine/base/BackupFileNames.h"
#include "engine/core/FileTypesDatabase.h"
#include "engine/core/FileTypesUtil.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/ui/MessageMap.h"
#include "resources/runs.h"
#include "sets/ListsPage.h"
#include "util/CaseTables.h"

namespace {

// The all-files type as filters name it: its title in the database, or its
// mask list when the database has no such type.
KString AllFilesName(CFileTypesDatabase& types) {
  const CFileTypeInfo* all = types.FindByExtensions(CFileTypesDatabase::AllFilesType);
  return all ? all->GetTitle() : KString(CFileTypesDatabase::AllFilesType);
}

// An entry may hold either the mask list or the title, because AllFilesName falls back to the mask
// when the database lacks the type. Only the title is compared without regard to case.
bool IsAllFilesName(const KString& name, const KString& allTitle) {
  return name == CFileTypesDatabase::AllFilesType || CompareStringsNoCase(name, allTitle) == 0;
}

}  // namespace

CSelectFileTypesPage::CSelectFileTypesPage(CBackupListItemInfo* entry)
    : CPropertyPage(IDD_SELECT_FILE_TYPES), m_pEntry(entry) {}

void CSelectFileTypesPage::FillTypeList() {
  CFileTypesDatabase types(CBackupFileNames::GetFileTypesDB());
  m_List.ResetContent();
  m_Titles.RemoveAll();
  for (int i = 0; i < types.GetSize(); ++i) {
    const CFileTypeInfo* type = types.GetType(i);
    // The all-files type is a mode of its own here, so it gets no row. It is skipped for the list
    // and m_Titles alike, because row n has to match title n.
    if (CFileTypesUtil::IsSameExtsList(type->GetExtensions(), CFileTypesDatabase::AllFilesType)) continue;
    m_Titles.Add(type->GetTitle());
    m_List.AddString(type->GetTitle());
  }
  // Set before the load below, as DoDataExchange leaves the types alone until then.
  m_bFilled = 1;
  // The refilled rows are unchecked, and UpdateModeControls begins with a save. Loading first
  // restores the checks from the entry; in the other order that save would write the empty rows
  // into it.
  UpdateData(FALSE);
  UpdateModeControls();
}

void CSelectFileTypesPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  if (!m_List.m_hWnd) DDX_Control(dx, IDC_FTYPES_LIST, m_List);
  DDX_Check(dx, IDC_FTYPES_RECURSIVE, m_pEntry->m_bRecursive);
  // Before the first fill only the subfolder choice is exchanged; a save with no rows would wipe
  // the entry's type lists.
  if (!m_bFilled) return;
  CFileTypesDatabase types(CBackupFileNames::GetFileTypesDB());
  const KString allTitle = AllFilesName(types);
  if (!dx->m_bSaveAndValidate) {
    m_nMode = MODE_ALL;
    const KStringArray* checked = nullptr;
    bool includesAll = false;
    for (int i = 0; i < m_pEntry->m_IncludeTypes.GetSize(); ++i)
      if (IsAllFilesName(m_pEntry->m_IncludeTypes[i], allTitle)) includesAll = true;
    // Exclusions decide first: an entry that includes all files and excludes one type loads as the
    // except mode. An include list that names all files, with no exclusions, loads as the all
    // mode.
    if (m_pEntry->m_ExcludeTypes.GetSize() > 0) {
      m_nMode = MODE_EXCEPT;
      checked = &m_pEntry->m_ExcludeTypes;
    } else if (m_pEntry->m_IncludeTypes.GetSize() > 0 && !includesAll) {
      m_nMode = MODE_ONLY;
      checked = &m_pEntry->m_IncludeTypes;
    }
    for (int row = 0; row < m_Titles.GetSize(); ++row)
      m_List.SetCheck(row, checked && checked->Find(m_Titles[row], 0) >= 0 ? 1 : 0);
  }
  // Placed between the two halves because loading has to work out the mode before it is shown, and
  // saving has to read it before the lists are built.
  DDX_Radio(dx, IDC_FTYPES_ALL, m_nMode);
  if (dx->m_bSaveAndValidate) {
    m_pEntry->m_IncludeTypes.RemoveAll();
    m_pEntry->m_ExcludeTypes.RemoveAll();
    // With type A checked, the all mode stores include {all files}; the only mode include {A}; the
    // except mode include {all files} and exclude {A}. The except mode with nothing checked stores
    // the same as the all mode and loads as such.
    if (m_nMode != MODE_ONLY) m_pEntry->m_IncludeTypes.Add(allTitle);
    if (m_nMode != MODE_ALL) {
      KStringArray& target = m_nMode == MODE_ONLY ? m_pEntry->m_IncludeTypes : m_pEntry->m_ExcludeTypes;
      for (int row = 0; row < m_Titles.GetSize(); ++row)
        if (m_List.GetCheck(row)) target.Add(m_Titles[row]);
    }
  }
}

BOOL CSelectFileTypesPage::OnSetActive() {
  FillTypeList();
  const int radios[3] = {IDC_FTYPES_ALL, IDC_FTYPES_ONLY, IDC_FTYPES_EXCEPT};
  const int kinds[3] = {3273, 3274, 3275};
  for (int i = 0; i < 3; ++i) {
    KString kind = GetLangText(kinds[i]);
    kind.MakeLower();
    if (g_pLangManager) SetDlgItemText(radios[i], g_pLangManager->GetMessage(IDS_SAVE_FILE_TYPE, static_cast<const TCHAR*>(kind)));
  }
  SetDlgItemText(IDC_FTYPES_RECURSIVE, GetLangText(IDS_TREE_INCLUDE_SUBFOLDERS));
  if (g_pLangManager)
    if (CLangIdentInfo* key = g_pLangManager->FindKeyInNamedBlock(_T("ListsPage"), _T("1652")))
      SetDlgItemText(IDC_FTYPES_NEW, key->m_strValue);
  if (CPropertySheet* sheet = GetSheet(); sheet && sheet->IsWizard()) sheet->SetWizardButtons(PSWIZB_FINISH);
  return CPropertyPage::OnSetActive();
}

void CSelectFileTypesPage::UpdateModeControls() {
  // Saves first, so that m_nMode holds the button just clicked. The list is then only disabled in
  // the all mode and keeps its checks for a change back.
  UpdateData(TRUE);
  const int note = m_nMode == MODE_ONLY ? 3276 : m_nMode == MODE_EXCEPT ? 3277 : 0;
  SetDlgItemText(IDC_FTYPES_NOTE, note ? GetLangText(note) : KString());
  const BOOL choose = m_nMode != MODE_ALL;
  m_List.EnableWindow(choose);
  if (CWnd* button = GetDlgItem(IDC_FTYPES_NEW)) button->EnableWindow(choose);
}

void CSelectFileTypesPage::OnNewType() {
  // Puts the present checks into the entry, from which FillTypeList restores them after emptying
  // the list; without this save they would be lost.
  UpdateData(TRUE);
  CListsPage lists(CBackupFileNames::GetFileTypesDB());
  CFileTypeInfo type;
  // The wizard's result is not needed, since the refill shows whatever the database holds
  // afterwards.
  lists.RunTypeWizard(1, type);
  FillTypeList();
}

BOOL CSelectFileTypesPage::OnWizardFinish() {
  UpdateData(TRUE);
  // Only the only mode with nothing checked leaves the include list empty, since the other two add
  // the all-files name. Returning FALSE keeps the wizard open.
  if (m_pEntry->m_IncludeTypes.GetSize() == 0) {
    ShowMessage(IDS_CHOOSE_FILE_TYPE, MB_ICONINFORMATION);
    return FALSE;
  }
  return CPropertyPage::OnWizardFinish();
}

const MessageMap* CSelectFileTypesPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CSelectFileTypesPage>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_FTYPES_NEW, &CSelectFileTypesPage::OnNewType)
                                    .Command(IDC_FTYPES_ALL, &CSelectFileTypesPage::UpdateModeControls)
                                    .Command(IDC_FTYPES_ONLY, &CSelectFileTypesPage::UpdateModeControls)
                                    .Command(IDC_FTYPES_EXCEPT, &CSelectFileTypesPage::UpdateModeControls);
  return &map;
}
