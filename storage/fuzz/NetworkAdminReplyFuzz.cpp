// libFuzzer target: a managed computer's reply as the console reads it (the
// status line, the header, a body in its bound), and the text the console
// makes of it for its log, which must come out as one line without a
// control character.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/http/HTTPRequest.h"
#include "storage/NetworkAdminCommandSender.h"
#include "storage/fuzz/SocketFeed.h"
#include "util/NativeText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov::fuzz::CSocketFeed feed(data, size);
  CHTTPRecvData reply;
  if (!ReceiveHTTPReply(feed.Get(), reply, CHTTPRequest::MAX_REPLY_BODY)) return 0;
  reply.GetStatus();
  const KString text = FromNativeText(std::string_view(reply.GetBodyData(), reply.GetBodySize()));
  const KString logged = CNetworkAdminCommandSender::EscapeLogText(text);
  for (int i = 0; i < logged.GetLength(); ++i) {
    const TCHAR c = logged[i];
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) std::abort();
  }
  return 0;
}
