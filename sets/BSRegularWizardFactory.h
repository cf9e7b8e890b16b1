#pragma once
// CBSRegularWizardFactory: the set wizard of the main window and of the
// command line: the simple wizard (the name page for a new set, then the
// all-in-one page) or the full wizard (name, sources, storage kind, the
// storage page of the kind, schedule, external commands).
//
// Continuous protection: the schedule page (and the simple page) offer to
// watch the set continuously at an interval. Which set is watched, and how
// often, is the protection tool's configuration file (one set per user); the
// factory loads it when it is made, shows the set's part of it on the page,
// and on Finish writes it back and starts the tool when the set is to be
// watched.
#include <vector>

#include "engine/cdp/FileMonitoringBackupAPI.h"
#include "sets/BSWizardFactory.h"

class CBSWizardPage;

class CBSRegularWizardFactory : public CBSWizardFactory {
 public:
  struct PageInfo {
    UINT templateId;
    int titleText;
  };

  CBSRegularWizardFactory(CDirInfo* set, int asNew, const TCHAR* group);
  ~CBSRegularWizardFactory() override;

  BOOL AddPages(int simple) override;
  // Takes the page's protection choice into the configuration; the file is
  // written, and the tool started, once the set itself has been applied.
  void OnFinish() override;
  void Apply(int saveToDatabase) override;
  // The branding shows the protection fields and the tool can run here; the
  // console of a network administrator edits other computers' sets, which
  // this computer's tool does not watch.
  BOOL IsCDPAvailable() const;

  // The pages of the full or the simple list (the storage-kind page by
  // the encryption of this computer, the commands page unless hidden).
  static std::vector<PageInfo> GetPageList(int simple);
  // "<n> of <count> : <title>" for the page at `index` of a list of `count`.
  static KString MakePageCaption(int index, int count, int titleText);

  CBSWizardPage* GetSchedulePage() const { return m_pSchedulePage; }
  const std::vector<CBSWizardPage*>& GetPages() const { return m_Pages; }
  const CFileMonitoringBackupAPI::CBackupConfiguration& GetCDPConfiguration() const { return m_CDPConfiguration; }
  int IsCDPSet() const { return m_bIsCDPSet; }

 private:
  CBSWizardPage* m_pSchedulePage = nullptr;  // owned by the sheet
  std::vector<CBSWizardPage*> m_Pages;       // owned by the sheet
  CFileMonitoringBackupAPI::CBackupConfiguration m_CDPConfiguration;
  int m_bIsCDPSet = 0;
  // Set by OnFinish for Apply.
  int m_bCDPChanged = 0;
  int m_bCDPStart = 0;
};
