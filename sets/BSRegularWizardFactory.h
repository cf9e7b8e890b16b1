#pragma once
// CBSRegularWizardFactory: the set wizard of the main window and of the
// command line: the simple wizard (the name page for a new set, then the
// all-in-one page) or the full wizard (name, sources, storage kind, the
// storage page of the kind, schedule, external commands).
//
// Continuous protection: the schedule page (and the simple page) offer an
// interval at which the set is backed up continuously. It is kept with the
// set ("interval=<seconds>" in its continuous-protection field; empty when
// off), where the tool that acts on it reads it.
#include <vector>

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
  void OnFinish() override;
  BOOL IsCDPAvailable() const;

  // The pages of the full or the simple list (the storage-kind page by
  // the encryption of this computer, the commands page unless hidden).
  static std::vector<PageInfo> GetPageList(int simple);
  // "<n> of <count> : <title>" for the page at `index` of a list of `count`.
  static KString MakePageCaption(int index, int count, int titleText);

  // The continuous-protection interval in seconds kept with a set; 0 = off.
  static int GetCDPInterval(const CReserveSet& set);
  static void SetCDPInterval(CReserveSet& set, int seconds);

  CBSWizardPage* GetSchedulePage() const { return m_pSchedulePage; }
  const std::vector<CBSWizardPage*>& GetPages() const { return m_Pages; }

 private:
  CBSWizardPage* m_pSchedulePage = nullptr;  // owned by the sheet
  std::vector<CBSWizardPage*> m_Pages;       // owned by the sheet
  int m_bIsCDPSet = 0;
};
