// libFuzzer target: what a tape-sharing computer sends the client, line by
// line (answers, listing entries, transfer pieces' heads). Whatever the
// bytes, an answer is OK, a numbered error or refused; a listing entry
// gives a size, a time and a name or is refused.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/storages/media/TapeSharingClient.h"
#include "testing/fuzz/FuzzLines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ov::fuzz::ForEachLine(data, size, [](const KString& line) {
    KString values, reason;
    const DWORD result = CTapeSharingClient::ParseAnswer(line, values, reason);
    // What is no answer of this program is refused with a reason.
    if (result == ERROR_INVALID_DATA && line.Left(6) != _T("ERROR ") && reason.IsEmpty()) std::abort();
    if (result == 0 && line.Left(2) != _T("OK")) std::abort();

    // A FILES entry: "<size> <C time> <name>".
    const KStringArray words = CTapeSharingClient::SplitWords(line);
    if (words.GetSize() < 1) std::abort();
    uint64_t number = 0;
    KString name;
    if (words.GetSize() == 3 && CTapeSharingClient::ParseNumber(words[0], number) &&
        CTapeSharingClient::DecodeToken(words[2], name)) {
      if (name.Find(TCHAR('\0')) >= 0) std::abort();
      // What the client decodes, the server's encoding gives back.
      KString again;
      if (!CTapeSharingClient::DecodeToken(CTapeSharingClient::EncodeToken(name), again) || again != name) std::abort();
    }
    // A transfer piece's head: "DATA <n>".
    if (line.Left(5) == _T("DATA ") && CTapeSharingClient::ParseNumber(line.Mid(5), number) && line.GetLength() > 25)
      std::abort();
  });
  return 0;
}
