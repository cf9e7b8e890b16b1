#pragma once
// CNetworkServerStatusDlg: the managed computer's command server while it
// runs: an icon in the notification area, and a small window (shown by a
// click on the icon) that tells what the computer does and which
// certificate it presents, so that the administrator can compare it with
// what the console shows. Closing the window stops the server after a
// question; commands under way are finished first.
#include "platform/ui/Dialog.h"
#include "resources/storage.h"
#include "storage/NetworkClientServer.h"

class CNetworkServerStatusDlg : public CDialog {
 public:
  enum { IDD = IDD_NETWORK_SERVER_STATUS };
  static constexpr UINT WM_TRAY_NOTIFY = 0x416;
  static constexpr UINT TRAY_ICON_ID = 96;
  // Question texts of stopping.
  enum { IDS_STOP_QUESTION = 44130, IDS_STOP_WHILE_BUSY = 130, IDS_STATUS_TEXT = 2976 };

  CNetworkServerStatusDlg();
  ~CNetworkServerStatusDlg() override;

  BOOL OnInitDialog() override;
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;

  void OnSize(UINT type, int cx, int cy);
  LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnHideToTray(WPARAM wParam, LPARAM lParam);
  BOOL IsInTray() const { return m_bInTray; }
  BOOL HasEnded() const { return m_bEnded; }

  CNetworkClientServer m_Server;
  KString m_strTitle;

 private:
  void AddTrayIcon();
  void RemoveTrayIcon();

  NOTIFYICONDATAW m_TrayData{};
  BOOL m_bInTray = FALSE;
  BOOL m_bEnded = FALSE;
};

// "/START_NETWORK_CLIENT:<port>:": runs the command server with the
// password of the user's settings until its window is closed. Nonzero when
// the switch was handled (also when the server could not start); 0 when the
// argument has no colon. `argument` is what follows the switch.
int HandleNetworkClientSwitch(const KString& argument);
