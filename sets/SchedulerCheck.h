#pragma once
// The checks made once the main window is up (and again by the options page
// and the set tree): that scheduled runs of the sets can happen, and that
// this user may use the optical drives. Both only report, through message
// boxes and the branding flag SCHEDULER_UNAVAILABLE.
#include <string>
#include <vector>

#include "util/KString.h"

// 1 when the scheduler is usable (available, and running or not needed),
// the result of its restart when the user had it started, 0 when it is not
// available, cannot be started, or the user answered No.
int CheckSchedulerState();

// At the program's start: the recurring tasks the cron table lost (a table
// emptied by hand, a configuration brought back on another computer) are
// written again, and one message names their sets, and those whose task
// could not be written, with why. Nothing shows when none was missing.
void RestoreMissingSchedules();

// Tells the user when an optical drive exists that this user may not open,
// and which group would give the right.
void CheckAspiLayer();

// The optical drives among `devices` that this user may not read and write,
// each with the name of the group that owns it (empty when none does).
struct CDeniedDrive {
  std::string device;
  std::string group;
};
std::vector<CDeniedDrive> FindDeniedOpticalDrives(const std::vector<std::string>& devices);
// The optical drives of this machine ("/dev/sr0", ...).
std::vector<std::string> ListOpticalDrives();
