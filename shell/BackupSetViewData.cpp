/*
 * Keeps the list of set views and answers questions about the one shown now. Removal funnels
 * through RemoveAt, which takes the current-view pointer by reference and clears it when that view
 * is deleted. The methods of CBackupSetViewData work through m_pCurrentView, which does not own
 * its view and may be null.
 */
#include "shell/BackupSetViewData.h"

#include "gui/LangManager.h"
#include "resources/shell.h"
#include "runs/SavedFilesFrm.h"
#include "util/KString.h"

CBackupSetView* CBackupSetViewArray::FindView(const CDirInfo* item) const {
  for (const auto& view : m_Views)
    if (view->IsViewOf(item)) return view.get();
  return nullptr;
}

CBackupSetView* CBackupSetViewArray::FindAndUnmark(const CDirInfo* item) {
  CBackupSetView* view = FindView(item);
  if (view) {
    view->m_bMarked = FALSE;
    // For a null item this changes nothing.
    view->UpdateSet(item);
  }
  return view;
}

void CBackupSetViewArray::MarkAll() {
  for (auto& view : m_Views) view->m_bMarked = TRUE;
}

void CBackupSetViewArray::RemoveAt(size_t index, CBackupSetView*& current) {
  CBackupSetView* view = m_Views[index].get();
  // Cleared before the erase below deletes the view, or the caller would keep a dangling pointer.
  if (view == current) current = nullptr;
  view->DestroyTabs();
  m_Views.erase(m_Views.begin() + static_cast<std::ptrdiff_t>(index));
}

void CBackupSetViewArray::RemoveMarked(CBackupSetView*& current) {
  // Runs backwards because erasing shifts the later views down. The test comes before the
  // decrement, so three views give 2, 1, 0 and an empty list gives none, without the unsigned
  // index wrapping.
  for (size_t i = m_Views.size(); i-- > 0;)
    if (m_Views[i]->m_bMarked) RemoveAt(i, current);
}

void CBackupSetViewArray::RemoveByDescription(const TCHAR* description, CBackupSetView*& current) {
  const KString wanted(description ? description : _T(""));
  for (size_t i = 0; i < m_Views.size(); ++i) {
    CDirInfo* set = m_Views[i]->GetSet();
    // The match is exact, case included, and the search ends at the first one.
    if (set && !m_Views[i]->IsGroupView() && set->m_strDescription == wanted) {
      RemoveAt(i, current);
      return;
    }
  }
}

void CBackupSetViewArray::CloseAll() {
  for (auto& view : m_Views) view->DestroyTabs();
}

void CBackupSetViewArray::StopAllTimers() {
  for (auto& view : m_Views) view->StopTabTimers();
}

void CBackupSetViewArray::StartAllTimers() {
  for (auto& view : m_Views) view->StartTabTimers();
}

void CBackupSetViewArray::RefreshAfterRun(const CDirInfo* set) {
  for (auto& view : m_Views) {
    const CDirInfo* shown = view->GetSet();
    if (!shown || view->IsGroupView()) continue;
    if (!set || shown->IsThisBackupSet(set)) view->RefreshTabsAfterRun();
  }
}

CWnd* CBackupSetViewArray::FindTabWindow(const CDirInfo* item, int kind) const {
  CBackupSetView* view = FindView(item);
  return view ? view->FindTabWindow(kind) : nullptr;
}

BOOL CBackupSetViewData::IsSavedFilesTabActive() const {
  return m_pCurrentView && m_pCurrentView->GetViewMode() == CBackupSetView::TAB_SAVED_FILES;
}

CWnd* CBackupSetViewData::GetSavedFilesPane() const {
  return m_pCurrentView ? m_pCurrentView->FindTabWindow(CBackupSetView::TAB_SAVED_FILES) : nullptr;
}

KString CBackupSetViewData::GetSavedFilesStatusText() const {
  if (!g_pLangManager) return KString();
  if (!m_pCurrentView || !m_pCurrentView->GetSet() || m_pCurrentView->IsGroupView()) return g_pLangManager->GetMessage(IDS_CHOOSE_SET_IN_TREE);
  // If the pane is not a CSavedFilesFrm, the ready text below is used.
  if (IsSavedFilesTabActive())
    if (auto* pane = dynamic_cast<CSavedFilesFrm*>(GetSavedFilesPane())) return pane->GetSelectionStatusText();
  return g_pLangManager->GetMessage(IDS_STATUS_READY);
}

int CBackupSetViewData::ActivateCurrentTabContent() {
  return m_pCurrentView ? m_pCurrentView->ActivateCurrentTabContent() : 0;
}

int CBackupSetViewData::RestoreSavedFilesSelection() {
  if (!m_pCurrentView || !m_pCurrentView->GetSet() || !GetSavedFilesPane()) return 0;
  // Selected first, so that the tab's content has its chance to load before the selection is
  // restored. The result is 0 on every path.
  m_pCurrentView->SelectTabKind(CBackupSetView::TAB_SAVED_FILES);
  if (auto* pane = dynamic_cast<CSavedFilesFrm*>(GetSavedFilesPane())) pane->RestoreSelection();
  return 0;
}
