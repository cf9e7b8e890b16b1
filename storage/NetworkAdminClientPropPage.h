#pragma once
// The two pages of a managed computer's record in the console's wizard:
// CNetworkAdminClientPropPage (address, access password, the values of the
// template variables, encryption key) and CNetworkAdminUserAuthPage (the
// account the computer's tasks run as). Both work on the record they are
// given. A text that the console's list of computers cannot store ("&" or a
// line break) is refused at entry.
#include "platform/ui/ComboBox.h"
#include "platform/ui/PropertySheet.h"
#include "resources/storage.h"
#include "storage/NetworkAdminDatabase.h"
#include "storage/SealedPasswordFields.h"

class CNetworkAdminClientPropPage : public CPropertyPage {
 public:
  enum { IDD = IDD_NETWORK_ADMIN_CLIENT_PAGE };
  enum { IDS_USER = 1155, IDS_PASSWORD = 1156, IDS_NO_NAME = 2340, IDS_NO_ACCESS_PASSWORD = 2343,
         IDS_BROWSE_TITLE = 3132, IDS_CANNOT_STORE = 44133, IDS_NAME_WITH_PORT = 44135 };
  LPCTSTR GetLangBlock() const override { return _T("NetworkAdminClientPropPage"); }

  explicit CNetworkAdminClientPropPage(CNAClientInfo* record);

  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;
  // Browse: the computers the console knows and the hosts Avahi names
  // (CNetworkAdminComputerPickerDlg); the one chosen becomes the name.
  void OnBrowseComputer();
  // The names of the console's computers, offered by Browse.
  void SetKnownComputers(const KStringArray& names) { m_Known = names; }
  // Whether a new password can be kept now (FALSE: the key of the
  // passwords is out of reach, and a password given is refused).
  void SetCanKeepPasswords(BOOL can) { m_bCanKeepPasswords = can; }

  // A computer's name that carries a port: a host name, an IPv4 address or
  // a bracketed IPv6 address followed by ":" and digits. An IPv6 address
  // alone, bare or in brackets, carries none.
  static BOOL NameHasPort(const KString& name);
  // The name as it is kept and looked up: an IPv6 address without its
  // brackets, every other name as given.
  static KString NormalizeName(const KString& name);

  CComboBox m_KeyCombo;

 private:
  CNAClientInfo* m_pRecord;
  KStringArray m_Known;
  BOOL m_bCanKeepPasswords = TRUE;
};

class CNetworkAdminUserAuthPage : public CPropertyPage {
 public:
  enum { IDD = IDD_NETWORK_ADMIN_USER_AUTH_PAGE };
  LPCTSTR GetLangBlock() const override { return _T("NetworkAdminUserAuthPage"); }

  explicit CNetworkAdminUserAuthPage(CNAClientInfo* record);

  BOOL OnSetActive() override;
  BOOL OnWizardFinish() override;
  void DoDataExchange(CDataExchange* dx) override;
  void SetCanKeepPasswords(BOOL can) { m_bCanKeepPasswords = can; }

 private:
  CNAClientInfo* m_pRecord;
  BOOL m_bCanKeepPasswords = TRUE;
};


// Shows the refusal of a text the computer list cannot store; TRUE when the
// record's texts can all be stored.
BOOL CheckStorableFields(const CNAClientInfo& record);
