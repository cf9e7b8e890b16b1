/*
 * Shows the sets read from another file as checked rows and writes the checked ones into the
 * current sets file. LoadSets hands each set to its list row, whose item data then holds the only
 * pointer to it, and Import reads the sets back from there. Finish wraps Import for both buttons,
 * refreshes the scheduler on success and closes the dialog. ReleaseSets has to run before the list
 * window goes, since the rows are the only way to reach the sets.
 */
#include "sets/WAImportDlg.h"

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveState.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/ScopedWaitCursor.h"
#include "platform/win32/FileSystem.h"
#include "sets/ScheduleManagerAPI.h"
#include "util/FileAPI.h"
#include "util/FileUtil.h"

namespace {

// A checked set could not be written, or the written sets not put in place.
constexpr int IDS_IMPORT_SET_NOT_SAVED = 1214;

KString StagingFile() { return CReserveState::GetSetsFile() + _T(".import"); }

}  // namespace

CWAImportDlg::CWAImportDlg(const TCHAR* sourceFile) : CDialog(IDD, nullptr), m_strSourceFile(sourceFile) {}

CWAImportDlg::~CWAImportDlg() { ReleaseSets(); }

const MessageMap* CWAImportDlg::GetMessageMap() const {
  static const MessageMap map = MessageMapBuilder<CWAImportDlg>(CDialog::GetMessageMap())
                                    .Control(BN_CLICKED, IDC_WA_IMPORT_ADD, &CWAImportDlg::OnAdd)
                                    .Control(BN_CLICKED, IDC_WA_IMPORT_REPLACE, &CWAImportDlg::OnReplace);
  return &map;
}

void CWAImportDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_WA_IMPORT_LIST, m_List);
}

KString CWAImportDlg::GetOldCopyFile() { return CReserveState::GetSetsFile() + _T(".old"); }
KString CWAImportDlg::GetMovedFile() { return CReserveState::GetSetsFile() + _T(".del"); }

BOOL CWAImportDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  if (g_pLangManager) SetDlgItemText(IDC_WA_IMPORT_HINT, CString(g_pLangManager->GetMessage(IDS_IMPORT_SETS_HINT)));
  if (LoadSets(m_strSourceFile) == 0) {
    if (CWnd* button = GetDlgItem(IDC_WA_IMPORT_REPLACE)) button->EnableWindow(FALSE);
    if (CWnd* button = GetDlgItem(IDC_WA_IMPORT_ADD)) button->EnableWindow(FALSE);
  }
  return TRUE;
}

// The count decides whether the buttons stay usable: three sets read give rows 0 to 2 and return
// 3, while 0 makes OnInitDialog disable both.
int CWAImportDlg::LoadSets(const TCHAR* path) {
  CScopedWaitCursor wait(this);
  CDirInfoDatabase source(path, 0);
  int added = 0;
  while (CDirInfo* set = source.GetNext()) {
    const int row = m_List.AddString(CString(set->GetDisplayDescription()));
    // A negative row means the list refused the entry, so no row owns this set and it is freed
    // here; rows added earlier stay.
    if (row < 0) {
      CDirInfoDatabase::Delete(set);
      break;
    }
    m_List.SetItemData(row, reinterpret_cast<DWORD_PTR>(set));
    m_List.SetCheck(row, 1);
    ++added;
  }
  // Sets the reader left out (a name with a line break) are named once.
  KString skipped;
  for (int i = 0; i < source.GetSkipped().GetSize(); ++i) skipped += source.GetSkipped()[i] + _T("\n");
  if (!skipped.IsEmpty()) MessageBox(skipped, nullptr, MB_ICONWARNING);
  return added;
}

void CWAImportDlg::ReleaseSets() {
  if (!::IsWindow(m_List.m_hWnd)) return;
  for (int row = 0; row < m_List.GetCount(); ++row) {
    auto* set = reinterpret_cast<CDirInfo*>(m_List.GetItemData(row));
    CDirInfoDatabase::Delete(set);
  }
  // Emptying the list drops the freed pointers, so a later call, such as the destructor's, finds
  // no rows to free again.
  m_List.ResetContent();
}

void CWAImportDlg::OnCancel() {
  ReleaseSets();
  CDialog::OnCancel();
}

void CWAImportDlg::OnAdd() { Finish(FALSE); }
void CWAImportDlg::OnReplace() { Finish(TRUE); }

void CWAImportDlg::Finish(BOOL replace) {
  int error = 0;
  {
    CScopedWaitCursor wait(this);
    error = Import(replace);
    if (error == 0) {
      CScheduleManagerAPI scheduler;
      scheduler.UpdateDatabase();
    }
  }
  // Reached after the wait cursor's scope has ended. The rows keep their sets, so the user can
  // change the checks and try again.
  if (error != 0) {
    ShowInfoMessage(error, MB_ICONINFORMATION);
    return;
  }
  ReleaseSets();
  EndDialog(IDOK);
}

int CWAImportDlg::Import(BOOL replace) {
  const KString setsFile = CReserveState::GetSetsFile();
  const KString staging = StagingFile();
  const BOOL exists = IsFileExist(setsFile);
  // FALSE lets the copy overwrite one kept by an earlier import. Without a sets file there is
  // nothing to keep.
  if (exists && !CopyFileW(setsFile, replace ? GetMovedFile() : GetOldCopyFile(), FALSE))
    return IDS_IMPORT_SETS_COPY_FAILED;
  CFileAPI::remove_file(staging);
  // Adding starts from the current sets as they are on disk; replacing from
  // a database without sets.
  const BOOL started =
      exists && !replace ? CopyFileW(setsFile, staging, FALSE) : CDirInfoDatabase::WriteSets(staging, {}, nullptr);
  if (!started) {
    CFileAPI::remove_file(staging);
    return IDS_IMPORT_SETS_COPY_FAILED;
  }
  int error = 0;
  {
    // The inner block ends this database's lifetime before the staging file is put in place below.
    CDirInfoDatabase target(staging, 0);
    for (int row = 0; row < m_List.GetCount() && error == 0; ++row) {
      if (m_List.GetCheck(row) != 1) continue;
      auto* set = reinterpret_cast<CDirInfo*>(m_List.GetItemData(row));
      // The first failure ends the loop: if the second of three checked sets fails, the third is
      // not tried and the replacement is skipped.
      if (!set || !set->AreNamesCorrect() || target.Save(*set) != CDirInfo::SAVE_OK) error = IDS_IMPORT_SET_NOT_SAVED;
    }
  }
  if (error == 0) {
    CDirInfoDatabase current(1);
    if (!current.ReplaceDatabaseFile(staging)) error = IDS_IMPORT_SET_NOT_SAVED;
  }
  CFileAPI::remove_file(staging);
  return error;
}
