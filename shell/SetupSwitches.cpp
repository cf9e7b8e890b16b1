/*
 * Carries out the start switches for set-up, removal and the scheduler. HandleSetupSwitches wraps
 * the command line in a CStartContext and lets the default start-mode table run its set-up stage.
 * The mode functions take such a context, read their argument from it and put a failure they
 * report into nExitCode; their outcome is RUN_DONE either way.
 */
#include "shell/SetupSwitches.h"

#include "engine/base/URLEncoder.h"
#include "engine/schedule/WindowsAccountUtil.h"
#include "gui/LinkCtrl.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "platform/win32/Time.h"
#include "sets/ScheduleManagerAPI.h"
#include "shell/BlindSetup.h"
#include "shell/CommandLine.h"
#include "shell/SetupPropertySheet.h"
#include "util/PathUtil.h"
#include "util/SystemUtil.h"

namespace {

constexpr int kForgotPasswordText = 3148;
constexpr TCHAR kSchedulerPasswordValue[] = _T("SchedInfo");

// The host of the install and removal pages.
constexpr TCHAR kStatisticsHost[] = _T("www.ovindo.example");

}  // namespace

void SetInstallPageAddresses(COEMInfo& oem, const TCHAR* version) {
  // Encoded because it becomes part of a query string, where a space or "&" would break the
  // address. A null version gives an empty value.
  const KString value = CURLEncoder::EncodeVariable(version ? version : _T(""));
  oem.INSTALL_URL.Format(_T("https://%s/ov/install.php?version=%s"), kStatisticsHost, static_cast<const TCHAR*>(value));
  oem.DEINSTALL_URL.Format(_T("https://%s/ov/deinstall.php?version=%s"), kStatisticsHost,
                           static_cast<const TCHAR*>(value));
}

BOOL OpenBrandedPage(const KString& address) {
  // The pages open only at a real address over https.
  if (address.GetLength() <= 8 || address.Left(8) != _T("https://")) return FALSE;
  return KLinkCtrl::OpenLinkTarget(CString(static_cast<const TCHAR*>(address)));
}

BOOL HandleSetupSwitches(const TCHAR* commandLine) {
  CCommandLine line(commandLine ? commandLine : _T(""));
  CStartContext context;
  context.pLine = &line;
  return CStartModeTable::GetDefault().Run(CStartModeTable::STAGE_SETUP, context) == CStartModeTable::DONE;
}

// Holds both program and user, as in "Program (user1) start-up", so that tasks of different users
// on one computer get different names.
KString GetStartupTaskName() {
  KString name;
  name.Format(_T("%s (%s) start-up"), static_cast<const TCHAR*>(GetProgramName()), static_cast<const TCHAR*>(GetUserNameW()));
  return name;
}

int CreateStartupTask() {
  CWindowsScheduleDirectAPI::CTaskCreationInfo info;
  info.m_strTaskName = GetStartupTaskName();
  info.m_strProgram = GetCurrentModuleFileName();
  GetLocalTime(&info.m_StartTime);
  // Keeps today's date from GetLocalTime and sets the time to midnight.
  info.m_StartTime.wHour = info.m_StartTime.wMinute = info.m_StartTime.wSecond = info.m_StartTime.wMilliseconds = 0;
  info.m_nTaskType = CWindowsScheduleDirectAPI::CTaskCreationInfo::TASK_STARTUP;
  info.m_dwFlags = 2;
  CWindowsScheduleAPI scheduler;
  return scheduler.CreateTask(info);
}

CStartModeTable::Outcome RunSetupMode(CStartContext& context) {
  if (!RunSetupSheet()) {
    // A declined agreement is reported as exit code 1, and the install page is not opened.
    context.nExitCode = 1;
    return CStartModeTable::RUN_DONE;
  }
  if (g_pOEMInfo) OpenBrandedPage(g_pOEMInfo->INSTALL_URL);
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome RunBlindSetupMode(CStartContext& context) {
  BlindSetup(context.strArgument);
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome RunDeinstallMode(CStartContext&) {
  DeinstallCleanup(nullptr);
  if (g_pOEMInfo) OpenBrandedPage(g_pOEMInfo->DEINSTALL_URL);
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome RunBlindDeinstallMode(CStartContext& context) {
  // Here a failed cleanup shows in the exit code, which RunDeinstallMode does not set.
  if (!DeinstallCleanup(context.strArgument)) context.nExitCode = 1;
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome ForgetSchedulerPasswordMode(CStartContext&) {
  // Cron needs no password and none is stored now; a value that an older
  // version kept is removed.
  CProgramRegistryKey(HKEY_CURRENT_USER).DeleteValue(kSchedulerPasswordValue);
  CRegistryKey database;
  database.SetRoot(HKEY_CURRENT_USER);
  database.OpenPath(_T("SOFTWARE\\Vorlish\\Halvex"), TRUE, KEY_SET_VALUE);
  // The handle is null when the path could not be opened; then there is no value to remove, and
  // the message below appears all the same.
  if (database.GetHandle()) database.DeleteValue(kSchedulerPasswordValue);
  ShowMessage(kForgotPasswordText, MB_ICONINFORMATION);
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome RestartSchedulerMode(CStartContext&) {
  // What follows the switch was the account's password; cron runs the
  // user's own table without one, so it is neither needed nor kept.
  CScheduleManagerAPI scheduler;
  scheduler.SetAuthInfo(CWindowsAccountUtil::GetAccountName(), nullptr);
  // An activated scheduler only has its database updated; otherwise it is restarted. The account
  // name must be set before either call.
  if (scheduler.IsActivated())
    scheduler.UpdateDatabase();
  else
    scheduler.Restart();
  return CStartModeTable::RUN_DONE;
}

CStartModeTable::Outcome SetAutoStartupMode(CStartContext&) {
  CreateStartupTask();
  return CStartModeTable::RUN_DONE;
}
