#pragma once
// CBSWizard: the set wizard of the continuous-protection tool: one page
// (the simple page without a schedule, with the automatic saving of repair
// information) on the wizard's copy of the monitored set. A set that page
// cannot show goes on in the full wizard, as in the main window. On Finish
// the repair choice is kept under the program key.
#include <vector>

#include "sets/BSWizardFactory.h"

class CBSWizardPage;

class CBSWizard : public CBSWizardFactory {
 public:
  CBSWizard(CDirInfo* set, int asNew);
  ~CBSWizard() override;

  BOOL AddPages(int simple) override;
  void OnFinish() override;

  const std::vector<CBSWizardPage*>& GetPages() const { return m_Pages; }

 private:
  std::vector<CBSWizardPage*> m_Pages;  // owned by the sheet
};
