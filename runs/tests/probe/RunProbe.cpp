// ovrunprobe: a small program that runs one set the way the program's
// start-up runs a per-set switch, for the tests of unattended runs and of
// runs in a process of their own. It prints what it saw (the environment
// it ended up with, the boxes it would have shown) and exits with the code
// the program would.
//
// Usage: ovrunprobe /GSI:<set> | /GSF:<set> | /GS:<set> | /G:<set> | /FG:<set>

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/base/ReserveSettingStorage.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/CodePage.h"
#include "runs/SetRunOperations.h"
#include "runs/SilentRun.h"
#include "util/PathUtil.h"

// Fontconfig keeps its caches for the life of the process on purpose; the
// leak check of a sanitizer build would otherwise turn every exit code into 1.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

KString LanguageText(int id) { return id >= 0 && g_pLangManager ? g_pLangManager->GetMessage(id) : KString(); }

void Print(const std::string& line) {
  fputs((line + "\n").c_str(), stdout);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (IsUnattendedCommandLine(argc, argv)) PrepareUnattendedEnvironment();
  const char* platform = getenv("QT_QPA_PLATFORM");
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  struct stat folder {};
  Print(std::string("platform=") + (platform ? platform : ""));
  Print(std::string("runtime-private=") +
        (runtime && stat(runtime, &folder) == 0 && (folder.st_mode & 0777) == 0700 ? "yes" : "no"));
  if (argc < 2) return 64;
  ui::EnsureApplication();
  CLangManager lang;
  if (lang.Load(GetProgramFolderFileName(_T("ENGLISH.lng")))) g_pLangManager = &lang;
  CReserveSettingStorage::lpGetByID = &LanguageText;
  auto oem = std::make_unique<COEMInfo>();
  g_pOEMInfo = oem.get();
  // Nobody answers here: each box takes its default button and is reported.
  ui::SetMessageBoxHook([](HWND, const std::u16string& text, const std::u16string&, UINT) {
    Print("box=" + Utf16ToUtf8(text));
    return 0;
  });

  const std::string argument = argv[1];
  const struct {
    const char* prefix;
    int kind;  // 0..2 scheduled kinds, 3 "/G:", 4 "/FG:"
  } switches[] = {{"/GSI:", SCHEDULED_REGULAR}, {"/GSF:", SCHEDULED_FULL}, {"/GS:", SCHEDULED_AUTOMATIC},
                  {"/G:", 3}, {"/FG:", 4}};
  int kind = -1;
  std::string identity;
  for (const auto& known : switches)
    if (argument.rfind(known.prefix, 0) == 0) {
      kind = known.kind;
      identity = argument.substr(strlen(known.prefix));
      break;
    }
  if (kind < 0) return 64;
  const KString wanted(Utf8ToUtf16(identity).c_str());
  std::unique_ptr<CDirInfo> set;
  CDirInfoDatabase database(0);
  for (CDirInfo* found = database.GetNext(); found && !set; found = database.GetNext()) {
    std::unique_ptr<CDirInfo> candidate(found);
    if (candidate->IsThisBackupSet(wanted)) set = std::move(candidate);
  }
  if (!set) {
    Print("no set");
    if (kind <= SCHEDULED_AUTOMATIC) RecordSilentRunOutcome(SILENT_RUN_SKIPPED);
    return GetSilentRunExitCode();
  }
  if (kind <= SCHEDULED_AUTOMATIC) RunScheduledBackup(set.get(), kind);
  else RunBackup(kind == 3, set.get(), TRUE);
  Print("ran");
  g_pOEMInfo = nullptr;
  return GetSilentRunExitCode();
}
