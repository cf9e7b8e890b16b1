/*
 * Gives the tool's file paths, starts the program again as the tool, tests whether one runs, and
 * manages its autostart entry. UpdateAutoStartupKey builds the command line and passes it to
 * ExchangeAutoStartupKey, which splits it into the parts that CAutostartTask stores.
 */
#include "engine/cdp/CDPToolAPI.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <string>
#include <vector>

#include "engine/schedule/AutostartTask.h"
#include "engine/base/ReserveSettingStorage.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Process.h"
#include "platform/win32/KnownFolders.h"
#include "util/LockSemaphore.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"
#include "util/ProcessStarter.h"

namespace {

// A file of the per-user data folder, which is made (private) when missing
// so that the tool's first write finds it.
KString InDataFolder(const char* name) {
  const std::string folder = OvindoUserDataFolder();
  std::error_code ignored;
  // Only a folder made here gets owner-only access; an existing one keeps its permissions. Errors
  // are ignored and the path is returned anyway, so a failure shows when the file is opened.
  if (!std::filesystem::exists(folder, ignored)) {
    std::filesystem::create_directories(folder, ignored);
    chmod(folder.c_str(), 0700);
  }
  return KString(Utf8ToUtf16(folder + "/" + name).c_str());
}


}  // namespace

KString CCDPToolAPI::GetIniFileName() { return InDataFolder("cdptool.ini"); }

KString CCDPToolAPI::GetLogFileName() { return InDataFolder("cdptool.log"); }

KString CCDPToolAPI::GetProgramPath() { return GetCurrentModuleFileName(); }

int CCDPToolAPI::Run(int mode, const TCHAR* arguments) {
  const KString program = GetProgramPath();
  // Both modes pass this check; mode 1 asks nothing more.
  if (program.IsEmpty() || access(NativeText(program).c_str(), X_OK) != 0) return 0;
  if (mode == 1) return 1;
  const KString args = arguments && KString(arguments) == _T("/N") ? _T("/CDPTOOL") : _T("/CDPTOOLMIN");
  return CProcessStarter::StartWithArguments(program, args, 0);
}

int CCDPToolAPI::IsRunning() {
  // The tool holds the lock for as long as it runs; a tool that ended
  // without letting go lets go with its process.
  CLockSemaphore lock(kRunningLockName, 0);
  if (!lock.TryLock()) return 1;
  // Getting the lock proves that no tool holds it. It is given back at once, because while it is
  // held here the tool would seem to be running.
  lock.UnLock();
  return 0;
}

int CCDPToolAPI::ExchangeAutoStartupKey(int direction, int& enabled, KString& commandLine) {
  // Each part is quoted before joining, so a program path with spaces is still one part when the
  // line is split again. No entry is a success too, with `enabled` 0 and an empty line.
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
    // Having no entry to delete already is the wanted state, so it counts as success.
    return !had || CAutostartTask::DeleteEntry(kAutostartEntry) ? 1 : 0;
  }
  const std::vector<std::string> parts = SplitCommandLineArgs(NativeText(commandLine));
  // The first part is the program; without one nothing is written.
  if (parts.empty() || parts[0].empty()) return 0;
  const std::vector<std::string> arguments(parts.begin() + 1, parts.end());
  // The entry carries the tool's branded name, as its window does.
  KString name = CReserveSettingStorage::Get(-22);
  if (name.IsEmpty()) name = _T("Ovindo CDP tool");
  return CAutostartTask::CreateEntry(kAutostartEntry, NativeText(name), parts[0], arguments) ? 1 : 0;
}

int CCDPToolAPI::UpdateAutoStartupKey(int enabled) {
  // Quoted because a space in the path would otherwise split it; the switch is appended outside
  // the quotes as a separate argument.
  KString commandLine(QuoteCommandLineArg(std::u16string(static_cast<const TCHAR*>(GetProgramPath()))).c_str());
  commandLine += _T(" /CDPTOOLMIN");
  return ExchangeAutoStartupKey(1, enabled, commandLine);
}
