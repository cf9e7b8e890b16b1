#pragma once
// The uninstaller: removes the installation described by "uninst.dat" in its
// own folder (the installation folder). It asks once, runs the list's "RUN "
// commands, deletes the listed files, removes the listed folders that are
// empty by then, deletes the installation's Uninstall key and finally the
// list and its own file. Nothing happens with an untrusted list, and places
// CRemovalGuard protects are refused and reported. When files remain the
// list, the key and the uninstaller stay, so that the removal can be run
// again.
//
// Command line:  uninstall [--silent] LIST
//   LIST     any text (the Uninstall key gives the list's path); without it
//            nothing is removed ("Can't open " and exit code 2).
//   --silent asks nothing, shows nothing and runs no "RUN " command (such
//            lines are taken as paths, which normally do not exist).
//                uninstall --register VERSION
//   Writes the Uninstall key for the list beside the program; the install
//   step runs it once the list is written.
//
// The systemd unit that starts Ovindo's automatic services, when the list
// names it, is turned off (systemctl disable --now) before it is deleted.
//
// Exit codes: 0 removed, or the user declined; 1 some entries remain (or the
// key could not be written); 2 no list; 3 the list is not trusted; 64 a
// command line that is not understood.

#include <chrono>
#include <string>
#include <vector>

// Where the installations are registered, below HKEY_LOCAL_MACHINE.
constexpr const char16_t* kUninstallKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// The list's name in the installation folder.
constexpr const char* kUninstallListName = "uninst.dat";

enum : int {
  kUninstallDone = 0,
  kUninstallIncomplete = 1,
  kUninstallNoList = 2,
  kUninstallUntrusted = 3,
  kUninstallUsage = 64,
};

struct CUninstallRequest {
  std::string m_strProgram;      // the uninstaller's own full path
  std::string m_strCommandLine;  // the arguments besides the switches
  bool m_bSilent = false;
  // How long one "RUN " command is waited for before the removal goes on.
  std::chrono::milliseconds m_runBound{std::chrono::minutes(10)};
  // The pause after a "RUN " command and between attempts to delete a file.
  std::chrono::milliseconds m_runPause{1000};
  std::chrono::milliseconds m_retryPause{500};
};

// The removal; the exit code.
int RunUninstall(const CUninstallRequest& request);

// The Uninstall key of the installation whose list lies beside `program`:
// its name, how to start the removal, the version and where it lies.
int RegisterInstallation(const std::string& program, const std::string& version);

// Deletes the Uninstall key `name`; TRUE when it is gone.
bool RemoveUninstallEntry(const std::string& name);

// The whole program: switches, then RunUninstall or RegisterInstallation.
int UninstallMain(const std::string& program, const std::vector<std::string>& arguments);
