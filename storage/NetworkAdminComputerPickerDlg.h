#pragma once
// CNetworkAdminComputerPickerDlg: Browse on a managed computer's page. It
// lists the computers the console already knows and the hosts that Avahi
// (mDNS) names on the network, where avahi-browse runs; a double click or
// OK takes the chosen name. Where Avahi is not at hand the window says so.
#include "platform/ui/Dialog.h"
#include "platform/ui/ListBox.h"
#include "resources/storage.h"
#include "util/KStringArray.h"

class CNetworkAdminComputerPickerDlg : public CDialog {
 public:
  enum { IDD = IDD_NETWORK_ADMIN_COMPUTER_PICKER };
  enum { IDS_TITLE = 3132, IDS_NO_AVAHI = 44179, IDS_WITH_AVAHI = 44180 };
  // How long Avahi may take to tell what it knows (s).
  static constexpr int AVAHI_SECONDS = 5;

  // `known`: the names of the console's computers.
  CNetworkAdminComputerPickerDlg(CWnd* parent, const KStringArray& known);

  BOOL OnInitDialog() override;
  void OnOK() override;
  const MessageMap* GetMessageMap() const override;
  void OnListDoubleClick();

  // The name chosen (after OK).
  const KString& GetChosen() const { return m_strChosen; }

  // The host names in avahi-browse's parsable, resolved output ("=" lines:
  // the host is the seventh field), each once, sorted; names that could
  // not be a computer's name are left out.
  static KStringArray ParseAvahiHosts(const std::string& output);
  // The hosts Avahi names now; FALSE when Avahi is not at hand.
  static BOOL BrowseNetworkHosts(KStringArray& hosts);

  CListBox m_List;

 private:
  KStringArray m_Known;
  KString m_strChosen;
};
