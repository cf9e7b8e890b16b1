#pragma once
// Running a backup set and what every run checks first: the run itself
// (in the run window, modal or not, or in a process of its own), the silent
// scheduled run with its full-run rule, the set's process lock, and the
// runs that only read a set (archive test, file list).
//
// The functions keep no state; every set is the engine's CDirInfo, owned by
// the caller. They run on the GUI thread, except LockBackupSetForRun and
// PrepareBackupRun, which the run window's worker calls.

#include <cstdint>

#include "engine/base/ProcessObject.h"
#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class CDirInfo;
class CFilesToBackupArray;

// Runs the set: regular (nonzero) or full. Modal: the run window runs here
// until the run ends. Otherwise, with the separate-process setting on, a
// second copy of the program runs it; else the run window opens modeless
// and this returns at once. A null set does nothing.
void RunBackup(int regular, CDirInfo* set, BOOL modal);
// The command line of the second process that runs the set: the program,
// then "/G:" (regular) or "/FG:" (full) joined to the set's identity, each
// quoted as the program's command lines are.
KString MakeSeparateRunCommandLine(const TCHAR* program, int regular, CDirInfo* set);

// Kinds of RunScheduledBackup: "/GSI:", "/GSF:", "/GS:".
enum : int { SCHEDULED_REGULAR = 0, SCHEDULED_FULL = 1, SCHEDULED_AUTOMATIC = 2 };
// A silent run: the process becomes unattended for good, then the set runs
// modally, regular, full or by the full-run rule.
void RunScheduledBackup(CDirInfo* set, int kind);
// The full-run rule: 1 regular, 0 a full run is due now (`now` in C time;
// ChooseRegularOrFullBackup takes the clock).
int ChooseRegularOrFullBackup(CDirInfo* set);
int ChooseRegularOrFullBackupAt(CDirInfo* set, int64_t now);

// Takes the set's process lock for a run, with `controller` receiving the
// process's messages. An attended run that finds the set busy says so
// (text 1345) and gives 0; an unattended one waits for the set, at most two
// hours, and when it is still busy writes so in the set's log. Nonzero when
// the lock is held. A stop asked of the calling worker ends the wait.
int LockBackupSetForRun(CDirInfo* set, IProcessMessageController* controller);
// The same with the unattended wait given: `attempts` tries `pauseMs` apart.
int LockBackupSetForRunWithWait(CDirInfo* set, IProcessMessageController* controller, int attempts, DWORD pauseMs);
// Before a backup: a first status message, the repair-backup offer and,
// in an attended run, the set's storage folder (a missing one made when the
// user agrees, one whose disk is missing refused: ConfirmStorageFolder; a
// run refused so is a failed backup section of the set's log) and
// the question of a set's first run over backups it already has; in an
// unattended one, the refusal of a storage folder its backups were in that
// is gone.
// RUN_GOES_ON, RUN_STOPPED, or RUN_RESTORE_FIRST: the run does not start,
// and once the caller has freed the set it shows the set's saved files
// (ShowSavedFilesToRestore).
enum { RUN_STOPPED = 0, RUN_GOES_ON = 1, RUN_RESTORE_FIRST = 2 };
int PrepareBackupRun(CDirInfo* set);
// An unattended run that does not start: a failed backup section of the
// set's log with the reason (which the status page shows), and the exit
// code of a failed run.
void RefuseUnattendedRun(CDirInfo* set, const KString& reason);
// Before the first run of a set whose storage already holds backups of it
// (a set made anew on a computer that replaces a lost one): asks whether to
// restore first. Yes gives RUN_RESTORE_FIRST, No RUN_GOES_ON, Cancel
// RUN_STOPPED; a set that ran here or has no backups there is not asked.
int AskRestoreBeforeFirstRun(CDirInfo* set);
// The set's saved files in the main window, where its files are restored,
// or in the set viewer where no main window shows them. The set must not be
// locked: a locked set's files are not shown.
void ShowSavedFilesToRestore(CDirInfo* set);
// Whether a run should first offer to save repair information.
BOOL IsRepairBackupMissing();
void OfferRepairBackup();
// After a run that did not fail: when the user asked that repair information
// be saved automatically (RepairAutoSave), it goes onto the set's storage,
// where a repair restore finds it, and the program records that it was
// saved. The set's log says what happened. TRUE when it was saved.
BOOL SaveRepairInformationAfterRun(CDirInfo* set);
// Before a run of a set that a repair restore brought back without its
// passwords: asks for the storage's logon (with its password) and the
// set's archive password, as the set wizard does, and keeps them in the
// set. A silent run cannot ask: its log says what is missing.
void AskPasswordsLeftOutByRepair(CDirInfo* set);

// The archive test ("/T:"), modal or in a modeless run window. 1.
int TestSetArchive(CDirInfo* set, BOOL modal);
// What a regular backup of the set would take ("/FL:"), listed.
void ShowBackupSetFileList(CDirInfo* set);
