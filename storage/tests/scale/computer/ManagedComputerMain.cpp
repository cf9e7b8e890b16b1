// ovmanagedcomputer: a managed computer for the console's scale tests and
// benchmark, lighter than the whole program: the network client's command
// server (the same server and command handling as "/START_NETWORK_CLIENT:"),
// in the home that OVINDO_HOME names (its own registry, sets, configuration
// and certificate), on one address.
//
//   ovmanagedcomputer <address> <port>
//
// The access password comes from the environment (OV_COMPUTER_PASSWORD), so
// that it is on no command line. OV_COMPUTER_CERTIFICATE may name the key and
// certificate to present (one PEM file), made once for many computers: a key
// of its own takes a computer longer to make than all the rest of its start. The program serves until SIGTERM or
// SIGINT, and tells that it listens by "listening" on standard output.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/BackupFileNames.h"
#include "engine/base/ReserveState.h"
#include "gui/Globals.h"
#include "gui/LangFile.h"
#include "gui/LangManager.h"
#include "gui/OEMInfo.h"
#include "gui/ProgramRegistryKey.h"
#include "storage/NetworkClientServer.h"
#include "util/NativeText.h"
#include "util/PathUtil.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ovmanagedcomputer <address> <port>\n");
    return 2;
  }
  const char* password = std::getenv("OV_COMPUTER_PASSWORD");
  const int port = std::atoi(argv[2]);
  if (!password || !*password || port < 1 || port > 65535) {
    std::fprintf(stderr, "ovmanagedcomputer: no password (OV_COMPUTER_PASSWORD) or no port\n");
    return 2;
  }
  // The signals to end are taken by sigwait below, on this thread only:
  // blocked before any other thread starts, so that every thread inherits it.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);

  // What the program sets up before it serves: the texts of its replies,
  // the branding, its own data folder and the engine's configuration.
  g_pfnLangFilePreprocess = UnpackLanguageFile;
  COEMInfo oem;
  g_pOEMInfo = &oem;
  CLangManager language;
  if (!language.Load(GetProgramFolderFileName(_T("ENGLISH.lng")))) {
    std::fprintf(stderr, "ovmanagedcomputer: the language file cannot be read\n");
    return 1;
  }
  g_pLangManager = &language;
  {
    CProgramRegistryKey user(HKEY_CURRENT_USER);
    GetFNFromSessionBackupHome(_T(""), 1);
  }
  CReserveState::confInfo.Load(nullptr);
  InitNetworkLibrary(nullptr);

  const KString secret = FromNativeText(password);
  g_NetworkClientPassword = secret;
  const KString address = FromNativeText(argv[1]);
  CNetworkClientServer server;
  server.SetPassword(secret);
  server.SetAddress(address);
  if (const char* certificate = std::getenv("OV_COMPUTER_CERTIFICATE"); certificate && *certificate)
    server.SetCertificateFile(FromNativeText(certificate));
  if (!server.Start(static_cast<unsigned>(port))) {
    std::fprintf(stderr, "ovmanagedcomputer: %s\n", NativeText(server.GetErrorText()).c_str());
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  int signal = 0;
  while (sigwait(&ending, &signal) != 0) {
  }
  server.Stop();
  g_pLangManager = nullptr;
  g_pOEMInfo = nullptr;
  return 0;
}
