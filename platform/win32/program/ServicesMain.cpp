// ovservices: the service stand-in's start of the services recorded as
// automatic, run by the system at its start (the systemd unit
// ovindo-services.service) or by the administrator.
//
//   ovservices --start-automatic
//
// Prints one line per service started or failed; exit code 0 when every
// one runs, 1 when some did not start, 64 for a command line it does not
// understand.
#include <cstdio>
#include <cstring>

#include "platform/win32/CodePage.h"
#include "platform/win32/ErrorText.h"
#include "platform/win32/Service.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--start-automatic") != 0) {
    std::fprintf(stderr, "usage: %s --start-automatic\n", argv[0]);
    return 64;
  }
  int failed = 0;
  for (const CAutomaticServiceStart& start : StartAutomaticServices()) {
    const std::string name = Utf16ToUtf8(start.Name);
    if (start.Error) {
      ++failed;
      const char* text = SystemErrorText(start.Error);
      std::printf("%s: not started: %s (%lu)\n", name.c_str(), text ? text : "error", static_cast<unsigned long>(start.Error));
    } else {
      std::printf("%s: runs\n", name.c_str());
    }
  }
  return failed ? 1 : 0;
}
