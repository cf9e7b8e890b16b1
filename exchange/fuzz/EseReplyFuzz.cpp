// libFuzzer target: reply bodies of the esestub-esehost pipe protocol as
// esestub reads them back into the interface's records (node trees, instance
// lists with their databases, multi-strings, read data). The first byte
// chooses the reply's command, the rest is its body.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "exchange/RemoteCommandArguments.h"
#include "exchange/esestub/RemoteCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 5;
  CRemoteCommand call(REMOTE_GET_NODES + kind);
  call.Reply().Append(data + 1, static_cast<unsigned>(size - 1));
  switch (kind) {
    case 0:
      FreeNodeTree(call.ReadNodeTree());
      break;
    case 1: {
      // The context handle comes first; its block is left out here, since
      // handle blocks live as long as the library.
      if (!call.TakeReplyBytes(8)) break;
      DWORD count = 0;
      ESE_INSTANCE* instances = call.ReadInstances(&count);
      if (instances) {
        for (DWORD i = 0; i < count; ++i)
          for (DWORD d = 0; d < instances[i].cDatabase; ++d) {
            // The interface's multi-strings end in two terminators.
            const WCHAR* at = instances[i].rgDatabase[d].wszDatabaseStreams;
            while (*at) at += std::char_traits<WCHAR>::length(at) + 1;
          }
        FreeInstances(instances, count);
      }
      break;
    }
    case 2: {
      WCHAR* list = call.ReadMultiString();
      for (const WCHAR* at = list; at && *at;) at += std::char_traits<WCHAR>::length(at) + 1;
      free(list);
      break;
    }
    case 3: {
      std::vector<unsigned char> buffer(4096);
      DWORD count = call.ReadDword();
      if (count <= buffer.size()) call.ReadBytes(buffer.data(), count);
      break;
    }
    case 4:
      while (WCHAR* text = call.ReadString()) free(text);
      break;
  }
  return 0;
}
