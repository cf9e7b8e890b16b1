#pragma once
// CBSWizardFactory: every backup set is made and edited through it. It
// takes a copy of the caller's set, runs the wizard sheet on the copy with
// the pages its subclass adds, and on Finish writes the copy back: into the
// sets database and the scheduler, or into the caller's set. The simple
// wizard's page can hand over to the full wizard (it ends the sheet with
// its own template number); the run then starts again with the full page
// list on the same copy, so what was chosen so far stays.
#include <memory>

#include "engine/core/DirInfo.h"
#include "gui/LogoPropertySheet.h"

class CBSWizardFactory {
 public:
  // Results of Run.
  enum { RUN_CANCELLED = -1, RUN_FAILED = 0, RUN_APPLIED = 1 };

  // `set`: the set to edit or copy, or null for a new one; `asNew`: make a
  // new set (from `set` when given); `group`: the group a new set joins.
  CBSWizardFactory(CDirInfo* set, int asNew, const TCHAR* group);
  virtual ~CBSWizardFactory();

  int Run(int simple, int saveToDatabase);
  // The identity string of the copy after Apply (how callers find it).
  KString GetSetName() const { return m_strResultName; }
  // Writes the copy back; throws an int language text number on failure.
  virtual void Apply(int saveToDatabase);
  virtual BOOL AddPages(int simple) = 0;
  virtual void OnFinish() = 0;

  CDirInfo& GetSetCopy() { return m_SetCopy; }
  CLogoPropertySheet& GetSheet() { return m_Sheet; }
  int IsNew() const { return m_nAsNew; }

 protected:
  CDirInfo m_SetCopy;
  CDirInfo* m_pSet;  // the caller's; not owned
  int m_nAsNew;
  CLogoPropertySheet m_Sheet;
  KString m_strResultName;
};
