// libFuzzer target: request bodies of the esestub-esehost pipe protocol as
// esehost takes them, through the record parser and every command's reading
// of its arguments. The ESE library is not bound, so a well-formed request
// ends in the bridge's "cannot call" status instead of a backup.

#include <cstddef>
#include <cstdint>
#include <string>

#include "exchange/ESEBackupAPI.h"
#include "exchange/RemoteCommandArguments.h"
#include "exchange/RemoteDispatcher.h"
#include "util/DynamicMemoryBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CESEBackupAPI* api = new CESEBackupAPI(nullptr, nullptr, "/nonexistent/esebcli2.so");
  if (size > REMOTE_MAX_REQUEST) return 0;
  CDynamicMemoryBlock request;
  request.Append(data, static_cast<unsigned>(size));
  RemoteRequestCommand(request);

  CRemoteCommandArguments args(&request);
  for (int n = 0; n < 6; ++n) {
    std::u16string text;
    args.GetText(n, text);
    uint32_t length = 0;
    args.GetArgument(n, REMOTE_RECORD_RAW, &length);
  }

  CDynamicMemoryBlock reply;
  DispatchRemoteCommand(request, reply, api);
  return 0;
}
