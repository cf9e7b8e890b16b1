#pragma once
// CStoredSetChoiceDlg: the sets whose backups a storage holds, offered to a
// set that has none of its own there (as a set made anew on a computer
// after the old one was lost, under another name than the old set's). The
// chosen name becomes the set's, so that its old backups are found and its
// next backups join them. Enter keeps the set's own name: a set is taken
// only by a click on "Use these backups", and the one whose folders are the
// set's (FindStoredSetOfFolders) is the only one chosen beforehand.
#include "platform/ui/Dialog.h"
#include "platform/ui/ListBox.h"
#include "resources/runs.h"
#include "util/KStringArray.h"

class CReserveSet;

class CStoredSetChoiceDlg : public CDialog {
 public:
  enum { IDD = IDD_STORED_SET_CHOICE };
  LPCTSTR GetLangBlock() const override { return _T("StoredSetChoiceDlg"); }

  // `preselected`: the name chosen when the dialog opens (empty: none).
  CStoredSetChoiceDlg(const KString& setName, const KStringArray& names, const KString& preselected, CWnd* parent);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
  const MessageMap* GetMessageMap() const override;

  CListBox& GetList() { return m_List; }
  // The name chosen with OK.
  const KString& GetChosenName() const { return m_strChosen; }

 private:
  // "Use these backups" only while a set is chosen.
  void OnSelectionChanged();

  CListBox m_List;
  KString m_strSetName;
  KString m_strPreselected;
  KStringArray m_Names;
  KString m_strChosen;
};

// What OfferStoredSets did.
enum { STORED_SETS_NONE = 0, STORED_SET_TAKEN = 1, STORED_SET_REFUSED = -1 };

// When the set's storage holds backups of sets of other names and none of
// the set's own, offers them (sets of this computer left out) (CStoredSetChoiceDlg); the chosen name becomes
// the set's (TakeStoredSetName). STORED_SETS_NONE when nothing was offered
// or the user kept the set's name, STORED_SET_TAKEN when the set took a
// name, STORED_SET_REFUSED when the name chosen cannot be taken (the user
// was told why). GUI thread.
int OfferStoredSets(CWnd* owner, CReserveSet& set);
