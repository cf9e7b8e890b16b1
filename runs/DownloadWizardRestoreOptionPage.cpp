/*
 * Collects what to restore and from which point in time, before the target is chosen. Activating
 * the page reads the set's restore points and derives the defaults from the tree and the set, then
 * copies them to the controls. Next reads the controls back into the shared request, has the tree
 * add its files to the restore list, and checks that the chosen point holds some of them. If only
 * older backups do, the user may switch to the newest of those or stay on the page.
 */
#include "runs/DownloadWizardRestoreOptionPage.h"

#include <cstring>
#include <ctime>

#include "engine/base/BackupFileNames.h"
#include "engine/catalog/BackedFilesList.h"
#include "engine/core/DirInfo.h"
#include "gui/LangManager.h"
#include "gui/TextMessageBox.h"
#include "gui/ScopedWaitCursor.h"
#include "util/KDateUtil.h"

CDownloadWizardRestoreOptionPage::CDownloadWizardRestoreOptionPage(CRestoreFromOnlineInfo* request)
    : CPropertyPage(IDD), m_pRequest(request) {}

// Most controls are bound straight to the request, so UpdateData(TRUE) changes it at once. The
// radio value is 0 for the whole tree and 1 for the checked items.
void CDownloadWizardRestoreOptionPage::DoDataExchange(CDataExchange* dx) {
  CPropertyPage::DoDataExchange(dx);
  DDX_Control(dx, IDC_ROPT_POINT, m_Points);
  DDX_Radio(dx, IDC_ROPT_WHOLE_TREE, m_pRequest->RestoreCheckedOnly);
  DDX_Check(dx, IDC_ROPT_REGISTRY, m_pRequest->Info.RestoreRegistry);
  DDX_Check(dx, IDC_ROPT_OPTION_A, m_pRequest->Info.OptionA);
  DDX_Check(dx, IDC_ROPT_OPTION_B, m_pRequest->Info.OptionB);
  DDX_Check(dx, IDC_ROPT_FETCH_FOLDER, m_nChooseFetchFolder);
}

// The block holds raw bytes, so the value is copied out rather than read through a cast pointer:
// index 2 takes bytes 16 to 23. An index out of range gives 0.
int64_t CDownloadWizardRestoreOptionPage::RestorePointAt(int index) const {
  int64_t time = 0;
  if (index >= 0 && index < GetRestorePointCount())
    memcpy(&time, m_RestorePoints.GetData() + static_cast<size_t>(index) * sizeof time, sizeof time);
  return time;
}

BOOL CDownloadWizardRestoreOptionPage::OnSetActive() {
  CScopedWaitCursor wait(this);
  CDirInfo* set = m_pRequest->Info.GetProcess();
  m_RestorePoints.Free();
  const int points = set ? set->GetListOfRestorePoints(m_RestorePoints) : 0;
  // A single point leaves nothing to choose: the list stays hidden and empty, and OnWizardNext
  // then uses the current time.
  const int show = points >= 2 ? SW_SHOW : SW_HIDE;
  GetDlgItem(IDC_ROPT_POINT_LABEL)->ShowWindow(show);
  m_Points.ShowWindow(show);
  m_Points.ResetContent();
  if (points >= 2) {
    for (int i = 0; i < points; ++i) {
      KString text;
      KDateUtil::TimeToString(RestorePointAt(i), text);
      const int item = m_Points.AddString(CString(static_cast<const TCHAR*>(text)));
      // The item keeps its index into m_RestorePoints, so the lookup doesn't depend on where the
      // combo placed the text.
      m_Points.SetItemData(item, static_cast<DWORD_PTR>(i));
    }
    m_Points.SetCurSel(m_Points.GetCount() - 1);
  }
  // The choice follows what is checked in the tree.
  m_pRequest->RestoreCheckedOnly = Tree && Tree->GetCheckedCount() > 0 ? 1 : 0;
  // Just the radio button that matches the tree is enabled; the user changes the choice by
  // checking items, not here.
  GetDlgItem(IDC_ROPT_CHECKED_ONLY)->EnableWindow(m_pRequest->RestoreCheckedOnly == 1);
  GetDlgItem(IDC_ROPT_WHOLE_TREE)->EnableWindow(m_pRequest->RestoreCheckedOnly == 0);
  if (CPropertySheet* sheet = GetSheet()) sheet->SetWizardButtons(PSWIZB_NEXT);
  // One registry path in the include list is enough to offer and preselect the registry.
  BOOL registry = FALSE;
  if (set)
    for (int i = 0; i < set->m_IncludeList.GetSize() && !registry; ++i)
      registry = CBackupFileNames::IsRegPath(set->m_IncludeList.GetItem(i)->GetPath());
  m_pRequest->Info.RestoreRegistry = registry ? 1 : 0;
  GetDlgItem(IDC_ROPT_REGISTRY)->EnableWindow(registry);
  GetDlgItem(IDC_ROPT_FETCH_FOLDER)->ShowWindow(set && set->IsNeedFTPSend() ? SW_SHOW : SW_HIDE);
  // Must follow the assignments above, since it copies those values into the controls.
  UpdateData(FALSE);
  return CPropertyPage::OnSetActive();
}

LRESULT CDownloadWizardRestoreOptionPage::OnWizardNext() {
  UpdateData(TRUE);
  CRestoreInfo& info = m_pRequest->Info;
  // The current time is the default and is replaced below when a point is selected in the list.
  info.RestorePoint = static_cast<int64_t>(time(nullptr));
  // The check box has the opposite sense: checked (1) means the user picks the folder, so
  // UseTempFolder becomes 0.
  info.UseTempFolder = m_nChooseFetchFolder ? 0 : 1;
  const int selected = m_Points.GetCount() > 0 ? m_Points.GetCurSel() : -1;
  if (selected >= 0) info.RestorePoint = RestorePointAt(static_cast<int>(m_Points.GetItemData(selected)));
  CScopedWaitCursor wait(this);
  if (Tree) {
    if (m_pRequest->RestoreCheckedOnly == 1)
      Tree->AddCheckedFilesToRestoreInfo(info);
    else
      Tree->AddAllFilesToRestoreInfo(info);
  }
  return OfferBackupHoldingChoice() ? 0 : -1;
}

// TRUE lets the wizard go on, either because there is nothing to ask or because the user accepted
// the older backup.
BOOL CDownloadWizardRestoreOptionPage::OfferBackupHoldingChoice() {
  CRestoreInfo& info = m_pRequest->Info;
  CDirInfo* set = info.GetProcess();
  if (!set || info.GetRestoreList().empty()) return TRUE;
  CBackedFilesList list;
  set->CreateListOfBackedUpFiles(list, 0, nullptr);
  // One file of the choice at its point settles it, most often the first:
  // the whole choice is examined only when none may be.
  for (const KString& name : info.GetRestoreList()) {
    // Names ending in a slash are passed over, so a folder alone doesn't settle the question here.
    if (name.IsEmpty() || name[name.GetLength() - 1] == '/') continue;
    const CBackedUpFileInfo* file = list.Find(name);
    if (file && file->GetVersionAt(info.RestorePoint)) return TRUE;
  }
  // The question is asked only with AtPoint at 0, InOlder above 0 and a NewestHolding time. With 0
  // and 12, for example, it tells the user that 12 are in older backups.
  const CRestoreInfo::CChoiceAtPoint choice = info.ExamineChoice(list);
  // Some of the choice is there at its point: that is what it restores.
  if (choice.AtPoint > 0 || choice.InOlder == 0 || choice.NewestHolding == 0) return TRUE;
  KString point, holding;
  KDateUtil::TimeToString(choice.PointBackup, point);
  KDateUtil::TimeToString(choice.NewestHolding, holding);
  const KString question = g_pLangManager ? g_pLangManager->GetMessage(IDS_CHOICE_NOT_AT_POINT,
                                                                     static_cast<const TCHAR*>(point), choice.InOlder,
                                                                     static_cast<const TCHAR*>(holding))
                                          : KString();
  if (ShowTextMessage(question, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    // The page stays, for another point or another choice.
    info.FreeBackupArchiveArray();
    return FALSE;
  }
  info.RestorePoint = choice.NewestHolding;
  // Brings the list in line with the new point by comparing times. If no entry matches, the
  // selection stays as it was while the request keeps the new point.
  for (int item = 0; item < m_Points.GetCount(); ++item)
    if (RestorePointAt(static_cast<int>(m_Points.GetItemData(item))) == choice.NewestHolding) m_Points.SetCurSel(item);
  return TRUE;
}
