#include "sets/BSWizardFactory.h"

#include "engine/base/ReserveState.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/StorageHelpers.h"
#include "platform/ui/WinApp.h"
#include "resources/sets.h"
#include "sets/ScheduleManagerAPI.h"
#include "sets/SetOperations.h"
#include "util/ClassLinkList2.h"


namespace {
constexpr int kSheetCaption = 153;
}  // namespace

CBSWizardFactory::CBSWizardFactory(CDirInfo* set, int asNew, const TCHAR* group)
    : m_pSet(set), m_nAsNew(asNew), m_Sheet(kSheetCaption) {
  if (set) m_SetCopy.Copy(set);
  if (!set && asNew && g_pOEMInfo && g_pOEMInfo->IS_DEFAULT_PATCH_MODE) m_SetCopy.m_nPatchMode = 1;
  if (group) m_SetCopy.m_strGroupName = group;
  if (asNew) {
    // A new set made from another one is a set of its own: it gets its
    // identity when it is first saved, and has never run.
    m_SetCopy.m_strId.Empty();
    m_SetCopy.m_strName.Empty();
    m_SetCopy.m_nFirstRunMarker = 0;
    m_SetCopy.m_nLastBackupTime = 0;
    m_SetCopy.m_nLastFullBackupTime = 0;
    m_SetCopy.m_nCreatedTime = 0;
  }
}

CBSWizardFactory::~CBSWizardFactory() { m_Sheet.DeleteAllPages(); }

int CBSWizardFactory::Run(int simple, int saveToDatabase) {
  for (;;) {
    const BOOL unnamed = m_SetCopy.m_strName.IsEmpty();
    m_SetCopy.AutoConfigureStorage();
    // A new set is named from its description as the wizard leaves it, when
    // it is saved: a description it came with (a template's, a copied
    // set's) must not name it, or a renamed set would keep that name, the
    // folder of its backups on the storage.
    if (m_nAsNew && unnamed) m_SetCopy.m_strName.Empty();
    if (m_nAsNew) {
      ClassLinkList2<CFTPclient::CLogonInfo> logons(1);
      if (CollectFTPLogons(logons) == 1 && logons.GetFirst()) m_SetCopy.m_FTPLogon = *logons.GetFirst();
    }
    m_Sheet.ShowProgramLogo();
    m_Sheet.SetWizardMode();
    if (!AddPages(simple)) return RUN_FAILED;
    INT_PTR result = m_Sheet.DoModal();
    if (result == IDD_BSW_SIMPLE) {
      m_Sheet.DeleteAllPages();
      simple = 0;
      continue;
    }
    if (result == ID_WIZFINISH || result == IDOK) result = 1;
    if (result == 1) OnFinish();
    m_Sheet.DeleteAllPages();
    if (result != 1) return RUN_CANCELLED;
    break;
  }
  CWnd* main = AfxGetMainWnd();
  if (main) main->BeginWaitCursor();
  int result = RUN_APPLIED;
  try {
    Apply(saveToDatabase);
  } catch (int id) {
    result = RUN_FAILED;
    if (main) main->EndWaitCursor();
    main = nullptr;
    ShowInfoMessage(id, 0);
  }
  if (main) main->EndWaitCursor();
  return result;
}

void CBSWizardFactory::Apply(int saveToDatabase) {
  if (m_pSet && !m_nAsNew && !m_pSet->m_strId.IsEmpty() && !m_pSet->IsThisBackupSet(&m_SetCopy)) throw 3404;
  if (saveToDatabase) {
    SaveBackupSetOrThrow(&m_SetCopy);
    // Deleting the task is the only scheduler change a network
    // administrator's console may make: the sets it edits are another
    // computer's, whose tasks are written there.
    if (!CReserveState::IsNetworkAdminMode()) {
      CScheduleManagerAPI scheduler;
      scheduler.DeleteTask(&m_SetCopy, nullptr);
      if (m_SetCopy.m_Trigger.IsOn()) RestartScheduler();
    }
  } else if (m_pSet) {
    m_pSet->Copy(&m_SetCopy);
  }
  m_strResultName = m_SetCopy.m_strName.IsEmpty() ? m_SetCopy.GetDisplayDescription() : m_SetCopy.m_strName;
}
