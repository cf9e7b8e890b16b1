#pragma once
// What the user or a switch asks of a whole set besides running it:
// deleting it (with what it keeps on its storage), saving it from a wizard,
// listing, copying or splitting what it backs up, the file-type lists, the
// age of its last backup, and starting other programs.
//
// All run on the GUI thread; every set is the engine's CDirInfo, owned by
// the caller.

#include "platform/ui/WinUser.h"
#include "util/KString.h"

class CDirInfo;
class CFilesToBackupArray;
class CPropertyPage;

// Asks, removes the set (and, when the user confirms, its data on a remote
// storage) and its scheduled runs. Nonzero when the set was removed.
BOOL DeleteBackupSet(CDirInfo* set);
// Removes every scheduled run of a set that was removed and says so, naming
// the set; a table that cannot be changed is named with what to do by hand.
// A set that had no scheduled run shows nothing.
void RemoveDeletedSetTasks(CDirInfo* set);
// Removes what the set keeps on its storage; errors are shown (text 3406).
void DeleteStorageData(CDirInfo* set);
// CDirInfo::Save's result; throws language number 51 (not saved) or 50
// (the description is used by another set).
int SaveBackupSetOrThrow(CDirInfo* set);

// Lists what the set being edited would take (mode 1: every file the
// filters take); the page's controls are saved into the set first.
void PreviewFilesToBackup(CDirInfo* set, CPropertyPage* page, int mode);
// Collects the set's files (`all`: every file the filters take, else the
// new and changed ones) and offers them to the copy wizard.
void CopyBackupSetFiles(CDirInfo* set, BOOL all, int option);
// "/C:": tests the set's newest archive, then copies or splits it.
void CopyOrSplitArchive(CDirInfo* set);

void RestartScheduler();
// Starts the continuous-protection tool (in the notification area) and
// writes its automatic start on or off; a failed start is shown (text 114)
// and leaves the automatic start as it was.
void RunCDPTool(int autostart);
// What RunCDPTool starts the tool with: CCDPToolAPI::Run in mode 0 with
// `arguments`, nonzero when started. Tests put their own starter here so
// that a start is seen without a second program.
extern int (*g_pfnStartCDPTool)(const TCHAR* arguments);
// Starts `text` as a command line (isCommandLine), or this program with
// `text` as its one argument; a failure is shown (text 114).
void StartProgram(const TCHAR* text, BOOL isCommandLine);
// The command line StartProgram starts.
KString MakeProgramCommandLine(const TCHAR* program, const TCHAR* text, BOOL isCommandLine);
void EditFileTypeLists();

// The date of the set's last backup in the user's short date form, and
// whether it is older than 60 days (a set never backed up is old).
void GetLastBackupDateText(CDirInfo* set, KString& text, int& old, SYSTEMTIME& when);
void GetLastBackupDateTextAt(CDirInfo* set, int64_t now, KString& text, int& old, SYSTEMTIME& when);
