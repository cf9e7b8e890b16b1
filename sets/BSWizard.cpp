/*
 * Supplies the pages for a wizard run and, for its one-page form, keeps the repair choice in the
 * registry. Both forms edit the same m_SetCopy, and the full form borrows its page list and
 * captions from CBSRegularWizardFactory. Run may call AddPages a second time, after deleting the
 * first pages, so m_Pages is rebuilt on each call; OnFinish reads it while the pages still exist.
 */
#include "sets/BSWizard.h"

#include "engine/base/BackupSettingNames.h"
#include "gui/Globals.h"
#include "gui/LangManager.h"
#include "gui/PageTitles.h"
#include "gui/ProgramRegistryKey.h"
#include "resources/sets.h"
#include "sets/BSRegularWizardFactory.h"
#include "sets/BSWizardPage.h"

CBSWizard::CBSWizard(CDirInfo* set, int asNew) : CBSWizardFactory(set, asNew, nullptr) {}

CBSWizard::~CBSWizard() = default;

BOOL CBSWizard::AddPages(int simple) {
  m_Pages.clear();
  if (simple) {
    auto* page = new CBSWizardPage(IDD_BSW_CDP_SIMPLE, &m_SetCopy);
    SetPageTitle(page, InternPageTitle(g_PageTitles, g_pLangManager ? g_pLangManager->GetMessage(IDS_BACKUP_SET_TITLE) : KString()));
    // The tool is the continuous protection: the page offers none of it.
    page->m_bCDPAvailable = 0;
    CProgramRegistryKey key(HKEY_CURRENT_USER);
    page->m_bRepairAutoSave =
        key.GetStringValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY) == CBackupSettingNames::REPAIR_AUTO_BACKUP;
    m_Sheet.AddPage(page);
    m_Pages.push_back(page);
    return TRUE;
  }
  const std::vector<CBSRegularWizardFactory::PageInfo> list = CBSRegularWizardFactory::GetPageList(0);
  const int count = static_cast<int>(list.size());
  // An existing set starts after the name page, yet the captions count the whole list: with eight
  // pages, the first one shown is step 2 of 8.
  const int start = m_pSet && !m_nAsNew ? 1 : 0;
  for (int index = start; index < count; ++index) {
    auto* page = new CBSWizardPage(list[index].templateId, &m_SetCopy);
    SetPageTitle(page, InternPageTitle(g_PageTitles, CBSRegularWizardFactory::MakePageCaption(
                                                         index, count, list[index].titleText)));
    page->m_bCDPAvailable = 0;
    m_Sheet.AddPage(page);
    m_Pages.push_back(page);
  }
  return TRUE;
}

void CBSWizard::OnFinish() {
  // -1 means that no simple page was in the sheet, which is also the case after a switch to the
  // full wizard; the stored choice then stays as it was.
  int automatic = -1;
  for (CBSWizardPage* page : m_Pages)
    if (page->GetTemplateId() == IDD_BSW_CDP_SIMPLE) automatic = page->m_bRepairAutoSave;
  if (automatic < 0) return;  // the full wizard does not ask
  CProgramRegistryKey key(HKEY_CURRENT_USER);
  // Off is stored by removing the value, since AddPages ticks the box only for the
  // REPAIR_AUTO_BACKUP text.
  if (automatic)
    key.SetStringValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY, CBackupSettingNames::REPAIR_AUTO_BACKUP);
  else
    key.DeleteValue(CBackupSettingNames::REPAIR_AUTO_SAVE_KEY);
}
