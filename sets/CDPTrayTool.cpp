/*
 * Starts the continuous-protection tool and keeps it to one running copy per user. InitCDPGlobals
 * has to run before the dialog is built, because the dialog's constructor and setup read the title
 * and icons. The copy that gets the lock opens a channel and stays in Backup; a later start finds
 * the lock taken, sends a message through that channel and ends.
 */
#include "sets/CDPTrayTool.h"

#include "engine/cdp/CDPToolAPI.h"
#include "gui/InstanceChannel.h"
#include "gui/LangManager.h"
#include "gui/MainIcon.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/Process.h"
#include "resources/sets.h"
#include "sets/CDPTrayDialog.h"
#include "util/LockSemaphore.h"

void InitCDPGlobals() {
  CCDP::hInstance = AfxGetInstanceHandle();
  CCDP::hAppIcon = GetMainIcon();
  // This may give null, in which case the tray dialog goes on showing the normal icon after a
  // failed backup.
  CCDP::hErrorIcon = LoadImageW(nullptr, _T("IDI_CDP_ICON_ERROR"), IMAGE_ICON, 22, 22, LR_DEFAULTCOLOR);
  CCDP::Title.Format(_T("%s %s"), static_cast<const TCHAR*>(GetProgramName()),
                     static_cast<const TCHAR*>(g_pLangManager ? g_pLangManager->GetVersionText() : KString()));
  // With no version text the format leaves a blank at the end, which is cut off here.
  CCDP::Title.TrimRight();
  CCDP::HelpURL = g_pOEMInfo ? g_pOEMInfo->GetManualLocation(g_pLangManager) + _T("cdp_props.htm") : KString();
}

int RunCDPTrayTool(int hidden, CWnd* parent) {
  InitCDPGlobals();
  int enabled = 1;
  // The path is quoted because it may contain blanks, and the switch is added outside the quotes.
  // This comes before the lock test, so a second start renews the entry too.
  KString command(QuoteCommandLineArg(std::u16string(static_cast<const TCHAR*>(CCDPToolAPI::GetProgramPath()))).c_str());
  command += _T(" /CDPTOOLMIN");
  CCDPToolAPI::ExchangeAutoStartupKey(1, enabled, command);

  // One tool per user: a second start shows the first.
  CLockSemaphore running(CCDPToolAPI::kRunningLockName, 0);
  if (!running.TryLock()) {
    // Both messages make the running tool read its file again; only the show message also brings
    // up its window.
    CInstanceChannel::Send(kCDPToolPipeName, hidden ? kCDPToolReloadMessage : kCDPToolShowMessage);
    return 0;
  }
  CCDPTrayDialog dialog(parent);
  CInstanceChannel channel;
  channel.Start(kCDPToolPipeName, [&dialog](const KString& message) {
    // What a second start finds in the tool's file holds, as if the tool
    // had started anew.
    dialog.ReloadConfiguration();
    if (message == kCDPToolShowMessage) dialog.RestoreFromTray();
  });
  if (g_pOEMInfo && g_pOEMInfo->IS_USB_STICK_MODE) {
    // Catalogs shared by every user of the computer: one tool among them.
    CLockSemaphore shared(_T("OvindoCDPShellLock"), 1);
    if (shared.TryLock()) {
      dialog.Backup(hidden);
      shared.UnLock();
    } else {
      ShowInfoMessage(IDS_CDP_RUNS_FOR_OTHER_USER, 0);
    }
  } else {
    dialog.Backup(hidden);
  }
  // The channel ends before the lock is given up: once the lock is free, another start may open a
  // channel of the same name. It also ends before the dialog that its handler refers to.
  channel.Stop();
  running.UnLock();
  return 1;
}
