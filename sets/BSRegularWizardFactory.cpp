#include "sets/BSRegularWizardFactory.h"

#include "engine/cdp/CDPToolAPI.h"
#include "engine/base/ReserveState.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/PageTitles.h"
#include "resources/sets.h"
#include "sets/BSWizardPage.h"
#include "sets/SetOperations.h"
#include "util/CaseTables.h"

namespace {
// "The settings could not be saved", with the data folder to check.
constexpr int kSettingsNotSaved = 1451;
// The tool names the watched set by its description, in any case.
bool SameDescription(const KString& a, const KString& b) { return CompareStringsNoCase(a, b) == 0; }
}  // namespace

CBSRegularWizardFactory::CBSRegularWizardFactory(CDirInfo* set, int asNew, const TCHAR* group)
    : CBSWizardFactory(set, asNew, group) {
  // A missing file is a tool never configured: no set is watched.
  m_CDPConfiguration.Load(CCDPToolAPI::GetIniFileName());
}

CBSRegularWizardFactory::~CBSRegularWizardFactory() = default;

BOOL CBSRegularWizardFactory::IsCDPAvailable() const {
  if (!g_pOEMInfo || !g_pOEMInfo->SHOW_BACKUP_SET_CDP_FIELDS || CReserveState::IsNetworkAdminMode()) return FALSE;
  return CCDPToolAPI::Run(1, _T("")) ? TRUE : FALSE;
}

std::vector<CBSRegularWizardFactory::PageInfo> CBSRegularWizardFactory::GetPageList(int simple) {
  if (simple) return {{IDD_BSW_SIMPLE_NAME, 3124}, {IDD_BSW_SIMPLE, 3487}};
  std::vector<PageInfo> pages = {{IDD_BSW_NAME, 3124},
                                 {IDD_BSW_SOURCES, 6},
                                 {GetStorageKindPageTemplate(), 25007},
                                 {IDD_BSW_FOLDER, 25007},
                                 {IDD_BSW_FTP, 25007},
                                 {IDD_BSW_TAPE, 25007},
                                 {IDD_BSW_SCHEDULE, 25008},
                                 {IDD_BSW_COMMANDS, 27023}};
  if (g_pOEMInfo && g_pOEMInfo->HIDE_EXTERNAL_COMMANDS_PAGE) pages.pop_back();
  return pages;
}

KString CBSRegularWizardFactory::MakePageCaption(int index, int count, int titleText) {
  if (!g_pLangManager) return KString();
  KString caption;
  caption.Format(_T("%s : %s"), static_cast<const TCHAR*>(g_pLangManager->GetMessage(IDS_WIZARD_STEP_OF, index + 1, count)),
                 static_cast<const TCHAR*>(g_pLangManager->GetMessage(titleText)));
  return caption;
}

BOOL CBSRegularWizardFactory::AddPages(int simple) {
  // Only the set being edited can be the watched one: a new set made from
  // it is another set, and must neither take the protection over unasked
  // nor end it for the original.
  m_bIsCDPSet = m_pSet && !m_nAsNew && !m_CDPConfiguration.m_strSetName.IsEmpty() &&
                SameDescription(m_pSet->m_strDescription, m_CDPConfiguration.m_strSetName);
  m_Pages.clear();
  m_pSchedulePage = nullptr;
  const std::vector<PageInfo> list = GetPageList(simple);
  const int count = static_cast<int>(list.size());
  const int start = m_pSet && !m_nAsNew ? 1 : 0;
  for (int index = start; index < count; ++index) {
    auto* page = new CBSWizardPage(list[index].templateId, &m_SetCopy);
    SetPageTitle(page, InternPageTitle(g_PageTitles, MakePageCaption(index, count, list[index].titleText)));
    m_Sheet.AddPage(page);
    m_Pages.push_back(page);
    if (list[index].templateId == IDD_BSW_SCHEDULE || list[index].templateId == IDD_BSW_SIMPLE) m_pSchedulePage = page;
  }
  if (m_pSchedulePage) {
    m_pSchedulePage->m_bCDPAvailable = IsCDPAvailable();
    if (m_pSchedulePage->m_bCDPAvailable) {
      m_pSchedulePage->m_bCDPOn = m_bIsCDPSet;
      m_pSchedulePage->m_nCDPInterval = m_bIsCDPSet ? m_CDPConfiguration.m_nInterval / 60 : 1;
    }
  }
  return TRUE;
}

void CBSRegularWizardFactory::OnFinish() {
  m_bCDPChanged = m_bCDPStart = 0;
  if (!m_pSchedulePage || !IsCDPAvailable()) return;
  CFileMonitoringBackupAPI::CBackupConfiguration& config = m_CDPConfiguration;
  const int on = m_pSchedulePage->m_bCDPOn ? 1 : 0;
  const int interval = m_pSchedulePage->m_nCDPInterval * 60;
  const int remote = m_SetCopy.m_nStorageType == CReserveSet::STORAGE_FTP ||
                             m_SetCopy.m_nStorageType == CReserveSet::STORAGE_ZIP_COPY_FTP
                         ? 1
                         : 0;
  // The file is written only when what it says changes: a set that stays
  // unwatched leaves it alone, so a change the tool made meanwhile stays.
  m_bCDPChanged = on != m_bIsCDPSet ||
                  (on && (!SameDescription(config.m_strSetName, m_SetCopy.m_strDescription) ||
                          config.m_nInterval != interval || config.m_bRemoteStorage != remote));
  if (on) {
    config.m_strSetName = m_SetCopy.m_strDescription;
    config.m_nInterval = interval;
    config.m_bRemoteStorage = remote;
  } else if (m_bIsCDPSet) {
    config.m_strSetName.Empty();
  }
  m_bCDPStart = on;
}

void CBSRegularWizardFactory::Apply(int saveToDatabase) {
  // The set first: when it cannot be saved (its description taken by
  // another set, say), the tool keeps watching what it watched.
  CBSWizardFactory::Apply(saveToDatabase);
  const int changed = m_bCDPChanged, start = m_bCDPStart;
  m_bCDPChanged = m_bCDPStart = 0;
  // A tool started on a file that could not be written would watch what
  // the user just turned away from.
  if (changed && !m_CDPConfiguration.Save(CCDPToolAPI::GetIniFileName())) {
    ShowInfoMessage(kSettingsNotSaved, 0);
    return;
  }
  if (start) RunCDPTool(1);
}
