// libFuzzer target: the request lines a client sends a tape-sharing
// computer, taken apart as the server takes them: words at single spaces,
// each argument %-decoded, sizes as plain numbers. Whatever the bytes, a
// decoded argument holds no NUL and encodes back to a token that decodes
// to it again; a size is at most 20 digits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/storages/media/TapeSharingClient.h"
#include "testing/fuzz/FuzzLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov::fuzz::ForEachLine(data, size, [](const KString& line) {
    const KStringArray words = CTapeSharingClient::SplitWords(line);
    if (words.GetSize() < 1) std::abort();
    for (int i = 1; i < words.GetSize(); ++i) {
      KString argument;
      if (!CTapeSharingClient::DecodeToken(words[i], argument)) continue;
      if (argument.Find(TCHAR('\0')) >= 0) std::abort();
      KString again;
      if (!CTapeSharingClient::DecodeToken(CTapeSharingClient::EncodeToken(argument), again) || again != argument)
        std::abort();
    }
    uint64_t value = 0;
    if (words.GetSize() == 3 && words[0] == _T("PUT") && CTapeSharingClient::ParseNumber(words[1], value) &&
        words[1].GetLength() > 20)
      std::abort();
  });
  return 0;
}
