#include "tools/uninstall/Uninstaller.h"

#include <errno.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "platform/ui/WinApi.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Handle.h"
#include "platform/win32/PathEntry.h"
#include "platform/win32/Process.h"
#include "platform/win32/Registry.h"
#include "platform/win32/Service.h"
#include "tools/uninstall/RemovalGuard.h"
#include "tools/uninstall/UninstallList.h"

namespace {

// One message: always on the standard error when it reports a problem, and
// in a box unless the run is silent.
int Say(const CUninstallRequest& request, const std::string& text, const std::string& caption, UINT type) {
  if ((type & MB_ICONMASK) == MB_ICONERROR) std::fprintf(stderr, "uninstall: %s\n", text.c_str());
  if (request.m_bSilent) return IDOK;
  return MessageBoxW(nullptr, Utf8ToUtf16(text).c_str(), Utf8ToUtf16(caption).c_str(), type);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// Starts the command and waits for it, at most `bound`.
void RunCommand(const std::string& command, std::chrono::milliseconds bound) {
  std::u16string line = Utf8ToUtf16(command);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "uninstall: cannot run %s\n", command.c_str());
    return;
  }
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(bound.count())) != WAIT_OBJECT_0)
    std::fprintf(stderr, "uninstall: %s still runs; going on without it\n", command.c_str());
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// Deletes a file (a link is deleted itself): up to five attempts, with a
// pause after each failure other than the file being gone. True when it is
// gone afterwards.
bool DeleteFileEntry(const std::string& path, std::chrono::milliseconds pause) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int error = CPathEntry::Remove(path);
    if (error == 0 || error == ENOENT || error == ENOTDIR) break;
    if (attempt < 4) std::this_thread::sleep_for(pause);
  }
  return CPathEntry::KindOf(path) == CPathEntry::kMissing;
}

HKEY OpenUninstallKey(REGSAM access) {
  HKEY key = nullptr;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, access, &key) == ERROR_SUCCESS ? key : nullptr;
}

}  // namespace

bool RemoveUninstallEntry(const std::string& name) {
  if (name.empty()) return false;
  const std::u16string wide = Utf8ToUtf16(name);
  HKEY entry = nullptr;
  const std::u16string path = std::u16string(kUninstallKey) + u"\\" + wide;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &entry) == ERROR_SUCCESS) {
    RegDeleteValueW(entry, u"DisplayName");
    RegDeleteValueW(entry, u"UninstallString");
    RegCloseKey(entry);
  }
  HKEY uninstall = OpenUninstallKey(KEY_ALL_ACCESS);
  if (!uninstall) return true;
  RegDeleteTreeW(uninstall, wide.c_str());
  HKEY left = nullptr;
  const bool gone = RegOpenKeyExW(uninstall, wide.c_str(), 0, KEY_READ, &left) != ERROR_SUCCESS;
  if (left) RegCloseKey(left);
  RegCloseKey(uninstall);
  return gone;
}

int RegisterInstallation(const std::string& program, const std::string& version) {
  const std::string folder = FolderOf(program);
  const std::string list = folder + "/" + kUninstallListName;
  CUninstallList reader;
  if (reader.Read(list) != CUninstallList::kRead || reader.GetName().empty()) {
    std::fprintf(stderr, "uninstall: no usable list %s to register\n", list.c_str());
    return kUninstallIncomplete;
  }
  const std::u16string path = std::u16string(kUninstallKey) + u"\\" + Utf8ToUtf16(reader.GetName());
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                   nullptr);
  if (status != ERROR_SUCCESS) {
    std::fprintf(stderr, "uninstall: cannot write the Uninstall key (error %ld)\n", static_cast<long>(status));
    return kUninstallIncomplete;
  }
  const std::u16string command = QuoteCommandLineArg(Utf8ToUtf16(program), true) + u" " +
                                 QuoteCommandLineArg(Utf8ToUtf16(list), true);
  const std::pair<const char16_t*, std::u16string> values[] = {
      {u"DisplayName", Utf8ToUtf16(reader.GetName())},
      {u"UninstallString", command},
      {u"DisplayVersion", Utf8ToUtf16(version)},
      {u"InstallLocation", Utf8ToUtf16(folder)},
  };
  for (const auto& [name, value] : values) {
    if (RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))) != ERROR_SUCCESS)
      status = ERROR_WRITE_FAULT;
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? kUninstallDone : kUninstallIncomplete;
}

int RunUninstall(const CUninstallRequest& request) {
  // The installation folder is where the uninstaller lies; relative entries
  // and the current folder are that folder, never one named by the caller.
  const std::string installFolder = FolderOf(request.m_strProgram);
  const std::string listPath = request.m_strCommandLine.empty() ? std::string() : installFolder + "/" + kUninstallListName;
  CUninstallList list;
  switch (list.Read(listPath)) {
    case CUninstallList::kCannotOpen:
      Say(request, "Can't open " + listPath, "Error", MB_OK | MB_ICONERROR);
      return kUninstallNoList;
    case CUninstallList::kNotTrusted:
      Say(request, "The list " + listPath + " is not trusted: " + list.GetProblem() + ". Nothing was removed.",
          "Error", MB_OK | MB_ICONERROR);
      return kUninstallUntrusted;
    case CUninstallList::kRead: break;
  }
  if (::chdir(installFolder.c_str()) != 0) std::fprintf(stderr, "uninstall: cannot enter %s\n", installFolder.c_str());
  const std::string& name = list.GetName();
  if (!request.m_bSilent &&
      Say(request, "Continue with uninstall " + name + " ?", name, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return kUninstallDone;

  // Absolute paths of the entries; the folders of the list are known before
  // any file is judged, since links may stay inside them.
  CRemovalGuard guard(installFolder, CRemovalGuard::SystemHomes());
  std::vector<std::string> paths;
  for (const std::string& entry : list.GetEntries()) {
    std::string command;
    if (!request.m_bSilent && CUninstallList::IsRunEntry(entry, &command)) {
      paths.emplace_back();  // a command, run in its turn below
      continue;
    }
    paths.push_back(entry[0] == '/' ? entry : installFolder + "/" + entry);
    if (CPathEntry::KindOf(paths.back()) == CPathEntry::kFolder) guard.AddListedFolder(paths.back());
  }

  std::vector<std::string> folders, refused, remaining;
  const std::string unitName = std::string("/") + AUTOMATIC_SERVICES_UNIT;
  const bool systemd = IsSystemdRunning();
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    if (path.empty()) {
      std::string command;
      CUninstallList::IsRunEntry(list.GetEntries()[i], &command);
      RunCommand(command, request.m_runBound);
      std::this_thread::sleep_for(request.m_runPause);
      continue;
    }
    if (EqualsNoCase(path, request.m_strProgram) || path == listPath) continue;  // removed last
    const CPathEntry::Kind kind = CPathEntry::KindOf(path);
    if (kind == CPathEntry::kMissing) continue;  // already gone
    if (const std::string why = guard.Refusal(path); !why.empty()) {
      refused.push_back(path + " (" + why + ")");
      continue;
    }
    // The unit that starts the services with the system is turned off (and
    // its services stopped) before its file goes, so that systemd keeps no
    // link to a unit that is gone.
    const bool unit = kind != CPathEntry::kFolder && path.size() > unitName.size() &&
                      path.compare(path.size() - unitName.size(), unitName.size(), unitName) == 0;
    if (unit && systemd) RunCommand("systemctl disable --now " + unitName.substr(1), request.m_runBound);
    if (kind == CPathEntry::kFolder) {
      if (std::find(folders.begin(), folders.end(), path) == folders.end()) folders.push_back(path);
    } else if (!DeleteFileEntry(path, request.m_retryPause)) {
      Say(request, "Can't delete file - " + path + ". You should delete it manually!", "Error", MB_OK | MB_ICONERROR);
      remaining.push_back(path);
    }
  }
  if (!refused.empty()) {
    std::string text = "These entries of the list were not removed:";
    for (const std::string& entry : refused) text += "\n" + entry;
    Say(request, text, name, MB_OK | MB_ICONERROR);
  }

  const bool complete = refused.empty() && remaining.empty();
  if (complete) {
    CPathEntry::Remove(installFolder + "/$$$zi$$$.inf");
    RemoveUninstallEntry(name);
    // A running program's file may go at once here; list and program go
    // before the folders, so that the folder holding them can go too.
    CPathEntry::Remove(listPath);
    CPathEntry::Remove(request.m_strProgram);
  }
  // Only empty folders go: what the user keeps there stays, and a folder
  // listed before its sub-folder stays when that one is removed later.
  for (const std::string& folder : folders) CPathEntry::RemoveEmptyFolder(folder);
  if (!complete) {
    Say(request, name + " was not removed completely; the list " + listPath + " is kept.", name,
        MB_OK | MB_ICONERROR);
    return kUninstallIncomplete;
  }
  Say(request, name + " was removed from your system!", name, MB_OK);
  return kUninstallDone;
}

int UninstallMain(const std::string& program, const std::vector<std::string>& arguments) {
  CUninstallRequest request;
  request.m_strProgram = program;
  bool registering = false;
  std::vector<std::string> rest;
  for (const std::string& argument : arguments) {
    if (argument == "--silent")
      request.m_bSilent = true;
    else if (argument == "--register")
      registering = true;
    else if (argument == "--help") {
      std::printf(
          "Usage: uninstall [--silent] LIST\n"
          "  Removes the installation listed in %s beside this program (any LIST starts it).\n"
          "  --silent  asks nothing, shows nothing and runs no RUN commands.\n"
          "       uninstall --register VERSION\n"
          "  Registers the installation listed beside this program for removal.\n",
          kUninstallListName);
      return kUninstallDone;
    } else
      rest.push_back(argument);
  }
  if (registering) {
    if (rest.size() != 1) return kUninstallUsage;
    return RegisterInstallation(program, rest[0]);
  }
  for (const std::string& argument : rest)
    request.m_strCommandLine += (request.m_strCommandLine.empty() ? "" : " ") + argument;
  return RunUninstall(request);
}
