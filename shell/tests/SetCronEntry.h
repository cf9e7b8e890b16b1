#pragma once
// The cron entry of a set's recurring task, written into the table as the
// scheduler writes it, for tests of what the windows say about its next run.
#include <string>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoScheduleManagerAPI.h"
#include "engine/schedule/Crontab.h"
#include "gui/OEMInfo.h"
#include "util/CharSet.h"

namespace ov::test {

// `schedule` in cron's five fields ("0 21 * * *"); false when the table
// was not written.
inline bool AddSetCronEntry(CDirInfo& set, const char* schedule) {
  CDirInfoScheduleManagerAPI scheduler(GetProgramName(), nullptr);
  CImmutableANSIString name(static_cast<const TCHAR*>(scheduler.GetTaskName(&set, nullptr)), CP_UTF8);
  const std::string task(reinterpret_cast<const char*>(name.GetData()), static_cast<size_t>(name.GetLength()));
  CCrontab table;
  return table.Update([&](CCronTable& cron) {
    CCronTable::Entry entry;
    return scheduler.MakeEntry(task, schedule, "/bin/true", {}, 0, entry) && cron.Add(entry);
  });
}

}  // namespace ov::test
