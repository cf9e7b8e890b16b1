#pragma once
// CListsWizardPage2: the chooser page of the file-type wizard: the
// extensions this system knows in two lists, available and included, moved
// one by one or by groups. The groups come from "ftgroups.dat" beside the
// program's resources: records of two fields, the group key (its title is
// the text of that key in language block "FileTypesGroups") and its value,
// an extension list ("*.jpg;*.png") or a content type ("image"); an empty
// value is the key itself.
#include "engine/core/FileTypeInfo.h"
#include "gui/listctrl/TListCtrl.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"

class CListsWizardPage2 : public CPropertyPage {
 public:
  explicit CListsWizardPage2(CFileTypeInfo* type);
  LPCTSTR GetLangBlock() const override { return _T("ListsWizardPage2"); }

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardBack() override;
  BOOL OnWizardFinish() override;
  const MessageMap* GetMessageMap() const override;

  void FillExtensionLists();
  void MoveSelected(TListCtrl& source, TListCtrl& target);
  // Shows the group menu under `button` and moves the chosen group's rows.
  void MoveGroup(TListCtrl& source, TListCtrl& target, int button);
  // Moves the rows of `source` that belong to the group value.
  void MoveGroupRows(TListCtrl& source, TListCtrl& target, const KString& value);

  TListCtrl& GetAvailable() { return m_Available; }
  TListCtrl& GetIncluded() { return m_Included; }
  const KStringArray& GetPatterns() const { return m_Patterns; }

  // The group records of "ftgroups.dat": key and value pairs; FALSE when
  // the file cannot be read.
  static BOOL ReadGroups(KStringArray& keys, KStringArray& values);
  // Where the MIME database is read (tests give a small one).
  static std::string s_strMimeFolder;

 private:
  void OnAdd() { MoveSelected(m_Available, m_Included); }
  void OnRemove() { MoveSelected(m_Included, m_Available); }
  void OnAddGroup() { MoveGroup(m_Available, m_Included, IDC_LISTSW_ADD_GROUP); }
  void OnRemoveGroup() { MoveGroup(m_Included, m_Available, IDC_LISTS_EDIT); }
  void OnAvailableDblClk(NMHDR*, LRESULT* result) { *result = 0, OnAdd(); }
  void OnIncludedDblClk(NMHDR*, LRESULT* result) { *result = 0, OnRemove(); }
  void OnAvailableChanged(NMHDR*, LRESULT* result);
  void OnIncludedChanged(NMHDR*, LRESULT* result);
  void AppendRow(TListCtrl& list, const KString& text, int image, int pattern);

  TListCtrl m_Included;
  TListCtrl m_Available;
  KStringArray m_Patterns;
  KStringArray m_ContentTypes;
  CImageList m_Images;
  CFileTypeInfo* m_pType;  // not owned
};
