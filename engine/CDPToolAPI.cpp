/*
 * Starts the continuous-protection tool, tells whether it runs and keeps its autostart entry. The
 * tool is the program at GetProgramPath started with /CDPTOOL or /CDPTOOLMIN, both by Run and by
 * the entry that UpdateAutoStartupKey writes through ExchangeAutoStartupKey.
 */
#include "engine/CDPToolAPI.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "engine/AutostartTask.h"
#include "engine/ReserveSettingStorage.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Process.h"
#include "platform/win32/SpecialFolders.h"
#include "util/LockSemaphore.h"
#include "util/PathUtil.h"
#include "util/ProcessStarter.h"

namespace {

KString InDataFolder(const char* name) {
  return KString(Utf8ToUtf16(OvindoUserDataFolder() + "/" + name).c_str());
}

std::string Native(const KString& text) { return Utf16ToUtf8(static_cast<const TCHAR*>(text)); }

}  // namespace

KString CCDPToolAPI::GetIniFileName() { return InDataFolder("cdptool.ini"); }

KString CCDPToolAPI::GetLogFileName() { return InDataFolder("cdptool.log"); }

KString CCDPToolAPI::GetProgramPath() { return GetCurrentModuleFileName(); }

int CCDPToolAPI::Run(int mode, const TCHAR* arguments) {
  const KString program = GetProgramPath();
  if (program.IsEmpty() || access(Native(program).c_str(), X_OK) != 0) return 0;
  // Mode 1 only asks whether the program is there and executable; nothing is started.
  if (mode == 1) return 1;
  // Exactly "/N" selects /CDPTOOL; null or other text selects /CDPTOOLMIN.
  const KString args = arguments && KString(arguments) == _T("/N") ? _T("/CDPTOOL") : _T("/CDPTOOLMIN");
  return CProcessStarter::StartWithArguments(program, args, 0);
}

int CCDPToolAPI::IsRunning() {
  // The tool holds the lock for as long as it runs; a tool that ended
  // without letting go lets go with its process.
  CLockSemaphore lock(kRunningLockName, 0);
  if (!lock.TryLock()) return 1;
  // Let go at once, or this probe would itself pass for a running tool.
  lock.UnLock();
  return 0;
}

// Direction 0 reads the entry into `enabled` and `commandLine`; another value writes the entry
// from them. Each part is quoted on reading, so that a path with spaces is still one part when the
// line is split again for writing.
int CCDPToolAPI::ExchangeAutoStartupKey(int direction, int& enabled, KString& commandLine) {
  if (direction == 0) {
    const std::vector<std::string> command = CAutostartTask::GetEntryCommand(kAutostartEntry);
    enabled = command.empty() ? 0 : 1;
    std::u16string line;
    for (const std::string& part : command)
      line += (line.empty() ? u"" : u" ") + QuoteCommandLineArg(Utf8ToUtf16(part));
    commandLine = KString(line.c_str());
    return 1;
  }
  if (!enabled) {
    const bool had = !CAutostartTask::GetEntryCommand(kAutostartEntry).empty();
    // An entry that is not there counts as removed, so switching off twice succeeds.
    return !had || CAutostartTask::DeleteEntry(kAutostartEntry) ? 1 : 0;
  }
  const std::vector<std::string> parts = SplitCommandLineArgs(Native(commandLine));
  // Without a program to start, the call fails before the existing entry is touched.
  if (parts.empty() || parts[0].empty()) return 0;
  const std::vector<std::string> arguments(parts.begin() + 1, parts.end());
  // The entry carries the tool's branded name, as its window does.
  KString name = CReserveSettingStorage::Get(-22);
  if (name.IsEmpty()) name = _T("Ovindo CDP tool");
  return CAutostartTask::CreateEntry(kAutostartEntry, Native(name), parts[0], arguments) ? 1 : 0;
}

// The path is quoted because the line is split into parts again. With `enabled` zero the line goes
// unused and the entry is removed.
int CCDPToolAPI::UpdateAutoStartupKey(int enabled) {
  KString commandLine(QuoteCommandLineArg(std::u16string(static_cast<const TCHAR*>(GetProgramPath()))).c_str());
  commandLine += _T(" /CDPTOOLMIN");
  return ExchangeAutoStartupKey(1, enabled, commandLine);
}
