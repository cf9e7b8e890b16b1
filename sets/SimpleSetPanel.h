#pragma once
// CSimpleSetPanel: the state of the simple wizard's all-in-one page: four
// presets of what to back up (documents, pictures, music, mail), a folder
// or an FTP server as storage, copy mode, keeping versions for some days,
// a daily run at a full hour with full runs every few days. The page shows
// a set only when everything about the set fits these few choices
// (CanShow); any other set goes to the full wizard.
//
// CSimpleSetPresets gives the folders the presets stand for: the user's
// Documents, Pictures and Music folders, and the profile folders of this
// system's mail programs.
#include "engine/storages/FTPclient.h"
#include "engine/core/FileFilterList.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialog.h"

class CReserveSet;
class CHTMLStatic;
class CBSWizardPage;

class CSimpleSetPresets {
 public:
  // Each ends with '/', empty when the system has no such folder.
  static KString GetDocuments();
  static KString GetPictures();
  static KString GetMusic();
  // The mail programs' profile folders that exist, without duplicates.
  static void GetMailStoreFolders(KStringArray& folders);
  // `inner` lies inside `outer` (ignoring case), as Pictures and Music
  // often lie inside Documents.
  static BOOL IsInside(const KString& outer, const KString& inner);
};

class CSimpleSetPanel {
 public:
  enum { STORAGE_FTP = 0, STORAGE_FOLDER = 1 };

  CSimpleSetPanel() { Reset(); }
  void Reset();

  // Part of the page's data exchange; `summary` is the page's HTML static.
  void Exchange(CDataExchange* dx, CReserveSet* set);
  // Fills the panel from the set; FALSE when the page cannot show it.
  BOOL Load(CReserveSet* set, CDialog* page);
  BOOL CanShow(CReserveSet* set);
  BOOL LoadPresets(CReserveSet* set);
  BOOL LoadStorage(CReserveSet* set);
  BOOL LoadSchedule(CReserveSet* set);

  void StorePresets(CReserveSet* set);
  // Writes the choices into the set; throws a language text number, or
  // the text (kept by the panel) that names a ticked folder that does not
  // exist.
  void StoreProperties(CReserveSet* set);
  // The ticked folder of Documents, Pictures or Music that does not exist,
  // with the name of its box; empty when there is none.
  KString FindMissingPreset(KString& name) const;
  // The parts of StoreProperties, each throwing the number of its first
  // wrong field.
  void StoreStorage(CReserveSet* set);
  void StoreSchedule(CReserveSet* set);
  void StoreRetention(CReserveSet* set);
  // The key of the page's key list (none in copy mode).
  void StoreKey(CReserveSet* set);
  // StoreProperties, then the key of the page's key list.
  void Store(CReserveSet* set, CDialog* page);
  // Writes every choice that is complete into the set and skips the rest,
  // never throwing: what the full wizard starts from when the user leaves
  // this page for it.
  void CarryOver(CReserveSet* set);
  // The folder path field changed: a path typed there (not one the page
  // wrote) chooses the folder as the storage. TRUE when it did.
  BOOL FolderTyped(CDialog* page);
  BOOL StoreKeepErrors(CReserveSet* set, CDialog* page);
  // Store; an incomplete FTP logon opens the logon dialog and tries again
  // after OK. Throws what it cannot mend.
  void StoreAsking(CReserveSet* set, CDialog* page);

  void UpdateLayout(CDialog* page);
  void WarnMailWithCDP(BOOL cdpOn);

  static void AddAllFilesFolder(CFileFilterList& list, const TCHAR* path);
  static KString BuildFilterSummaryHtml(const CFileFilterList& list);
  static KString JoinTypeNames(const KStringArray& names);
  static KString GetFtpCaption(const CFTPclient::CLogonInfo& logon);

  int m_bDocuments;
  int m_bPictures;
  int m_bMusic;
  int m_bMail;
  int m_bCustom;
  int m_nStorage;
  CString m_strFolder;
  int m_bCopyMode;
  int m_bKeepVersions;
  int m_nKeepDays;
  int m_bDaily;
  int m_nHour;
  int m_bFullRuns;
  int m_nFullRunDays;
  CSpinButtonCtrl m_Spin;
  CComboBox m_KeyCombo;

 private:
  KString m_strError;  // the text StoreProperties threw last
};
