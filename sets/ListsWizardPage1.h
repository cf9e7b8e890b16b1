#pragma once
// CListsWizardPage1: two pages of the file-type wizard on one template: the
// name page (with a database: the type's title, and whether to choose its
// extensions from the system's or to type them) and the manual page
// (without: the extension list typed by hand). The text base (1700 or
// 1800) chooses the page's three texts.
#include "engine/core/FileTypeInfo.h"
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"

class CFileTypesDatabase;

class CListsWizardPage1 : public CPropertyPage {
 public:
  enum { CHOOSE_FROM_SYSTEM = 0, TYPE_BY_HAND = 1 };
  CListsWizardPage1(CFileTypeInfo* type, CFileTypesDatabase* database, int textBase);
  LPCTSTR GetLangBlock() const override { return _T("ListsWizardPage1"); }

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  BOOL OnWizardFinish() override;

  int m_nChoice = CHOOSE_FROM_SYSTEM;
  int m_nTextBase;
  CFileTypeInfo* m_pType;            // not owned
  CFileTypesDatabase* m_pDatabase;   // not owned; null on the manual page
  int m_bExistingType = 0;

 private:
  BOOL IsNamePage() const { return m_pDatabase != nullptr; }
};
