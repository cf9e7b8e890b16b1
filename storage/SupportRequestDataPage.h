#pragma once
// CSupportRequestDataPage: the one page of the support request wizard. The
// user picks the backup sets to describe, whether their last log sessions
// and the program's registry settings go along, and on Finish the page
// packs them into one ZIP file, "support.sdt" in the per-user data folder,
// which the caller mails to support and deletes.
//
// A package never carries a secret: set passwords, logon users and
// passwords of FTP and online storages, mail and dial-up passwords, private
// keys and every setting whose name says it holds a password, key or token
// are emptied in the set files and registry exports before they are packed.
//
// Package entries, without folders: "<i>.ovt" (the set at list position i,
// a one-set database), "<i>.log" (its last log sessions) and
// "HKEY_CURRENT_USER.ovreg" / "HKEY_LOCAL_MACHINE.ovreg" (the program's
// registry key of each root, as saved registry files).
#include <memory>
#include <vector>

#include "platform/ui/CheckListBox.h"
#include "platform/ui/PropertySheet.h"
#include "resources/storage.h"
#include "util/KStringArray.h"

class CBitmapStatic;
class CDirInfo;
class CRegistryFile;

class CSupportRequestDataPage : public CPropertyPage {
 public:
  enum { IDD = IDD_SUPPORT_REQUEST_DATA };

  CSupportRequestDataPage();
  ~CSupportRequestDataPage() override;
  LPCTSTR GetLangBlock() const override { return _T("SupportRequestDataPage"); }

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  BOOL OnWizardFinish() override;
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;

  void OnIncludeSetsClicked();
  // Empties the list and frees its set objects.
  void FreeSets();

  // Empties every secret of the set's fields (see the file comment).
  static void RemoveSecrets(KStringArray& fields);
  // Empties every secret value of a saved registry file.
  static void RemoveSecrets(CRegistryFile& file);

  // The package written on Finish; empty when nothing was packed.
  KString m_strPackageFile;
  CCheckListBox m_SetList;
  int m_bIncludeRegistry = TRUE;
  CString m_strSessions = u"2";
  int m_bIncludeSets = TRUE;
  int m_bIncludeLogs = FALSE;

 private:
  // Builds the package from the dialog data.
  void WritePackage();
  std::unique_ptr<CBitmapStatic> m_pPicture;
  // The set objects the rows point to, owned here so that none outlives the
  // page however the sheet closes.
  std::vector<CDirInfo*> m_Sets;
};
