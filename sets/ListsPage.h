#pragma once
// CListsPage: the file types of one file-types database, one row each
// (title and extension list), with commands to add, change and delete a
// type. Adding and changing run the file-type wizard: a name page, a page
// for typing the extension list, and a page that offers the extensions
// this system knows.
#include "engine/core/FileTypeInfo.h"
#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"

class CListsPage : public CPropertyPage {
 public:
  explicit CListsPage(const TCHAR* databasePath);
  LPCTSTR GetLangBlock() const override { return _T("ListsPage"); }

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  const MessageMap* GetMessageMap() const override;

  // Runs the wizard on `type` (a new type when its title is empty); saves
  // it into the database when the wizard finished. Works without a window.
  INT_PTR RunTypeWizard(int wizard, CFileTypeInfo& type);
  void FillTypeList();
  BOOL GetRowType(int row, CFileTypeInfo& type);

  void OnNewType();
  void OnDeleteType();
  void OnEditType();
  void OnListDblClk(NMHDR* header, LRESULT* result);

  TListCtrl& GetList() { return m_List; }
  const KString& GetDatabasePath() const { return m_strDatabasePath; }

 private:
  TListCtrl m_List;
  CImageList m_Images;
  KString m_strDatabasePath;
};
