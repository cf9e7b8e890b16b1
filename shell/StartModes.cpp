/*
 * Holds the program's two switch tables and dispatches a command line through them. The caller
 * runs one stage at a time; Run walks the rows of that stage, lets Applies test each against the
 * line, and hands the context with the argument found to the row's action. RunSetSwitch does the
 * same for the per-set table, but first turns the argument into sets through FindSetsByNameOrGroup
 * and runs the action once for each. The table is constant after it is built, so what changes
 * during a dispatch is the context. The order of the rows is part of the behaviour, because the
 * first one that fits wins.
 */
#include "shell/StartModes.h"

#include <cstdio>
#include <cstdlib>

#include "engine/base/BackupFileNames.h"
#include "engine/core/DirInfoDatabase.h"
#include "gui/LangManager.h"
#include "gui/StartupLog.h"
#include "platform/ui/WinApp.h"
#include "platform/win32/CrtIo.h"
#include "platform/win32/Time.h"
#include "resources/shell.h"
#include "shell/SetupSwitches.h"
#include "shell/StartModeActions.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileAPI.h"
#include "util/PathUtil.h"

BOOL g_bInteractiveStart = TRUE;

namespace {

constexpr TCHAR kGroupPrefix[] = _T("GROUP:");
// The number of characters in "GROUP:"; the comparison and the cut in FindSetsByNameOrGroup both
// rely on it.
constexpr int kGroupPrefixLength = 6;

// The rows in the order start-up tests them. "/AL" is tested alone before
// the agentless computers are loaded; the rest of the tool rows only after
// the set-up rows; the per-set switches after the frame rows.
std::vector<CStartModeTable::Row> DefaultRows() {
  using T = CStartModeTable;
  // Order matters among rows of one stage that can fit the same line: a line with both "/SF:" and
  // "/CF:" opens the file splitter, as its row stands first. Whole-line rows cannot hide longer
  // switches, so "/DEINSTALL" does not catch "/DEINSTALL_BLIND:10", nor "/CDPTOOL" the line
  // "/CDPTOOLMIN".
  return {
      {_T("/AL"), T::WHOLE_LINE, T::ARG_NONE, T::STAGE_AGENTLESS, _T("the agentless computer list"),
       &ShowAgentlessComputers, nullptr},
      {_T("/SETUP"), T::WHOLE_LINE, T::ARG_NONE, T::STAGE_SETUP, _T("the set-up sheet"), &RunSetupMode, nullptr},
      {_T("/BSP_CONF"), T::WHOLE_LINE, T::ARG_NONE, T::STAGE_SETUP, _T("the set-up sheet"), &RunSetupMode, nullptr},
      {_T("/BLIND_SETUP:"), T::PREFIX, T::ARG_ANY, T::STAGE_SETUP, _T("the blind set-up"), &RunBlindSetupMode, nullptr},
      {_T("/DEINSTALL"), T::WHOLE_LINE, T::ARG_NONE, T::STAGE_SETUP, _T("the removal"), &RunDeinstallMode, nullptr},
      {_T("/FORGET_SCHED_PSWD"), T::WHOLE_LINE, T::ARG_NONE, T::STAGE_SETUP, _T("forgetting the scheduler password"),
       &ForgetSchedulerPasswordMode, nullptr},
      {_T("/DEINSTALL_BLIND:"), T::PREFIX, T::ARG_ANY, T::STAGE_SETUP, _T("the blind removal"), &RunBlindDeinstallMode, nullptr},
      {_T("/RESTART_SCHEDULER:"), T::PREFIX, T::ARG_ANY, T::STAGE_SETUP, _T("the scheduler restart"),
       &RestartSchedulerMode, nullptr},
      {_T("/SET_AUTO_STARTUP"), T::PREFIX, T::ARG_ANY, T::STAGE_SETUP, _T("the start-up task"), &SetAutoStartupMode, nullptr},
      {_T("/TAPE"), T::WHOLE_LINE, T::ARG_NONE, T::STAGE_TOOLS, _T("the tape device console"),
       &ShowTapeDeviceConsole, nullptr},
      {_T("/BACKUP_CALENDAR"), T::WHOLE_LINE, T::ARG_NONE, T::STAGE_TOOLS, _T("the backup calendar"),
       &ShowBackupCalendar, nullptr},
      {_T("/CDPTOOL"), T::WHOLE_LINE, T::ARG_NONE, T::STAGE_TOOLS, _T("the continuous-protection tool"),
       &RunCDPToolShown, nullptr},
      {_T("/CDPTOOLMIN"), T::WHOLE_LINE, T::ARG_NONE, T::STAGE_TOOLS, _T("the continuous-protection tool"),
       &RunCDPToolHidden, nullptr},
      {_T("/REMOTESYNC"), T::WHOLE_LINE, T::ARG_NONE, T::STAGE_TOOLS, _T("the remote storage synchronisation"),
       &RunRemoteStorageSyncMode, nullptr},
      {_T("/DECRYPT"), T::WHOLE_LINE, T::ARG_NONE, T::STAGE_TOOLS, _T("the decrypt-files wizard"), &RunDecodeFilesTool,
       nullptr},
      {_T("/START_NETWORK_CLIENT:"), T::PREFIX, T::ARG_ANY, T::STAGE_TOOLS, _T("the network client"),
       &StartNetworkClient, nullptr},
      {_T("/NETWORK_ADMIN"), T::ANYWHERE, T::ARG_ANY, T::STAGE_TOOLS, _T("the network administration console"),
       &RunNetworkAdminConsole, &IsNetworkAdminOffered},
      // "/FTP:" (the storage command and adviser link 14 start it) names no
      // set, and the storage browser shows one set's storage: the line is
      // one the program does not understand, and says so.
      {_T("/ADD:"), T::ANYWHERE, T::ARG_NOT_EMPTY, T::STAGE_FRAME, _T("the set wizard"), &AddPathAsNewSet, nullptr},
      {_T("/SF:"), T::ANYWHERE, T::ARG_ANY, T::STAGE_FRAME, _T("the file splitter"), &SplitFileFromCommandLine,
       nullptr},
      {_T("/CF:"), T::ANYWHERE, T::ARG_ANY, T::STAGE_FRAME, _T("the copy-files wizard"), &CopyFileFromCommandLine,
       nullptr},
      {_T("/CD:"), T::ANYWHERE, T::ARG_ANY, T::STAGE_FRAME, _T("the copy-folder dialog"), &CopyFolderFromCommandLine,
       nullptr},
      {_T("/SHORTCUT:"), T::ANYWHERE, T::ARG_ANY, T::STAGE_FRAME, _T("the shortcut wizard"),
       &MakeShortcutFromPlaceholder, nullptr},
  };
}

std::vector<CStartModeTable::SetRow> DefaultSetRows() {
  // The colon belongs to each switch and keeps them apart: "/G:" does not occur in "/GS:x" or
  // "/FG:x". When a line holds several of them, the upper row wins, so "/E:" goes before "/D:".
  return {
      {_T("/E:"), _T("the set wizard"), &EditSetFromCommandLine},
      {_T("/D:"), _T("deleting a set"), &DeleteSetFromCommandLine},
      {_T("/FL:"), _T("the list of files a run would back up"), &ListSetFilesFromCommandLine},
      {_T("/G:"), _T("the run window"), &RunRegularFromCommandLine},
      {_T("/C:"), _T("copying or splitting the archive"), &CopyArchiveFromCommandLine},
      {_T("/T:"), _T("the archive test"), &TestArchiveFromCommandLine},
      {_T("/FG:"), _T("the run window"), &RunFullFromCommandLine},
      {_T("/GS:"), _T("the silent run"), &RunSilentAutomatic},
      {_T("/GSF:"), _T("the silent run"), &RunSilentFull},
      {_T("/GSI:"), _T("the silent run"), &RunSilentRegular},
  };
}

}  // namespace

const CStartModeTable& CStartModeTable::GetDefault() {
  // Built on the first call and kept until the process ends, so row pointers that Choose and
  // ChooseSetSwitch return from it stay valid.
  static const CStartModeTable table(DefaultRows(), DefaultSetRows());
  return table;
}

// A row has to pass three tests in turn: its switch is in the line, its argument is acceptable,
// and its condition, if it has one, agrees. The argument is written only after all three, so a row
// that fails leaves the caller's text untouched.
BOOL CStartModeTable::Applies(const Row& row, const CCommandLine& line, KString* argument) const {
  KString rest;
  BOOL found = FALSE;
  switch (row.nTest) {
    case WHOLE_LINE:
      // This test fills in no rest, so a whole-line row yields an empty argument and must not be
      // marked ARG_NOT_EMPTY, or it would never apply.
      found = line.IsWholeLine(row.pszSwitch);
      break;
    case PREFIX:
      found = line.HasPrefix(row.pszSwitch, &rest);
      break;
    case ANYWHERE:
      found = line.FindSwitch(row.pszSwitch, &rest);
      break;
  }
  if (!found) return FALSE;
  if (row.nArgument == ARG_NOT_EMPTY && rest.IsEmpty()) return FALSE;
  if (row.pfnApplies && !row.pfnApplies()) return FALSE;
  if (argument) *argument = rest;
  return TRUE;
}

// Only finds the row and runs nothing. It therefore cannot know that an action would answer
// RUN_SKIPPED, and may name a row that Run passes over.
const CStartModeTable::Row* CStartModeTable::Choose(const CCommandLine& line, Stage stage, KString* argument) const {
  for (const Row& row : m_Rows)
    if (row.nStage == stage && Applies(row, line, argument)) return &row;
  return nullptr;
}

const CStartModeTable::SetRow* CStartModeTable::ChooseSetSwitch(const CCommandLine& line, KString* argument) const {
  for (const SetRow& row : m_SetRows)
    if (line.FindSwitch(row.pszSwitch, argument)) return &row;
  return nullptr;
}

CStartModeTable::Result CStartModeTable::Run(Stage stage, CStartContext& context) const {
  for (const Row& row : m_Rows) {
    if (row.nStage != stage || !Applies(row, *context.pLine, &context.strArgument)) continue;
    // A skipped row does not end the stage. A "/START_NETWORK_CLIENT:" line that its action turns
    // down is still tested against the "/NETWORK_ADMIN" row below it, and the argument is replaced
    // once a later row applies.
    if (row.pfnRun(context) == RUN_SKIPPED) continue;
    return DONE;
  }
  return NOT_FOUND;
}

CStartModeTable::Result CStartModeTable::RunSetSwitch(CStartContext& context) const {
  const SetRow* row = ChooseSetSwitch(*context.pLine, &context.strArgument);
  if (!row) return NOT_FOUND;
  CDirInfoDatabase database(0);
  CDynamicMemoryBlock found(0, 4096);
  const int count = FindSetsByNameOrGroup(context.strArgument, database, found);
  // The switch was recognised but names nothing. The log gets the switch and its argument, and
  // NO_SET lets the caller tell this apart from a line without any per-set switch.
  if (count == 0) {
    KString text;
    text.Format(_T("No backup set answers to %s%s"), row->pszSwitch, static_cast<const TCHAR*>(context.strArgument));
    WriteStartupLog(text);
    return NO_SET;
  }
  // The block stores plain bytes; FindSetsByNameOrGroup has filled it with exactly this number of
  // set pointers.
  CDirInfo** sets = reinterpret_cast<CDirInfo**>(found.GetData());
  for (int i = 0; i < count; ++i) {
    row->pfnRun(sets[i], context);
    // Each set is freed as soon as its action returns, so an action must not keep the pointer for
    // later.
    CDirInfoDatabase::Delete(sets[i]);
  }
  return DONE;
}

int CompareSetNames(const void* a, const void* b) {
  // qsort passes the addresses of the array's elements, and the elements are themselves pointers,
  // hence the double indirection. Sets with equal descriptions may come out in either order, as
  // qsort is not stable.
  const CDirInfo* first = *static_cast<CDirInfo* const*>(a);
  const CDirInfo* second = *static_cast<CDirInfo* const*>(b);
  return CompareStringsNoCase(static_cast<const TCHAR*>(first->m_strDescription),
                              static_cast<const TCHAR*>(second->m_strDescription));
}

// Reads the database to its end and keeps the matches. The block must arrive empty, because the
// sort starts at its first element and covers only the sets counted here.
int FindSetsByNameOrGroup(const TCHAR* argument, CDirInfoDatabase& database, CDynamicMemoryBlock& found) {
  KString text = argument ? argument : _T("");
  // The prefix is compared without regard to case: "group:Office" selects the group "Office", what
  // follows the sixth character. A bare "GROUP:" leaves an empty name and so looks for sets whose
  // group name is empty.
  const BOOL groupMode = text.GetLength() >= kGroupPrefixLength &&
                         CompareStringsNoCaseLen(text, kGroupPrefix, kGroupPrefixLength) == 0;
  const KString group = groupMode ? text.Mid(kGroupPrefixLength) : KString();
  int count = 0;
  while (CDirInfo* set = database.GetNext()) {
    const BOOL match = groupMode ? CompareStringsNoCase(set->m_strGroupName, group) == 0 : set->IsThisBackupSet(text);
    // The order of the two tests matters: a set is appended only if it matches. One that could not
    // be stored is freed like one that does not match and is not counted, so the count always
    // equals the pointers in the block.
    if (!match || !found.Append(reinterpret_cast<const unsigned char*>(&set), sizeof set)) {
      CDirInfoDatabase::Delete(set);
      continue;
    }
    ++count;
  }
  // With no set or a single one there is nothing to order, and the block's data is not touched.
  if (count > 1) qsort(found.GetData(), static_cast<size_t>(count), sizeof(CDirInfo*), &CompareSetNames);
  return count;
}

KString GetHalvexProgramPath() { return GetProgramFolderFileName(_T("Halvex/Halvex")); }

void ShowNotUnderstood(const CCommandLine& line, const TCHAR* reason) {
  KString text = g_pLangManager ? g_pLangManager->GetMessage(IDS_COMMAND_LINE_NOT_UNDERSTOOD, static_cast<const TCHAR*>(line.GetLine())) : KString();
  // Null and empty both mean that no reason is known; the text then ends with the command line
  // message.
  if (reason && *reason) {
    text += _T("\n\n");
    text += reason;
  }
  AfxMessageBox(text, MB_ICONINFORMATION);
}
