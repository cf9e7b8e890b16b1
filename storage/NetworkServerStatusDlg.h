#pragma once
// CNetworkServerStatusDlg: the managed computer's command server while it
// runs: an icon in the notification area, and a small window (shown by a
// click on the icon, or at once where the desktop has no notification
// area) that tells what the computer does, which certificate it presents,
// so that the administrator can compare it with what the console shows,
// and what the server had to tell its user (its log's last lines). Closing
// the window stops the server after a question; commands under way are
// finished first.
#include <cstdint>

#include "platform/ui/Dialog.h"
#include "resources/storage.h"
#include "storage/NetworkClientServer.h"

class CNetworkServerStatusDlg : public CDialog {
 public:
  enum { IDD = IDD_NETWORK_SERVER_STATUS };
  static constexpr UINT WM_TRAY_NOTIFY = 0x416;
  static constexpr UINT TRAY_ICON_ID = 96;
  static constexpr UINT_PTR TIMER_ID = 1;
  static constexpr UINT TIMER_MS = 1000;
  // Texts.
  enum {
    IDS_STOP_QUESTION = 44130,
    IDS_STOP_WHILE_BUSY = 130,
    IDS_STATUS_TEXT = 2976,
    IDS_NO_PASSWORD = 44170,
    IDS_STOPPED = 44176,
  };

  CNetworkServerStatusDlg();
  ~CNetworkServerStatusDlg() override;

  BOOL OnInitDialog() override;
  void OnCancel() override;
  const MessageMap* GetMessageMap() const override;

  void OnSize(UINT type, int cx, int cy);
  void OnTimer(UINT_PTR id);
  LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
  LRESULT OnHideToTray(WPARAM wParam, LPARAM lParam);
  BOOL IsInTray() const { return m_bInTray; }
  BOOL HasEnded() const { return m_bEnded; }
  // Stops the server and closes the window without a question (the
  // program was asked to end).
  void End();

  CNetworkClientServer m_Server;
  KString m_strTitle;

 private:
  void AddTrayIcon();
  void RemoveTrayIcon();
  void ShowLog();

  NOTIFYICONDATAW m_TrayData{};
  BOOL m_bInTray = FALSE;
  BOOL m_bUsesTray = FALSE;
  BOOL m_bEnded = FALSE;
  uint64_t m_nShownLog = ~uint64_t(0);
};
