/*
 * Lets the user build a type's extension list by moving rows between an available and an included
 * list. FillExtensionLists makes the rows from the system's MIME data and the type's present
 * extensions, and stores each pattern and content type in two parallel arrays. A row carries its
 * index into those arrays as item data, and every move takes the index along, so the arrays never
 * change while rows wander. Rows move singly, by selection or by a whole group read from a data
 * file. Only finishing writes the included patterns back to the type.
 */
#include "sets/ListsWizardPage2.h"

#include "engine/base/DBParser.h"
#include "engine/core/FileTypesUtil.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageMap.h"
#include "platform/ui/Resources.h"
#include "platform/win32/MimeTypes.h"
#include "util/CaseTables.h"
#include "util/NativeText.h"

// The usual place of the shared MIME database on Linux desktops; one value serves all instances of
// the page.
std::string CListsWizardPage2::s_strMimeFolder = "/usr/share/mime";

namespace {

// The picture of a row by the first part of its content type.
const TCHAR* IconOf(const KString& contentType) {
  if (contentType == _T("image")) return _T("IDI_FILE_TYPE_IMAGE");
  if (contentType == _T("audio")) return _T("IDI_FILE_TYPE_AUDIO");
  if (contentType == _T("video")) return _T("IDI_FILE_TYPE_VIDEO");
  if (contentType == _T("text")) return _T("IDI_FILE_TYPE");
  return _T("IDI_FILE_TYPE_OTHER");
}

}  // namespace

CListsWizardPage2::CListsWizardPage2(CFileTypeInfo* type) : CPropertyPage(IDD_LISTS_WIZARD_PAGE2), m_pType(type) {}

BOOL CListsWizardPage2::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  m_Available.SubclassDlgItem(IDC_LISTSW_AVAILABLE, this);
  m_Included.SubclassDlgItem(IDC_LISTSW_INCLUDED, this);
  const KString heading = g_pLangManager ? g_pLangManager->GetMessage(IDS_FILE_TYPE_TITLE) : KString();
  m_Available.InsertColumn(0, heading, LVCFMT_LEFT, 300);
  m_Included.InsertColumn(0, heading, LVCFMT_LEFT, 300);
  FillExtensionLists();
  return TRUE;
}

// `pattern` is an index into m_Patterns and m_ContentTypes, not the text. It becomes the row's
// item data, which the moves and OnWizardFinish rely on.
void CListsWizardPage2::AppendRow(TListCtrl& list, const KString& text, int image, int pattern) {
  list.InsertItem(LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM, list.GetItemCount(), text, 0, 0, image, pattern);
}

// Arrays, rows and images are reset together, because old indexes would point at the wrong
// patterns once the arrays are filled again.
void CListsWizardPage2::FillExtensionLists() {
  BeginWaitCursor();
  m_Patterns.RemoveAll();
  m_ContentTypes.RemoveAll();
  m_Available.DeleteAllItems();
  m_Included.DeleteAllItems();
  m_Images.DeleteImageList();
  m_Images.Create(15, 15, ILC_COLOR8 | ILC_MASK, 100, 50);
  // The order here fixes the image numbers. A content type "image" gives the second name and so
  // image 1; one that IconOf does not list gives the last, image 4.
  const TCHAR* const icons[] = {_T("IDI_FILE_TYPE"), _T("IDI_FILE_TYPE_IMAGE"), _T("IDI_FILE_TYPE_AUDIO"),
                                _T("IDI_FILE_TYPE_VIDEO"), _T("IDI_FILE_TYPE_OTHER")};
  for (const TCHAR* name : icons) {
    HICON icon = static_cast<HICON>(LoadImageW(nullptr, name, IMAGE_ICON, 15, 15, LR_DEFAULTCOLOR));
    m_Images.Add(icon);
    if (icon) DestroyIcon(icon);
  }
  auto imageOf = [&icons](const TCHAR* name) {
    // The bound is the number of names in `icons` and has to change with it.
    for (int i = 0; i < 5; ++i)
      if (KString(icons[i]) == name) return i;
    return 0;
  };
  m_Available.SetImageList(&m_Images, LVSIL_SMALL);
  m_Included.SetImageList(&m_Images, LVSIL_SMALL);

  // Starts with all patterns of the type; each one the system knows is taken out below. For
  // "*.jpg;*.xyz" on a system that knows only the first, *.jpg is included with its description
  // and *.xyz is left for the last loop.
  KStringArray current;
  CFileTypesUtil::GetExtsList(current, m_pType->GetExtensions());
  for (const MimeExtension& known : ListMimeExtensions(s_strMimeFolder)) {
    const KString description = FromNativeText(known.description);
    // An extension without a description is not offered. If the type already has it, it stays in
    // `current` and is included by its pattern.
    if (description.IsEmpty()) continue;
    const KString pattern = KString(_T("*")) + FromNativeText(known.extension);
    const KString mime = FromNativeText(known.mimeType);
    const int slash = mime.Find('/');
    // The part before the slash: "image/png" has it at 5 and gives "image".
    const KString contentType = slash >= 0 ? mime.Left(slash) : KString();
    const int index = m_Patterns.Add(pattern);
    m_ContentTypes.Add(contentType);
    // Case is ignored, so a type's *.JPG matches the system's *.jpg, and the system's spelling is
    // what finishing writes.
    const int at = current.FindNoCase(pattern, 0);
    if (at >= 0) current.RemoveAt(at);
    AppendRow(at >= 0 ? m_Included : m_Available, description + _T(" (") + pattern + _T(")"), imageOf(IconOf(contentType)),
              index);
  }
  // Extensions of the type that the system does not know stay included,
  // shown by their pattern.
  for (int i = 0; i < current.GetSize(); ++i) {
    const int index = m_Patterns.Add(current[i]);
    // The empty entry keeps both arrays the same length, so one index serves for both.
    m_ContentTypes.Add(_T(""));
    AppendRow(m_Included, current[i], 0, index);
  }
  EndWaitCursor();
}

BOOL CListsWizardPage2::OnSetActive() {
  if (CPropertySheet* sheet = GetSheet(); sheet && sheet->IsWizard()) sheet->SetWizardButtons(PSWIZB_BACK | PSWIZB_FINISH);
  return CPropertyPage::OnSetActive();
}

// The page before this one is the manual page, so Back names a template instead of stepping back
// by one.
LRESULT CListsWizardPage2::OnWizardBack() { return IDD_LISTS_WIZARD_PAGE1; }

void CListsWizardPage2::MoveSelected(TListCtrl& source, TListCtrl& target) {
  std::vector<int> rows;
  source.GetSelItems(rows);
  // Rows are handled from the highest down, so that a deletion doesn't shift those still to come:
  // with rows 1 and 3, deleting 3 first leaves 1 in place. The moved rows therefore arrive in
  // reverse order.
  std::sort(rows.begin(), rows.end());
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    AppendRow(target, KString(source.GetItemText(*row, 0)), source.GetItemImage(*row),
              static_cast<int>(source.GetItemData(*row)));
    source.DeleteItem(*row);
  }
}

// Reads the groups as key and value pairs; lines without exactly two fields are passed over. An
// empty value means the key itself, so a key "audio" alone selects the content type "audio". FALSE
// when the file can't be parsed.
BOOL CListsWizardPage2::ReadGroups(KStringArray& keys, KStringArray& values) {
  keys.RemoveAll();
  values.RemoveAll();
  const KString path = KString(ui::ResourceFolder().c_str()) + _T("/ftgroups.dat");
  CDBParser parser(path);
  if (!parser.Parse(CDBParser::PARSE_FIELDS)) return FALSE;
  while (parser.GetNextLine() == 1) {
    if (parser.GetFieldCount() != 2) continue;
    keys.Add(parser.GetField(0));
    values.Add(parser.GetField(1).IsEmpty() ? parser.GetField(0) : parser.GetField(1));
  }
  return TRUE;
}

// A value that begins with '*' is a list of patterns, otherwise it is a content type such as
// "image". Rows are walked from the bottom because members are deleted on the way.
void CListsWizardPage2::MoveGroupRows(TListCtrl& source, TListCtrl& target, const KString& value) {
  BeginWaitCursor();
  KStringArray patterns;
  const bool extensions = !value.IsEmpty() && value[0] == '*';
  if (extensions) CFileTypesUtil::GetExtsList(patterns, value);
  for (int row = source.GetItemCount() - 1; row >= 0; --row) {
    const int index = static_cast<int>(source.GetItemData(row));
    if (index < 0 || index >= m_Patterns.GetSize()) continue;
    const bool member = extensions ? patterns.Find(m_Patterns[index], 0) >= 0 : m_ContentTypes[index] == value;
    if (!member) continue;
    AppendRow(target, KString(source.GetItemText(row, 0)), source.GetItemImage(row), index);
    source.DeleteItem(row);
  }
  EndWaitCursor();
}

void CListsWizardPage2::MoveGroup(TListCtrl& source, TListCtrl& target, int button) {
  KStringArray keys, values;
  if (!ReadGroups(keys, values) || !g_pLangManager || g_pLangManager->SelectBlock(_T("FileTypesGroups")) < 0) return;
  CMenu menu;
  menu.CreatePopupMenu();
  KStringArray chosenValues;
  // The menu's wording depends on the direction: one text when rows leave the available list,
  // another when they leave the included one.
  const int format = &source == &m_Available ? 2125 : 2126;
  for (int i = 0; i < keys.GetSize(); ++i) {
    // Selected again for each title, so that GetText doesn't depend on what the GetMessage call
    // below leaves selected.
    g_pLangManager->SelectBlock(_T("FileTypesGroups"));
    const KString title = g_pLangManager->GetText(keys[i]);
    if (title.IsEmpty()) continue;
    // Numbered by the groups shown, not by `i`, because groups without a title are skipped. If the
    // second of three has none, the third gets the first ID plus 1, and chosenValues[1] is its
    // value.
    menu.AppendMenu(MF_STRING, ID_FILE_TYPE_GROUP_FIRST + chosenValues.GetSize(),
                    g_pLangManager->GetMessage(format, static_cast<const TCHAR*>(title)));
    chosenValues.Add(values[i]);
  }
  if (chosenValues.GetSize() == 0) return;
  CRect place;
  if (CWnd* control = GetDlgItem(button)) control->GetWindowRect(&place);
  const UINT chosen = menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, place.left, place.bottom, this);
  const int index = static_cast<int>(chosen) - ID_FILE_TYPE_GROUP_FIRST;
  // 0 means the menu was dismissed.
  if (chosen && index >= 0 && index < chosenValues.GetSize()) MoveGroupRows(source, target, chosenValues[index]);
}

void CListsWizardPage2::OnAvailableChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  // A change that leaves nothing selected gives -1, and the pattern shown last stays on view.
  const int row = m_Available.GetSelItem();
  const int index = row >= 0 ? static_cast<int>(m_Available.GetItemData(row)) : -1;
  if (index >= 0 && index < m_Patterns.GetSize()) SetDlgItemText(IDC_LISTSW_AVAILABLE_PATTERN, m_Patterns[index]);
}

void CListsWizardPage2::OnIncludedChanged(NMHDR*, LRESULT* result) {
  *result = 0;
  const int row = m_Included.GetSelItem();
  const int index = row >= 0 ? static_cast<int>(m_Included.GetItemData(row)) : -1;
  if (index >= 0 && index < m_Patterns.GetSize()) SetDlgItemText(IDC_LISTSW_INCLUDED_PATTERN, m_Patterns[index]);
}

BOOL CListsWizardPage2::OnWizardFinish() {
  if (m_Included.GetItemCount() == 0) {
    ShowInfoMessage(IDS_FILE_TYPE_NO_EXTENSION, 0);
    // FALSE keeps the wizard open until at least one extension is included.
    return FALSE;
  }
  KString list;
  for (int row = 0; row < m_Included.GetItemCount(); ++row) {
    const int index = static_cast<int>(m_Included.GetItemData(row));
    if (index < 0 || index >= m_Patterns.GetSize()) continue;
    // Each pattern is followed by a semicolon, the last one too: two rows give "*.jpg;*.png;".
    list += m_Patterns[index];
    list += _T(";");
  }
  m_pType->SetExtensions(list);
  return CPropertyPage::OnWizardFinish();
}

const MessageMap* CListsWizardPage2::GetMessageMap() const {
  // The remove buttons share their IDs with Delete and Edit on the types page, but here they take
  // out the selected rows or a group. A click on a row that is already selected changes no item,
  // which is why NM_CLICK is handled along with LVN_ITEMCHANGED.
  static const MessageMap map = MessageMapBuilder<CListsWizardPage2>(CPropertyPage::GetMessageMap())
                                    .Command(IDC_LISTSW_ADD, &CListsWizardPage2::OnAdd)
                                    .Command(IDC_LISTS_DELETE, &CListsWizardPage2::OnRemove)
                                    .Command(IDC_LISTSW_ADD_GROUP, &CListsWizardPage2::OnAddGroup)
                                    .Command(IDC_LISTS_EDIT, &CListsWizardPage2::OnRemoveGroup)
                                    .Notify(NM_DBLCLK, IDC_LISTSW_AVAILABLE, &CListsWizardPage2::OnAvailableDblClk)
                                    .Notify(NM_DBLCLK, IDC_LISTSW_INCLUDED, &CListsWizardPage2::OnIncludedDblClk)
                                    .Notify(NM_CLICK, IDC_LISTSW_AVAILABLE, &CListsWizardPage2::OnAvailableChanged)
                                    .Notify(LVN_ITEMCHANGED, IDC_LISTSW_AVAILABLE, &CListsWizardPage2::OnAvailableChanged)
                                    .Notify(NM_CLICK, IDC_LISTSW_INCLUDED, &CListsWizardPage2::OnIncludedChanged)
                                    .Notify(LVN_ITEMCHANGED, IDC_LISTSW_INCLUDED, &CListsWizardPage2::OnIncludedChanged);
  return &map;
}
