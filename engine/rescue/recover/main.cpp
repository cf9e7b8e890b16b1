// ovrecover: the recovery program of the rescue system.
//   ovrecover [--config <folder of recover.cfg>] [--images <folder of the
//   images>] [--unattended auto|/dev/<disk>]
// Without --unattended the kernel command line's "ovindo.recover=" decides.
#include <fstream>
#include <iterator>
#include <string>

#include "engine/rescue/recover/RecoverProgram.h"

int main(int argc, char** argv) {
  std::string config = ".", images = ".", target;
  bool given = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--config") config = argv[i + 1];
    else if (option == "--images") images = argv[i + 1];
    else if (option == "--unattended") target = argv[i + 1], given = true;
  }
  if (!given) {
    std::ifstream in("/proc/cmdline");
    target = CRecoverProgram::UnattendedTarget(
        std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  return CRecoverProgram(config, images).Run(target);
}
