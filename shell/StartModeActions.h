#pragma once
// The actions and conditions of the start-mode table (shell/StartModes.h)
// that the shell carries out itself; the rows of windows that other parts of
// the program open call those windows directly.
#include "shell/StartModes.h"

// "/START_NETWORK_CLIENT:<port>:<password>": the managed computer's command
// server. A rest without a colon does not start it (the line is then not
// understood).
CStartModeTable::Outcome StartNetworkClient(CStartContext& context);
// "/NETWORK_ADMIN": the network administration console alone.
CStartModeTable::Outcome RunNetworkAdminConsole(CStartContext& context);
// "/NETWORK_ADMIN" is offered unless the branding hides the console (start-up
// says so before it dispatches; offered until then).
BOOL IsNetworkAdminOffered();
void SetNetworkAdminOffered(BOOL offered);

// "/DECRYPT": the decrypt-files tool, with an empty list and no parent.
CStartModeTable::Outcome RunDecodeFilesTool(CStartContext& context);
// "/BACKUP_CALENDAR": the backup calendar alone, without a parent.
CStartModeTable::Outcome ShowBackupCalendar(CStartContext& context);
// "/REMOTESYNC": the local and remote storage pair brought into line in
// a window of its own; the exit code is 1 when they did not end in line.
CStartModeTable::Outcome RunRemoteStorageSyncMode(CStartContext& context);
// "/AL": the list of agentless computers alone.
CStartModeTable::Outcome ShowAgentlessComputers(CStartContext& context);
// "/TAPE": the tape and disc device console, alone.
CStartModeTable::Outcome ShowTapeDeviceConsole(CStartContext& context);

// "/CDPTOOL" and "/CDPTOOLMIN": the continuous-protection tool, its
// window shown or in the notification area.
CStartModeTable::Outcome RunCDPToolShown(CStartContext& context);
CStartModeTable::Outcome RunCDPToolHidden(CStartContext& context);

// "/SF:<file>": the file splitter on that file.
CStartModeTable::Outcome SplitFileFromCommandLine(CStartContext& context);
// "/CF:": the copy-files wizard on the one file named; the exit code says
// whether every copy was written.
CStartModeTable::Outcome CopyFileFromCommandLine(CStartContext& context);
// "/CD:": the copy-folder dialog on the folder named.
CStartModeTable::Outcome CopyFolderFromCommandLine(CStartContext& context);
// "/SHORTCUT:<file>": the file type ".bslink" makes an empty placeholder and
// starts OVShell on it; the placeholder is removed (any other file is left
// alone) and the shortcut wizard writes a real shortcut into the folder of
// the path.
CStartModeTable::Outcome MakeShortcutFromPlaceholder(CStartContext& context);
// Whether the path names the empty ".bslink" placeholder (a regular file,
// not a link, of size 0, whose name ends with ".bslink" in any case).
BOOL IsShortcutPlaceholder(const TCHAR* path);

// Continuous-protection mode: an empty command line while the marker file
// ("cdpmode.dat" in the program folder) exists starts the protection tool
// in place of the main window; any command line ignores the marker.
BOOL IsContinuousProtectionMode(const CCommandLine& line, const TCHAR* markerPath);

// "/ADD:<path>": the set wizard on a new set that backs up the path.
CStartModeTable::Outcome AddPathAsNewSet(CStartContext& context);

// The per-set actions.
void EditSetFromCommandLine(CDirInfo* set, CStartContext& context);
void DeleteSetFromCommandLine(CDirInfo* set, CStartContext& context);
void ListSetFilesFromCommandLine(CDirInfo* set, CStartContext& context);
void RunRegularFromCommandLine(CDirInfo* set, CStartContext& context);
void RunFullFromCommandLine(CDirInfo* set, CStartContext& context);
void CopyArchiveFromCommandLine(CDirInfo* set, CStartContext& context);
void TestArchiveFromCommandLine(CDirInfo* set, CStartContext& context);
void RunSilentAutomatic(CDirInfo* set, CStartContext& context);
void RunSilentFull(CDirInfo* set, CStartContext& context);
void RunSilentRegular(CDirInfo* set, CStartContext& context);
// The line's per-set switch is one of the silent runs ("/GS:", "/GSF:",
// "/GSI:"): nobody watches such a process, so it shows no box.
BOOL IsSilentSetSwitch(const CCommandLine& line);
