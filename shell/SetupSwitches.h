#pragma once
// The set-up and maintenance switches of OVShell, each of which runs one
// task and ends the process: the set-up sheet ("/SETUP", "/BSP_CONF"), the
// blind set-up ("/BLIND_SETUP:<file>"), the removal ("/DEINSTALL",
// "/DEINSTALL_BLIND:<two digits>"), forgetting the scheduler password
// ("/FORGET_SCHED_PSWD"), restarting the scheduling ("/RESTART_SCHEDULER:")
// and the start-up task ("/SET_AUTO_STARTUP"). They are rows of the start
// mode table (shell/StartModes.h); HandleSetupSwitches runs them for a whole
// command line.
#include "shell/StartModes.h"

class COEMInfo;

// TRUE when the line is one of the switches (its task has run).
BOOL HandleSetupSwitches(const TCHAR* commandLine);

// The task that starts OVShell when the user's desktop session starts;
// nonzero on success.
int CreateStartupTask();
// Its name: "<program> (<user>) start-up".
KString GetStartupTaskName();

// The removal: interactive with a null argument, else unattended with the
// two characters after "/DEINSTALL_BLIND:" (sets, settings; '1' = delete).
// TRUE when it removed (FALSE: cancelled or a wrong argument, and the
// scheduling was resumed as it was).
BOOL DeinstallCleanup(const TCHAR* argument);

// The addresses of the install and removal pages on the statistics server
// (https, the version as a query value) into the branding record.
void SetInstallPageAddresses(COEMInfo& oem, const TCHAR* version);
// Opens an install or removal page with the desktop's opener; only an
// https address is opened. FALSE when it was not.
BOOL OpenBrandedPage(const KString& address);

// The start-mode actions.
CStartModeTable::Outcome RunSetupMode(CStartContext& context);
CStartModeTable::Outcome RunBlindSetupMode(CStartContext& context);
CStartModeTable::Outcome RunDeinstallMode(CStartContext& context);
CStartModeTable::Outcome RunBlindDeinstallMode(CStartContext& context);
CStartModeTable::Outcome ForgetSchedulerPasswordMode(CStartContext& context);
CStartModeTable::Outcome RestartSchedulerMode(CStartContext& context);
CStartModeTable::Outcome SetAutoStartupMode(CStartContext& context);
