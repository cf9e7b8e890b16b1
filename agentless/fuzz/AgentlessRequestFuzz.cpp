// libFuzzer target: request frames of the agent's wire protocol through the
// frame, request, argument, number and path parsers as a session applies
// them. The first byte chooses the form: 0 the rest is a stream of frames as
// they arrive (ciphertext), anything else the rest is request lines (UTF-8,
// one a line) that are enciphered into frames first, so that the parsers
// behind the cipher meet the texts the fuzzer makes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agentless/AgentlessRequest.h"
#include "agentless/AgentlessSettings.h"
#include "platform/win32/CodePage.h"
#include "util/BlowFish.h"

namespace {

CBlowFish& Cipher() {
  static CBlowFish* cipher = [] {
    auto* c = new CBlowFish;
    SetBlowfishKeyFromText(*c, MakeSessionKeyText(_T("user"), _T("PC")));
    return c;
  }();
  return *cipher;
}

// Each line as a frame: length, then the enciphered UTF-16LE line.
std::vector<uint8_t> Frames(std::string_view lines) {
  std::vector<uint8_t> frames;
  while (!lines.empty()) {
    size_t end = lines.find('\n');
    std::u16string line = Utf8ToUtf16(lines.substr(0, end));
    lines = end == std::string_view::npos ? std::string_view() : lines.substr(end + 1);
    std::vector<unsigned char> plain;
    for (char16_t c : line) {
      plain.push_back(static_cast<unsigned char>(c & 0xFF));
      plain.push_back(static_cast<unsigned char>(c >> 8));
    }
    int padded = CBlowFish::GetPaddedLength(static_cast<int>(plain.size()));
    plain.resize(static_cast<size_t>(padded));
    if (padded) Cipher().EncryptBuffer(plain.data(), plain.data(), padded);
    for (int i = 0; i < 4; ++i) frames.push_back(static_cast<uint8_t>(static_cast<unsigned>(padded) >> (8 * i)));
    frames.insert(frames.end(), plain.begin(), plain.end());
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
  if (inputSize < 1) return 0;
  std::vector<uint8_t> made;
  const uint8_t* data = input + 1;
  size_t size = inputSize - 1;
  if (input[0] != 0) {
    made = Frames(std::string_view(reinterpret_cast<const char*>(data), size));
    data = made.data();
    size = made.size();
  }
  while (size >= 4) {
    unsigned length = 0;
    if (!ParseRequestLength(data, length) || length > size - 4) return 0;
    KString command, arguments;
    if (!DecodeRequest(Cipher(), data + 4, length, command, arguments)) return 0;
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
