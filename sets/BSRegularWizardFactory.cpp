#include "sets/BSRegularWizardFactory.h"

#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "resources/sets.h"
#include "sets/BSWizardPage.h"
#include "sets/PageTitles.h"
#include "shell/OEMInfo.h"

namespace {
constexpr const TCHAR* kIntervalKey = _T("interval=");
}  // namespace

CBSRegularWizardFactory::CBSRegularWizardFactory(CDirInfo* set, int asNew, const TCHAR* group)
    : CBSWizardFactory(set, asNew, group) {}

CBSRegularWizardFactory::~CBSRegularWizardFactory() = default;

int CBSRegularWizardFactory::GetCDPInterval(const CReserveSet& set) {
  const KString& text = set.m_strCDPConfiguration;
  const int at = text.Find(kIntervalKey);
  if (at < 0) return 0;
  long seconds = 0;
  for (int i = at + 9; i < text.GetLength() && text[i] >= '0' && text[i] <= '9' && seconds < 100000000; ++i)
    seconds = seconds * 10 + (text[i] - '0');
  return static_cast<int>(seconds);
}

void CBSRegularWizardFactory::SetCDPInterval(CReserveSet& set, int seconds) {
  if (seconds <= 0) {
    set.m_strCDPConfiguration.Empty();
    return;
  }
  set.m_strCDPConfiguration.Format(_T("interval=%d"), seconds);
}

BOOL CBSRegularWizardFactory::IsCDPAvailable() const {
  return g_pOEMInfo ? g_pOEMInfo->SHOW_BACKUP_SET_CDP_FIELDS != 0 : TRUE;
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
  caption.Format(_T("%s : %s"), static_cast<const TCHAR*>(g_pLangManager->GetMessage(1314, index + 1, count)),
                 static_cast<const TCHAR*>(g_pLangManager->GetMessage(titleText)));
  return caption;
}

BOOL CBSRegularWizardFactory::AddPages(int simple) {
  const int cdpInterval = GetCDPInterval(m_SetCopy);
  m_bIsCDPSet = m_pSet && cdpInterval > 0;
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
      m_pSchedulePage->m_bCDPOn = cdpInterval > 0;
      m_pSchedulePage->m_nCDPInterval = cdpInterval > 0 ? cdpInterval / 60 : 1;
    }
  }
  return TRUE;
}

void CBSRegularWizardFactory::OnFinish() {
  if (!IsCDPAvailable() || !m_pSchedulePage) return;
  SetCDPInterval(m_SetCopy, m_pSchedulePage->m_bCDPOn ? m_pSchedulePage->m_nCDPInterval * 60 : 0);
}
