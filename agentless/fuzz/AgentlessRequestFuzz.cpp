// libFuzzer target: a stream of request frames through the frame, request,
// argument and path parsers as a session applies them.

#include <cstddef>
#include <cstdint>

#include "agentless/AgentlessRequest.h"
#include "agentless/AgentlessSettings.h"
#include "util/BlowFish.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CBlowFish* cipher = [] {
    auto* c = new CBlowFish;
    SetBlowfishKeyFromText(*c, MakeSessionKeyText(_T("user"), _T("PC")));
    return c;
  }();
  while (size >= 4) {
    unsigned length = 0;
    if (!ParseRequestLength(data, length) || length > size - 4) return 0;
    KString command, arguments;
    if (!DecodeRequest(*cipher, data + 4, length, command, arguments)) return 0;
    KString parts[5], local;
    bool driveLevel = false;
    for (int count = 1; count <= 5; ++count)
      if (SplitArguments(arguments, count, parts)) MapAgentPath(parts[count - 1], _T("PC"), local, driveLevel);
    MapAgentPath(arguments, _T("PC"), local, driveLevel);
    ParseAgentNumber(arguments);
    data += 4 + length;
    size -= 4 + length;
  }
  return 0;
}
