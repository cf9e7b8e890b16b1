// uninstall: removes the installation listed in "uninst.dat" beside it.

#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win32/PendingMoves.h"
#include "tools/uninstall/Uninstaller.h"

int main(int argc, char** argv) {
  ExecutePendingFileOperations();
  char self[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return kUninstallNoList;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return UninstallMain(std::string(self, static_cast<size_t>(length)), arguments);
}
