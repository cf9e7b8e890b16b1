// uninstall: removes the installation listed in "uninst.dat" beside it.

#include <limits.h>

#include <string>
#include <vector>

#include "platform/win32/FileSystem.h"
#include "platform/win32/PendingMoves.h"
#include "tools/uninstall/Uninstaller.h"

int main(int argc, char** argv) {
  ExecutePendingFileOperations();
  char self[PATH_MAX] = {};
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  // A length that fills the buffer means a cut path. The program's path decides which folder's
  // list is used, so the run ends here.
  if (length == 0 || length >= sizeof self) return kUninstallNoList;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return UninstallMain(std::string(self, length), arguments);
}
