/*
 * Runs one page of the set wizard, whichever template it was made with: the controls found on the
 * page decide which parts of the code apply. Activation fills the page from the set that the
 * sheet's pages share; Next or Finish reads it back, checks it and picks where to go. Checks
 * report by throwing a text number or a text, which OnWizardNext shows before keeping the page
 * open. The sources tree is attached on activation, so nothing can be saved from it earlier.
 * Ending the sheet with IDD_BSW_SIMPLE asks the factory to start again with the full wizard on the
 * same set.
 */
#include "sets/BSWizardPage.h"

#include "engine/core/BackupSetGroupArray.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "gui/ChoiceLists.h"
#include "gui/HelpPages.h"
#include "gui/InputHelpers.h"
#include "gui/LangManager.h"
#include "gui/LogoPropertySheet.h"
#include "gui/MessageBoxes.h"
#include "gui/TextMessageBox.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "gui/StorageHelpers.h"
#include "platform/ui/MessageMap.h"
#include "runs/BackupFileLegendDlg.h"
#include "runs/LargeFileSelectionDlg.h"
#include "sets/ExternalProgramPropDlg.h"
#include "sets/SetOperations.h"
#include "sets/SetPageHelpers.h"
#include "storage/FTPLogonDlg.h"
#include "util/CaseTables.h"
#include "util/FileUtil.h"
#include "util/SystemUtil.h"

namespace {

CString Text(int number) { return g_pLangManager ? CString(g_pLangManager->GetMessage(number)) : CString(); }

constexpr int kLogoMaxLength = 15;

}  // namespace

// The set belongs to the factory and must outlive the page. Pages write straight into it, which is
// how the storage kind chosen on one page decides whether a later one is shown.
CBSWizardPage::CBSWizardPage(UINT templateId, CDirInfo* set)
    : CPropertyPage(templateId), m_nTemplate(templateId), m_pSet(set), m_SourceFiles(set) {}

CBSWizardPage::~CBSWizardPage() = default;

CPropertySheet* CBSWizardPage::GetParentSheet() const { return GetSheet(); }

BOOL CBSWizardPage::IsStoragePage() const {
  return HasControl(IDC_BSW_FOLDER_TREE) || HasControl(IDC_BSW_FTP_SERVER) || HasControl(IDC_BSW_TAPE_UNITS);
}

// A transfer touches just the groups whose marker control is on this template, so a new template
// needs no code here as long as it reuses the known control groups.
void CBSWizardPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  ExchangeCommonSetFields(dx, m_pSet);
  if (HasControl(IDC_BSW_KIND_FOLDER)) ExchangeStorageKind(dx);
  if (HasControl(IDC_BSW_USE_PASSWORD)) ExchangePassword(dx);
  if (HasControl(IDC_BSW_FOLDER_TREE)) ExchangeFolder(dx);
  if (HasControl(IDC_BSW_FTP_SERVER)) ExchangeFtp(dx);
  if (HasControl(IDC_BSW_TAPE_UNITS)) ExchangeTape(dx);
  // Either control is enough: a page can offer continuous protection without having the schedule
  // kind list.
  if (HasControl(IDC_SCHED_KIND) || HasControl(IDC_BSW_CDP)) ExchangeSchedule(dx);
  if (HasControl(IDC_BSW_COMMANDS)) ExchangeCommands(dx);
  if (HasControl(IDC_BSW_REPAIR_AUTO_SAVE)) DDX_Check(dx, IDC_BSW_REPAIR_AUTO_SAVE, m_bRepairAutoSave);
  if (HasControl(IDC_SIMPLE_FTP)) {
    // Transfers run many times in a page's life, but a control may be subclassed once only, hence
    // the test of the window handle.
    if (HasControl(IDC_SIMPLE_SUMMARY) && !m_Summary.m_hWnd) m_Summary.SubclassDlgItem(IDC_SIMPLE_SUMMARY, this);
    m_Simple.Exchange(dx, m_pSet);
  }
}

BOOL CBSWizardPage::PreTranslateMessage(MSG* msg) {
  // The tooltip sees mouse messages only if they are relayed to it before they are dispatched.
  if (m_ToolTip.m_hWnd) m_ToolTip.RelayEvent(msg);
  return CPropertyPage::PreTranslateMessage(msg);
}

BOOL CBSWizardPage::OnInitDialog() {
  if (!m_ToolTip.m_hWnd) m_ToolTip.Create(this);
  CPropertyPage::OnInitDialog();
  if (HasControl(IDC_BSW_HINT_DESCRIPTION)) m_Description.SubclassDlgItem(IDC_BSW_HINT_DESCRIPTION, this);
  if (HasControl(IDC_BSW_NAME_HINT)) {
    // The renderer shows only what it is given: the template's label goes on.
    CString label;
    GetDlgItemText(IDC_BSW_NAME_HINT, label);
    m_Hint.SubclassDlgItem(IDC_BSW_NAME_HINT, this);
    m_Hint.SetWindowText(label);
  }
  InitStoragePages();
  InitSchedulePages();
  UpdateData(FALSE);
  return TRUE;
}

// Refills the page each time it is shown, because other pages may have changed the shared set in
// between. Returning FALSE refuses the activation.
BOOL CBSWizardPage::OnSetActive() {
  CPropertySheet* sheet = GetParentSheet();
  UpdateData(FALSE);

  if (IsStoragePage()) {
    // The folder, FTP and tape pages are all in the sheet, and the two that do not fit the chosen
    // kind refuse to open. With STORAGE_ZIP_COPY_FTP, for example, ftpKind is true and only the
    // page that has IDC_BSW_FTP_SERVER is accepted.
    const int kind = m_pSet->m_nStorageType;
    const bool folderKind = kind == CReserveSet::STORAGE_FOLDER || kind == CReserveSet::STORAGE_REMOVABLE ||
                            kind == CReserveSet::STORAGE_ZIP_COPY_FOLDER;
    const bool ftpKind = kind == CReserveSet::STORAGE_FTP || kind == CReserveSet::STORAGE_ZIP_COPY_FTP;
    const bool mine = (folderKind && HasControl(IDC_BSW_FOLDER_TREE)) ||
                      (kind == CReserveSet::STORAGE_TAPE && HasControl(IDC_BSW_TAPE_UNITS)) ||
                      (ftpKind && HasControl(IDC_BSW_FTP_SERVER));
    if (!mine) return FALSE;
  }

  // A set that has already run keeps its description and storage kind: these controls are greyed
  // once the marker is no longer 0.
  const BOOL editable = m_pSet->m_nFirstRunMarker == 0;
  for (int id : {IDC_BSW_DESCRIPTION, IDC_BSW_KIND_FOLDER, IDC_BSW_KIND_REMOVABLE, IDC_BSW_KIND_TAPE, IDC_BSW_KIND_FTP,
                 IDC_BSW_KIND_ZIP_FOLDER, IDC_BSW_KIND_ZIP_FTP})
    if (CWnd* control = GetDlgItem(id)) control->EnableWindow(editable);

  if (HasControl(IDC_BSW_DESCRIPTION)) {
    if (m_Description.m_hWnd) m_Description.SetWindowText(Text(IDS_SET_NAME_HINT));
    const int show = g_pOEMInfo && g_pOEMInfo->HIDE_BACKUP_SET_GROUP_FIELD ? SW_HIDE : SW_SHOW;
    for (int id : {IDC_BSW_NAME_HINT, IDC_BSW_GROUP})
      if (CWnd* control = GetDlgItem(id)) control->ShowWindow(show);
    FillGroupCombo();
  }

  ActivateSchedulePage();

  if (HasControl(IDC_SIMPLE_FTP)) {
    // Load fails for a set that the simple page cannot show. The sheet then ends with the number
    // that makes the factory's Run delete the pages and open the full wizard instead.
    if (!m_Simple.Load(m_pSet, this)) {
      if (sheet) sheet->EndDialog(IDD_BSW_SIMPLE);
      return FALSE;
    }
    m_Simple.UpdateLayout(this);
  }

  ActivateStorageKindPage();
  ActivateFolderPage();
  UpdateSheetButton();

  if (HasControl(IDC_BSW_SOURCE_FILES)) {
    SetDlgItemText(IDC_BSW_PREVIEW, Text(IDS_PREVIEW));
    FillSourcesTree();
  }

  if (HasControl(IDC_BSW_PATCH_MODE))
    GetDlgItem(IDC_BSW_PATCH_MODE)->ShowWindow(IsPatchModeOffered(*m_pSet) ? SW_SHOW : SW_HIDE);

  UpdateWizardButtons();
  // The steps since the first transfer have filled lists and loaded the simple panel, so the
  // members are shown once more.
  UpdateData(FALSE);
  return CPropertyPage::OnSetActive();
}

void CBSWizardPage::UpdateWizardButtons() {
  CPropertySheet* sheet = GetParentSheet();
  if (!sheet || !sheet->IsWizard()) return;
  const int index = sheet->GetPageIndex(this);
  // On a sheet of eight pages, index 0 gets Next alone, index 3 gets Back and Next, and index 7
  // gets Back and Finish. A sheet with a single page gets Finish alone.
  DWORD buttons = index > 0 ? PSWIZB_BACK : 0;
  buttons |= index == sheet->GetPageCount() - 1 ? PSWIZB_FINISH : PSWIZB_NEXT;
  sheet->SetWizardButtons(buttons);
}

// The button is a child of the sheet, not of the page, so one button serves the pages in turn. The
// first page to get here creates it, later ones find it by its id, and each activation sets its
// text and visibility anew.
void CBSWizardPage::UpdateSheetButton() {
  CPropertySheet* sheet = GetParentSheet();
  if (!sheet || !sheet->m_hWnd) return;
  CLogoPropertySheet* logoSheet = dynamic_cast<CLogoPropertySheet*>(sheet);
  if (!sheet->GetDlgItem(ID_BSW_SHEET_BUTTON)) {
    CRect band(0, 0, 150, 20);
    // The button takes the left edge, top and height of the logo area and a fixed width of 150;
    // without a logo sheet it is 150 by 20 at the corner.
    if (logoSheet) band = logoSheet->GetLogoRect();
    band.right = band.left + 150;
    m_SheetButton.Create(u"Button", nullptr, WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, band, sheet, ID_BSW_SHEET_BUTTON);
    m_SheetButton.SetFont(GetFont());
  }
  CWnd* button = sheet->GetDlgItem(ID_BSW_SHEET_BUTTON);
  if (!button) return;
  const bool simple = HasControl(IDC_BSW_SIMPLE_MARKER);
  const bool hasTree = HasControl(IDC_BSW_FOLDER_TREE) || HasControl(IDC_BSW_SOURCE_TREE);
  bool hidden = !hasTree || (g_pOEMInfo && g_pOEMInfo->HIDE_UNC_PATH_BUTTON);
  button->SetWindowText(Text(simple ? 3464 : 3105));
  // The branding flag is meant for the network folder button. On the simple page the same button
  // leads to the full wizard, so the flag is overruled there.
  if (simple) hidden = false;
  button->ShowWindow(hidden ? SW_HIDE : SW_SHOW);
  // Button and logo share one place: the program name is shown only while the button is hidden.
  if (logoSheet) logoSheet->SetLogoText(hidden ? CString(GetProgramName()) : CString(), kLogoMaxLength);
}

// Does one of two jobs, depending on the page: switches from the simple page to the full wizard,
// or asks for a network folder and adds it to the tree.
void CBSWizardPage::OnSheetButton() {
  CPropertySheet* sheet = GetParentSheet();
  if (HasControl(IDC_SIMPLE_FTP)) {
    // The full wizard starts from what was typed here, wrong fields left
    // for its pages to ask again.
    UpdateData(TRUE);
    // This has to come before the sheet ends, because Run deletes the pages and only the set
    // survives into the full wizard.
    m_Simple.CarryOver(m_pSet);
    if (sheet) sheet->EndDialog(IDD_BSW_SIMPLE);
    return;
  }
  AskNetworkFolder(this, [this](const KString& path) { return AddNetworkFolderToTree(path); });
}

void CBSWizardPage::FillGroupCombo() {
  CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_BSW_GROUP));
  if (!combo) return;
  combo->ResetContent();
  // "No group" must stay the first entry: ValidateAndGo takes index 0, or no selection, as an
  // empty group name.
  combo->AddString(Text(IDS_NO_GROUP));
  int selected = -1;
  CBackupSetGroupArray groups;
  for (KStringArray* row = groups.GetFirst(); row; row = groups.GetNext()) {
    if (row->GetSize() < 1) continue;
    const int index = combo->AddString((*row)[0]);
    // The first match in any case wins. A group name that is not in the list leaves selected at
    // -1, and entry 0 is chosen.
    if (selected < 0 && CompareStringsNoCase((*row)[0], m_pSet->m_strGroupName) == 0) selected = index;
  }
  combo->SetCurSel(selected < 0 ? 0 : selected);
}

void CBSWizardPage::OnNewGroup() {
  const KString name = InputText(IDS_NEW_GROUP_NAME_PROMPT, _T(""), FALSE);
  if (name.IsEmpty()) return;
  if (!CReserveSet::IsCorrectName(name)) {
    ShowInfoMessage(IDS_SET_NAME_INVALID, 0);
    return;
  }
  CBackupSetGroupArray groups;
  groups.AddGroup(name);
  // The selection follows the group name stored in the set, so the new group is listed but not
  // chosen for the user.
  FillGroupCombo();
}

// Names the page to return to, since the neighbour in the sheet may be a storage page of another
// kind. A storage page goes back to the kind page, and the schedule page to the storage page that
// fits the set. The result of the transfer is ignored, so a wrong entry does not stop the user
// from going back.
LRESULT CBSWizardPage::OnWizardBack() {
  UpdateData(TRUE);
  if (IsStoragePage()) return GetStorageKindPageTemplate();
  if (HasControl(IDC_BSW_PATCH_MODE) && HasControl(IDC_SCHED_KIND)) return GetStoragePageTemplate(m_pSet);
  return CPropertyPage::OnWizardBack();
}

// Turns a failed check into a message and -1, which keeps the page open. The message comes before
// the focus change, as closing the box would otherwise move the focus again.
LRESULT CBSWizardPage::OnWizardNext() {
  try {
    return ValidateAndGo();
  } catch (int id) {
    ShowInfoMessage(id, 0);
    FocusFieldOf(id);
    return -1;
  } catch (const TCHAR* text) {
    ShowTextMessage(text, MB_ICONINFORMATION);
    return -1;
  }
}

// Finish passes the same checks as Next. On the last page ValidateAndGo has itself ended the sheet
// with IDOK, which Run accepts just like ID_WIZFINISH.
BOOL CBSWizardPage::OnWizardFinish() { return OnWizardNext() != -1; }

void CBSWizardPage::FocusFieldOf(int textNumber) {
  // The field that a check's message is about takes the keys again, its
  // text chosen: the user types the correction at once, where the button
  // that was pressed would otherwise take the keys.
  static const struct {
    int text, field;
  } kFields[] = {{2494, IDC_BSW_DESCRIPTION}, {50, IDC_BSW_DESCRIPTION},   {3092, IDC_BSW_FTP_SERVER},
                 {1110, IDC_SCHED_HOUR},      {2532, IDC_SCHED_MINUTE},    {3486, IDC_BSW_CDP_INTERVAL}};
  // A duplicate description throws 50, for instance, which leads to IDC_BSW_DESCRIPTION. A number
  // without a row, such as 180 for an empty selection, moves nothing, and a hidden or disabled
  // field is passed over.
  for (const auto& entry : kFields) {
    CWnd* field = entry.text == textNumber ? GetDlgItem(entry.field) : nullptr;
    if (!field || !field->IsWindowVisible() || !field->IsWindowEnabled()) continue;
    GotoDlgCtrl(field);
    field->SendMessage(EM_SETSEL, 0, -1);
    return;
  }
}

// Returns -1 to stay, a template number to jump to that page, or 0 to go on to the next one. The
// transfer comes first because the checks after it read the set, not the controls.
LRESULT CBSWizardPage::ValidateAndGo() {
  if (!UpdateData(TRUE)) return -1;
  if (HasControl(IDC_BSW_SOURCE_FILES)) {
    // The tree keeps the ticks until it is saved, so the include list can be tested for emptiness
    // only afterwards.
    SaveSourcesTree();
    if (m_pSet->m_IncludeList.GetSize() == 0) throw 180;
  }
  if (HasControl(IDC_BSW_DESCRIPTION) && !HasControl(IDC_SIMPLE_FTP)) {
    if (!m_pSet->IsCorrectDescription() || !m_pSet->AreNamesCorrect()) throw 2494;
    CDirInfoDatabase database(0);
    for (std::unique_ptr<CDirInfo> other(database.GetNext()); other; other.reset(database.GetNext())) {
      // An existing set is not compared with its own record. A new set has no id yet and is
      // compared with every record, so a copy of "Daily" must be renamed, and "daily" would be
      // refused too.
      if (!m_pSet->m_strId.IsEmpty() && other->m_strId == m_pSet->m_strId) continue;
      if (CompareStringsNoCase(other->m_strDescription, m_pSet->m_strDescription) == 0) throw 50;
    }
  }
  if (CComboBox* group = static_cast<CComboBox*>(GetDlgItem(IDC_BSW_GROUP))) {
    const int selected = group->GetCurSel();
    // Covers both the "no group" entry at 0 and the -1 of a list without a selection.
    if (selected < 1) {
      m_pSet->m_strGroupName.Empty();
    } else {
      CString name;
      group->GetLBText(selected, name);
      m_pSet->m_strGroupName = name;
    }
  }
  if (HasControl(IDC_BSW_KIND_FOLDER)) {
    ValidateStorageKindPage();
    return GetStoragePageTemplate(m_pSet);
  }
  if (IsStoragePage()) {
    CheckStoragePropertiesAndThrow(m_pSet);
    NoticeStorageInsideSources();
    if (!AcceptStorageFolder()) return -1;
    // Jumps straight to the schedule, because the pages that follow in the sheet may be storage
    // pages of other kinds.
    return IDD_BSW_SCHEDULE;
  }
  if (HasControl(IDC_SCHED_KIND)) ValidateSchedulePage();
  if (HasControl(IDC_SIMPLE_FTP)) {
    // The panel's entries must be in the set before the two storage steps below, which work on the
    // set.
    m_Simple.StoreAsking(m_pSet, this);
    NoticeStorageInsideSources();
    if (!AcceptStorageFolder()) return -1;
  }
  CPropertySheet* sheet = GetParentSheet();
  if (sheet && sheet->GetPageIndex(this) == sheet->GetPageCount() - 1) {
    // The last page ends the sheet itself; IDOK makes Run call OnFinish and then Apply.
    sheet->EndDialog(IDOK);
    return 0;
  }
  return 0;
}

BOOL CBSWizardPage::AcceptStorageFolder() {
  // The console's sets are the managed computers': their storage folder is
  // one of theirs, neither made on the console nor searched there.
  if (CReserveState::IsNetworkAdminMode()) return TRUE;
  return ConfirmStorageFolder(*m_pSet);
}

// ---- The sources page ----

void CBSWizardPage::FillSourcesTree() {
  // The controls are attached on the first activation only; later ones just refill them from the
  // set.
  if (!m_SourceTree.m_hWnd) {
    m_SourceTree.SubclassDlgItem(IDC_BSW_SOURCE_TREE, this);
    m_SourceFiles.SubclassDlgItem(IDC_BSW_SOURCE_FILES, this);
  }
  if (!CReserveState::IsNetworkAdminMode()) RefreshDriveList();
  m_SourceTree.Fill(m_pSet, &m_SourceFiles);
}

void CBSWizardPage::SaveSourcesTree() {
  // Before the page has been activated there is no tree to read, and the set's lists must be left
  // as they are.
  if (!m_SourceTree.m_hWnd) return;
  m_SourceTree.GetFileFilterList(m_pSet->m_IncludeList, TRUE);
  m_SourceTree.GetFileFilterList(m_pSet->m_ExcludeList, FALSE);
}

void CBSWizardPage::OnSourceSelChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  // Filling the tree changes the selection as well, and those notifications must not load the file
  // list from a half-built tree.
  if (m_SourceTree.IsFilling()) return;
  const auto* view = reinterpret_cast<const NMTREEVIEWW*>(header);
  if (CBackupFileListItemInfo* record = m_SourceTree.GetRecord(view->itemNew.hItem)) m_SourceFiles.ShowFolderFiles(record);
}

// The dialog works on a copy of the set, so Cancel leaves the real one untouched. After OK the
// include and exclude lists alone are taken over, whatever else the copy holds.
BOOL CBSWizardPage::RunLargeSelection() {
  CDirInfo copy;
  copy.Copy(m_pSet);
  CLargeFileSelectionDlg dialog(this, &copy);
  if (dialog.DoModal() != IDOK) return FALSE;
  m_pSet->m_IncludeList = copy.m_IncludeList;
  m_pSet->m_ExcludeList = copy.m_ExcludeList;
  return TRUE;
}

void CBSWizardPage::OnLargeSelection() {
  // The tree's current ticks go into the set first, or the dialog would start from an older
  // selection. The refill after OK matters just as much: the next save would otherwise write the
  // old ticks over the dialog's result.
  SaveSourcesTree();
  if (RunLargeSelection()) FillSourcesTree();
}

void CBSWizardPage::OnSimpleOwnSelection() {
  // What the page shows now, ticks and key included, goes into the set
  // first: the dialog starts from it, and what the dialog leaves alone
  // stays as the user made it.
  UpdateData(TRUE);
  m_Simple.CarryOver(m_pSet);
  const CSimpleSetPanel::CChoices kept = m_Simple.GetChoices();
  // A ticked folder that is not there has no place in the dialog's tree, so
  // the dialog cannot change it: it stays ticked (Finish names it then).
  struct CTick {
    // The reference reaches the panel's live tick, which Load overwrites, while before keeps the
    // value from ahead of the dialog. The loop after Load compares the two moments through this
    // pair.
    int& ticked;
    KString folder;
    int before;
  } ticks[] = {{m_Simple.m_bDocuments, CSimpleSetPresets::GetDocuments(), m_Simple.m_bDocuments},
               {m_Simple.m_bPictures, CSimpleSetPresets::GetPictures(), m_Simple.m_bPictures},
               {m_Simple.m_bMusic, CSimpleSetPresets::GetMusic(), m_Simple.m_bMusic}};
  if (!RunLargeSelection()) return;
  if (!m_Simple.Load(m_pSet, this)) {
    // A choice the simple page cannot show goes on in the full wizard.
    if (CPropertySheet* sheet = GetParentSheet()) sheet->EndDialog(IDD_BSW_SIMPLE);
    return;
  }
  for (CTick& tick : ticks)
    if (tick.before && (tick.folder.IsEmpty() || !IsExistingFolder(tick.folder))) tick.ticked = 1;
  // Load has reset the panel from the set, so the kept choices go back in after it, and the final
  // transfer shows the result.
  m_Simple.SetChoices(kept);
  m_Simple.UpdateLayout(this);
  UpdateData(FALSE);
}

void CBSWizardPage::OnLegend() {
  CBackupFileLegendDlg legend(this);
  legend.DoModal();
}

void CBSWizardPage::OnPreview() {
  // The preview works on the set, so unsaved entries and ticks are stored first; it then matches
  // the screen without the user pressing Next.
  UpdateData(TRUE);
  SaveSourcesTree();
  PreviewFilesToBackup(m_pSet, this, 1);
}

// ---- The simple page ----

void CBSWizardPage::OnSimpleLayoutChanged() {
  // A click changes the control alone. The member has to take the new state before UpdateLayout
  // arranges the page.
  UpdateData(TRUE);
  m_Simple.UpdateLayout(this);
}

void CBSWizardPage::OnSimpleMailChanged() {
  OnSimpleLayoutChanged();
  OnCDPCheck();
}

void CBSWizardPage::OnSimpleFtpLogon() {
  UpdateData(TRUE);
  m_Simple.CarryOver(m_pSet);
  // The choices are taken before the dialog because the Load after it replaces them with what the
  // set says. Cancel returns before that Load, so the page stays as it was.
  CSimpleSetPanel::CChoices kept = m_Simple.GetChoices();
  if (!RunFTPLogonDialog(&m_pSet->m_FTPLogon, this)) return;
  m_Simple.Load(m_pSet, this);
  // Entering a logon counts as choosing FTP, but only for a set that has never run; otherwise the
  // storage choice stays as kept.
  if (m_pSet->m_nFirstRunMarker == 0) kept.Storage = CSimpleSetPanel::STORAGE_FTP;
  m_Simple.SetChoices(kept);
  m_Simple.UpdateLayout(this);
  UpdateData(FALSE);
}

void CBSWizardPage::OnSimpleBrowse() {
  const KString folder = BrowseForFolderWithTitle(this, 157, IDC_SIMPLE_FOLDER_PATH);
  // An empty path means that no folder was chosen. For a set that has already run, the storage
  // choice is not switched either.
  if (folder.IsEmpty() || m_pSet->m_nFirstRunMarker != 0) return;
  // Reads the other fields first: the transfer back to the controls would otherwise overwrite
  // recent typing with older member values.
  UpdateData(TRUE);
  m_Simple.m_nStorage = CSimpleSetPanel::STORAGE_FOLDER;
  UpdateData(FALSE);
}

void CBSWizardPage::OnSimpleFolderTyped() { m_Simple.FolderTyped(this); }

LRESULT CBSWizardPage::OnHelpMessage(WPARAM, LPARAM) {
  if (GetParentSheet()) OpenHelpPage(GetSafeHwnd(), _T("stdwin\\bs_props.htm"));
  return TRUE;
}

const MessageMap* CBSWizardPage::GetMessageMap() const {
  // Built once, on the first call, and shared by the pages of all templates; an entry whose
  // control is not on a page simply never fires there. Messages without an entry go on to the base
  // class's map.
  static const MessageMap map =
      MessageMapBuilder<CBSWizardPage>(CPropertyPage::GetMessageMap())
          .Message(WM_HELP, &CBSWizardPage::OnHelpMessage)
          .Command(IDC_BSW_PREVIEW, &CBSWizardPage::OnPreview)
          .Command(IDC_BSW_LEGEND, &CBSWizardPage::OnLegend)
          .Command(IDC_BSW_LARGE_SELECTION, &CBSWizardPage::OnLargeSelection)
          .Command(IDC_SIMPLE_OWN_SELECTION, &CBSWizardPage::OnSimpleOwnSelection)
          .Command(kNewGroupCommand, &CBSWizardPage::OnNewGroup)
          .Command(kRemoteTapeCommand, &CBSWizardPage::OnRemoteTapeUnit)
          .Command(ID_BSW_SHEET_BUTTON, &CBSWizardPage::OnSheetButton)
          .Command(IDC_BSW_KIND_FOLDER, &CBSWizardPage::OnStorageKindChanged)
          .Command(IDC_BSW_KIND_REMOVABLE, &CBSWizardPage::OnStorageKindChanged)
          .Command(IDC_BSW_KIND_TAPE, &CBSWizardPage::OnStorageKindChanged)
          .Command(IDC_BSW_KIND_FTP, &CBSWizardPage::OnStorageKindChanged)
          .Command(IDC_BSW_KIND_ZIP_FOLDER, &CBSWizardPage::OnStorageKindChanged)
          .Command(IDC_BSW_KIND_ZIP_FTP, &CBSWizardPage::OnStorageKindChanged)
          .Command(IDC_BSW_USE_PASSWORD, &CBSWizardPage::OnPasswordCheck)
          .Command(IDC_BSW_NEW_KEY, &CBSWizardPage::OnNewKey)
          .Command(IDC_BSW_MANAGE_KEYS, &CBSWizardPage::OnManageKeys)
          .Command(IDC_BSW_NEW_FOLDER, &CBSWizardPage::OnNewFolder)
          .Command(IDC_BSW_FTP_SSL_CONTROL, &CBSWizardPage::OnSslCheck)
          .Command(IDC_BSW_FTP_SSL_BOTH, &CBSWizardPage::OnSslCheck)
          .Control(CBN_SELCHANGE, IDC_SCHED_KIND, &CBSWizardPage::OnTriggerKindChanged)
          .Notify(UDN_DELTAPOS, IDC_SCHED_HOUR_SPIN, &CBSWizardPage::OnHourSpin)
          .Command(IDC_SCHED_ADVANCED, &CBSWizardPage::OnAdvanced)
          .Command(IDC_BSW_RETENTION, &CBSWizardPage::OnRetention)
          .Command(IDC_BSW_CDP, &CBSWizardPage::OnCDPCheck)
          .Control(EN_CHANGE, IDC_BSW_CDP_INTERVAL, &CBSWizardPage::OnCDPIntervalTyped)
          .Command(IDC_BSW_ADD_COMMAND, &CBSWizardPage::OnAddCommand)
          .Command(IDC_BSW_DELETE_COMMANDS, &CBSWizardPage::OnDeleteCommands)
          .Command(IDC_SIMPLE_COPY_MODE, &CBSWizardPage::OnSimpleLayoutChanged)
          .Command(IDC_SIMPLE_KEEP_VERSIONS, &CBSWizardPage::OnSimpleLayoutChanged)
          .Command(IDC_SIMPLE_DAILY, &CBSWizardPage::OnSimpleLayoutChanged)
          .Command(IDC_SIMPLE_FULL_RUNS, &CBSWizardPage::OnSimpleLayoutChanged)
          .Command(IDC_SIMPLE_FTP, &CBSWizardPage::OnSimpleLayoutChanged)
          .Command(IDC_SIMPLE_FOLDER, &CBSWizardPage::OnSimpleLayoutChanged)
          .Command(IDC_SIMPLE_MAIL, &CBSWizardPage::OnSimpleMailChanged)
          .Command(IDC_SIMPLE_FTP_LOGON, &CBSWizardPage::OnSimpleFtpLogon)
          .Command(IDC_SIMPLE_BROWSE, &CBSWizardPage::OnSimpleBrowse)
          .Control(EN_CHANGE, IDC_SIMPLE_FOLDER_PATH, &CBSWizardPage::OnSimpleFolderTyped)
          .Notify(TVN_SELCHANGED, IDC_BSW_SOURCE_TREE, &CBSWizardPage::OnSourceSelChanged)
          .Notify(TVN_SELCHANGED, IDC_BSW_FOLDER_TREE, &CBSWizardPage::OnFolderSelChanged);
  return &map;
}
