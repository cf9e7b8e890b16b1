/*
 * Shows the types of a file-types database and lets the user add, change and delete them. No
 * database object is kept: each operation opens one from the stored path, and the list is filled
 * again after a change. A row's two cells are the only link back to its type, so editing and
 * deleting rebuild the type from them. The wizard pages work on that rebuilt object, which reaches
 * the database only when the wizard is finished.
 */
#include "sets/ListsPage.h"

#include "engine/core/FileTypesDatabase.h"
#include "engine/core/FileTypesUtil.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/PageTitles.h"
#include "platform/ui/MessageMap.h"
#include "sets/ListsWizardPage1.h"
#include "sets/ListsWizardPage2.h"
#include "util/PathUtil.h"


CListsPage::CListsPage(const TCHAR* databasePath) : CPropertyPage(IDD_LISTS_PAGE), m_strDatabasePath(databasePath) {}

BOOL CListsPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_List.SubclassDlgItem(IDC_LISTS_TYPES, this);
  if (g_pLangManager) {
    if (GetDlgItem(IDC_LISTS_GROUP)) SetDlgItemText(IDC_LISTS_GROUP, g_pLangManager->GetMessage(IDS_FILE_TYPES_PAGE_TITLE));
    if (GetDlgItem(IDC_LISTS_NOTE)) SetDlgItemText(IDC_LISTS_NOTE, g_pLangManager->GetMessage(IDS_FILE_TYPES_PAGE_HINT));
  }
  if (CWnd* picture = GetDlgItem(IDC_LISTS_PICTURE)) {
    HICON icon = static_cast<HICON>(LoadImageW(nullptr, _T("IDI_FILE_TYPES"), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    if (icon) picture->SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(icon));
  }
  m_Images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 5);
  HICON row = static_cast<HICON>(LoadImageW(nullptr, _T("IDI_FILE_TYPE"), IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
  m_Images.Add(row);
  // The image list holds its own copy of the icon, so this handle can be released at once.
  if (row) DestroyIcon(row);
  m_List.SetImageList(&m_Images, LVSIL_SMALL);
  // Column texts are "<width>:<heading>", from 1510 on while they have that
  // shape.
  for (int number = 1510, column = 0; g_pLangManager; ++number, ++column) {
    KStringArray parts;
    if (g_pLangManager->GetMessage(number).DivideOnParts(parts, ':') != 2) break;
    int width = 0;
    // Reads the leading digits as a decimal number: "120" goes through 1 and 12 to 120. Any other
    // character ends the number, and a text without leading digits gives width 0.
    for (int i = 0; i < parts[0].GetLength() && parts[0][i] >= '0' && parts[0][i] <= '9'; ++i)
      width = width * 10 + (parts[0][i] - '0');
    m_List.InsertColumn(column, parts[1], LVCFMT_LEFT, width);
  }
  FillTypeList();
  return TRUE;
}

BOOL CListsPage::OnSetActive() {
  // The list has no window until OnInitDialog has subclassed it.
  if (m_List.m_hWnd) FillTypeList();
  return CPropertyPage::OnSetActive();
}

void CListsPage::FillTypeList() {
  if (!m_List.m_hWnd) return;
  m_List.DeleteAllItems();
  CFileTypesDatabase database(m_strDatabasePath);
  for (int i = 0; i < database.GetSize(); ++i) {
    const CFileTypeInfo* type = database.GetType(i);
    // The type that stands for all files is not offered for editing or deleting. Skipping it means
    // that a row's number can differ from the type's index in the database, so never use one for
    // the other.
    if (CFileTypesUtil::IsSameExtsList(type->GetExtensions(), CFileTypesDatabase::AllFilesType)) continue;
    const int row = m_List.InsertItem(m_List.GetItemCount(), type->GetTitle(), 0);
    m_List.SetItemText(row, 1, CString(type->GetExtensions()));
  }
}

// Rebuilds the type from the row's text, title in column 0 and extensions in column 1; both must
// stay unabridged for editing and deleting to work. With no selection the row is negative and the
// result is FALSE.
BOOL CListsPage::GetRowType(int row, CFileTypeInfo& type) {
  if (row < 0 || row >= m_List.GetItemCount()) return FALSE;
  type.SetTitle(KString(m_List.GetItemText(row, 0)));
  type.SetExtensions(KString(m_List.GetItemText(row, 1)));
  return TRUE;
}

// The pages write into `type` while the wizard runs, so a cancelled wizard may leave it changed;
// the callers here pass a local object. With `wizard` 0 the pages appear as an ordinary property
// sheet.
INT_PTR CListsPage::RunTypeWizard(int wizard, CFileTypeInfo& type) {
  CFileTypesDatabase database(m_strDatabasePath);
  CPropertySheet sheet(u"", m_hWnd ? this : nullptr);
  // Having a database or not is what tells the two uses of this page class apart: the first asks
  // for the name, the second for the typed extension list. The database and the type are only
  // pointed to and must outlive the sheet.
  CListsWizardPage1 namePage(&type, &database, 1700);
  CListsWizardPage1 manualPage(&type, nullptr, 1800);
  CListsWizardPage2 chooserPage(&type);
  AddPageWithTitle(g_PageTitles, &sheet, &namePage, 1475);
  AddPageWithTitle(g_PageTitles, &sheet, &manualPage, 1476);
  AddPageWithTitle(g_PageTitles, &sheet, &chooserPage, 1477);
  if (wizard) sheet.SetWizardMode();
  const INT_PTR result = sheet.DoModal();
  // Done before the result is looked at, so it applies to a cancelled wizard too.
  SetCurrentDirectoryToProgram();
  if (result == ID_WIZFINISH) {
    database.SaveType(type, CFileTypesDatabase::SAVE_STORE);
    FillTypeList();
  }
  return result;
}

void CListsPage::OnNewType() {
  CFileTypeInfo type;
  RunTypeWizard(1, type);
}

void CListsPage::OnEditType() {
  CFileTypeInfo type;
  // The title is already set here, which makes the name page treat the type as an existing one.
  if (GetRowType(m_List.GetSelItem(), type)) RunTypeWizard(1, type);
}

void CListsPage::OnListDblClk(NMHDR* /*header*/, LRESULT* result) {
  *result = 0;
  OnEditType();
}

void CListsPage::OnDeleteType() {
  CFileTypeInfo type;
  if (!GetRowType(m_List.GetSelItem(), type)) return;
  if (AskQuestion(IDS_ARE_YOU_SURE, MB_YESNO) != IDYES) return;
  CFileTypesDatabase database(m_strDatabasePath);
  database.SaveType(type, CFileTypesDatabase::SAVE_REMOVE);
  FillTypeList();
}

const MessageMap* CListsPage::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CListsPage>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_LISTS_NEW, &CListsPage::OnNewType)
                                    .Command(IDC_LISTS_DELETE, &CListsPage::OnDeleteType)
                                    .Command(IDC_LISTS_EDIT, &CListsPage::OnEditType)
                                    .Notify(NM_DBLCLK, IDC_LISTS_TYPES, &CListsPage::OnListDblClk);
  return &map;
}
