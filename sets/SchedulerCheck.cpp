/*
 * Checks whether scheduled runs and optical drives are usable, and reports the outcome in message
 * boxes. CheckSchedulerState also sets the shared flag SCHEDULER_UNAVAILABLE, which the schedule
 * panel reads to disable its controls and turn triggers off. RestoreMissingSchedules compares what
 * was missing with what could be written again. CheckAspiLayer chains the two drive functions,
 * which only return lists and show nothing themselves.
 */
#include "sets/SchedulerCheck.h"

#include <glob.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "engine/core/DirInfoDatabase.h"
#include "gui/AdviserWnd.h"
#include "gui/HTMLMessageBox.h"
#include "gui/LangManager.h"
#include "gui/MessageBoxes.h"
#include "gui/OEMInfo.h"
#include "gui/ReminderDlg.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/WinApp.h"
#include "resources/sets.h"
#include "sets/ScheduleManagerAPI.h"
#include "sets/SetSchedules.h"
#include "util/CharSet.h"
#include "util/SystemUtil.h"

namespace {

constexpr int kNoSchedulerText = 3023;
constexpr int kStartSchedulerQuestion = 3026;
constexpr int kLoggedErrorsText = 3306;
constexpr TCHAR kNoAccessReminder[] = _T("noSchedAccess");

void SetSchedulerUnavailable(int value) {
  if (g_pOEMInfo) g_pOEMInfo->SCHEDULER_UNAVAILABLE = value;
}

// Each set that GetNext returns is handed back through Delete once its trigger has been read, so
// no set may be used after its turn in the loop.
int CountActiveSchedules() {
  CDirInfoDatabase database(1);
  int count = 0;
  for (CDirInfo* set = database.GetNext(); set; set = database.GetNext()) {
    if (set->m_Trigger.IsOn()) ++count;
    CDirInfoDatabase::Delete(set);
  }
  return count;
}

}  // namespace

int CheckSchedulerState() {
  CScheduleManagerAPI scheduler;
  CDirInfoScheduleManagerAPI::CLogErrors errors;
  // Cleared first, so that a failure found by an earlier check does not outlast its cause.
  SetSchedulerUnavailable(0);

  if (!scheduler.IsAvailable()) {
    KString text = g_pLangManager ? g_pLangManager->GetMessage(kNoSchedulerText) : KString();
    text += _T("<BR><BR>");
    text += GetSystemErrorText(scheduler.GetStatus());
    CHTMLMessageBox box(text, MB_ICONERROR);
    box.DoModal();
    SetSchedulerUnavailable(1);
    return 0;
  }

  // A stopped scheduler matters only when some set has its trigger on; with none, the check goes
  // on and can still return 1. The database is walked only if the scheduler is not activated.
  if (!scheduler.IsActivated() && CountActiveSchedules() > 0) {
    // A No returns 0 but leaves the flag cleared, so the schedule controls stay usable.
    if (AskQuestion(kStartSchedulerQuestion, MB_YESNO) != IDYES) return 0;
    if (scheduler.Start()) return scheduler.Restart();
    // The daemon does not run and this user cannot start it: the reminder
    // says how an administrator starts it.
    CReminderDlg reminder(nullptr, kNoAccessReminder, IDS_CRON_NOT_RUNNING, CWindowsScheduleAPI::GetCronStartCommand());
    reminder.DoModal();
    SetSchedulerUnavailable(1);
    return 0;
  }

  int count = 0;
  // Logged errors only bring up a message; the scheduler still counts as usable.
  if (scheduler.GetLogErrors(nullptr, errors, count) && count > 0) ShowMessage(kLoggedErrorsText, MB_ICONINFORMATION);
  return 1;
}

void RestoreMissingSchedules() {
  const KStringArray missing = CSetSchedules::FindMissing();
  // Without the language manager nothing could be reported, and the return comes before
  // WriteAgain, so nothing is written either.
  if (missing.GetSize() == 0 || !g_pLangManager) return;
  KString written, failed;
  for (const CSetSchedules::CState& state : CSetSchedules::WriteAgain()) {
    // WriteAgain also reports on sets whose task was not missing; they are left out of the
    // message.
    if (missing.Find(state.Set, 0) < 0) continue;
    // Written sets are joined on one line, as in "A, B", while each failure gets a line of its own
    // with its reason. Other states go unmentioned.
    if (state.State == CSetSchedules::SCHEDULED)
      written += (written.IsEmpty() ? KString() : KString(_T(", "))) + state.Set;
    else if (state.State == CSetSchedules::NOT_WRITTEN)
      failed += KString(_T("\n")) + g_pLangManager->GetMessage(IDS_SCHEDULE_NOT_WRITTEN_AGAIN,
                                                              static_cast<const TCHAR*>(state.Set),
                                                              static_cast<const TCHAR*>(state.Why));
  }
  KString text;
  if (!written.IsEmpty()) text = g_pLangManager->GetMessage(IDS_SCHEDULES_WRITTEN_AGAIN, static_cast<const TCHAR*>(written));
  if (!failed.IsEmpty()) text += (text.IsEmpty() ? KString() : KString(_T("\n"))) + GetLangText(IDS_SCHEDULES_NOT_WRITTEN_AGAIN) + failed;
  if (!text.IsEmpty()) ShowTextMessage(text, MB_OK | (failed.IsEmpty() ? MB_ICONINFORMATION : MB_ICONWARNING));
}

std::vector<std::string> ListOpticalDrives() {
  std::vector<std::string> drives;
  glob_t found{};
  // The pattern wants a digit after "sr", so sr0 and sr10 both match. With no match glob returns
  // an error and the list stays empty; the zeroed structure can still be passed to globfree.
  if (glob("/dev/sr[0-9]*", 0, nullptr, &found) == 0)
    for (size_t i = 0; i < found.gl_pathc; ++i) drives.emplace_back(found.gl_pathv[i]);
  globfree(&found);
  return drives;
}

std::vector<CDeniedDrive> FindDeniedOpticalDrives(const std::vector<std::string>& devices) {
  std::vector<CDeniedDrive> denied;
  for (const std::string& device : devices) {
    struct stat info {};
    // A device that cannot be looked up is skipped, not reported as denied.
    if (stat(device.c_str(), &info) != 0) continue;
    if (access(device.c_str(), R_OK | W_OK) == 0) continue;
    CDeniedDrive drive{device, {}};
    // getgrgid returns storage that a later call may overwrite, so the name is copied at once.
    if (const group* owner = getgrgid(info.st_gid)) drive.group = owner->gr_name;
    denied.push_back(drive);
  }
  return denied;
}

void CheckAspiLayer() {
  const std::vector<CDeniedDrive> denied = FindDeniedOpticalDrives(ListOpticalDrives());
  if (denied.empty() || !g_pLangManager) return;
  // Only the first denied drive's group is named, even if several drives are denied.
  KString group = static_cast<const WCHAR*>(CImmutableUNICODEString(denied.front().group.c_str(), CP_UTF8));
  KString text = g_pLangManager->GetMessage(IDS_OPTICAL_DRIVE_GROUP, static_cast<const TCHAR*>(group), static_cast<const TCHAR*>(group));
  AfxMessageBox(text, MB_ICONINFORMATION, 0);
}
