/*
 * Runs the agent's request parsing on tables of inputs, with no server or socket involved.
 * Arguments are split, protocol paths mapped to local ones, whole frames deciphered and length
 * fields read. The frames come from CAgentClient::Frame, so the test client and the decoder are
 * held to the same key and the same layout. Outputs of a refused input are not compared, except
 * for the length field.
 */
#include "agentless/AgentlessRequest.h"

#include "AgentlessTestSupport.h"

using namespace agenttest;

namespace {

// Each separator is a single space, so "a  b" in three parts gives an empty middle one. An empty
// last part is refused: "id " fails for two parts just as "id" does.
TEST(AgentlessRequest, SplitArgumentsKeepsTheRestInTheLastPart) {
  struct Row {
    const char* text;
    int count;
    bool ok;
    std::vector<std::string> parts;
  } rows[] = {
      {"1 2 3 4 /a b/c d", 5, true, {"1", "2", "3", "4", "/a b/c d"}},
      {"id 100", 2, true, {"id", "100"}},
      {"id  100", 2, true, {"id", " 100"}},
      {"a  b", 3, true, {"a", "", "b"}},
      {"id", 2, false, {}},
      {"id ", 2, false, {}},
      {"whole text", 1, true, {"whole text"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // Five is the largest count in the table; a row that asks for more parts needs a larger array.
    KString parts[5];
    ASSERT_EQ(SplitArguments(Text(row.text), row.count, parts), row.ok);
    for (size_t i = 0; i < row.parts.size(); ++i) EXPECT_EQ(Utf8(parts[i]), row.parts[i]);
  }
}

// The computer name is compared with its case, and backslashes between it and the first slash are
// dropped. A part that is exactly "." or ".." is refused, while "..b" is an ordinary name.
TEST(AgentlessRequest, PathsNameThisComputerAndAnAbsoluteNativePath) {
  struct Row {
    const char* argument;
    bool ok;
    bool driveLevel;
    const char* local;
  } rows[] = {
      {"\\\\PC", true, true, ""},
      {"\\\\PC\\", true, true, ""},
      {"\\\\PC/", true, false, "/"},
      {"\\\\PC/home/a b/c.txt", true, false, "/home/a b/c.txt"},
      {"\\\\PC\\/home/x", true, false, "/home/x"},
      {"\\\\PC\\\\/etc/", true, false, "/etc/"},
      {"\\\\PC/a/back\\slash", true, false, "/a/back\\slash"},
      {"\\\\OTHER/home", false, false, ""},
      {"\\\\pc/home", false, false, ""},
      {"\\\\PC\\C\\x", false, false, ""},
      {"\\\\PC\\C", false, false, ""},
      {"\\\\PCrelative", false, false, ""},
      {"\\\\PC/a/../etc/shadow", false, false, ""},
      {"\\\\PC/a/./b", false, false, ""},
      {"\\\\PC/..", false, false, ""},
      {"\\\\PC/a/..b/c", true, false, "/a/..b/c"},
      // The name counts only right after the two leading backslashes.
      {"x\\\\PC/etc", false, false, ""},
      {"\\\\OTHER\\PC/etc", false, false, ""},
      {"\\\\OTHER\\\\PC/etc", false, false, ""},
      {"\\PC/etc", false, false, ""},
      {"PC/etc", false, false, ""},
      {"/\\\\PC/etc", false, false, ""},
      {"\\\\\\PC/etc", false, false, ""},
      {"\\\\P", false, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argument);
    KString local;
    // Starts as true so that a call that leaves it unset fails the rows that expect false.
    bool driveLevel = true;
    ASSERT_EQ(MapAgentPath(Text(row.argument), _T("PC"), local, driveLevel), row.ok);
    if (!row.ok) continue;
    EXPECT_EQ(driveLevel, row.driveLevel);
    EXPECT_EQ(Utf8(local), row.local);
  }
}

TEST(AgentlessRequest, FramesDecipherToCommandAndArguments) {
  CAgentClient client(_T("DOMAIN\\user"), _T("PC"));
  CBlowFish cipher;
  // Keyed from the same account and computer as the client; with another key the frames would
  // decipher to noise.
  SetBlowfishKeyFromText(cipher, MakeSessionKeyText(_T("DOMAIN\\user"), _T("PC")));
  EXPECT_EQ(Utf8(MakeSessionKeyText(_T("DOMAIN\\user"), _T("PC"))), "user\nPC");
  struct Row {
    const char* line;
    const char* command;
    const char* arguments;
  } rows[] = {
      {"OPEN 1 0 0 0 \\\\PC/a b", "OPEN", "1 0 0 0 \\\\PC/a b"},
      {"NULL", "NULL", ""},
      {"NULL ", "NULL", ""},
      {"LIST pässwörd €", "LIST", "pässwörd €"},
      {"", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::string frame = client.Frame(row.line);
    unsigned length = 0;
    ASSERT_TRUE(ParseRequestLength(reinterpret_cast<const unsigned char*>(frame.data()), length));
    // The length counts the ciphered bytes without its own four. "NULL" is 4 UTF-16 units, 8
    // bytes, so the frame has 12 bytes and the field says 8.
    ASSERT_EQ(length, frame.size() - 4);
    KString command, arguments;
    ASSERT_TRUE(DecodeRequest(cipher, reinterpret_cast<const unsigned char*>(frame.data()) + 4, length, command,
                              arguments));
    EXPECT_EQ(Utf8(command), row.command);
    EXPECT_EQ(Utf8(arguments), row.arguments);
  }
  // A zero inside the line makes the whole request invalid, wherever it stands.
  const std::string embedded[] = {std::string("STAT \\\\PC/a\0/b", 14), std::string("\0NULL NULL", 10),
                                  std::string("NULL NULL\0x", 11), std::string("NULL NULL\0\0\0\0\0\0\0y", 17)};
  // The last line has zeros in units 9 to 15 and "y" in unit 16. Units 12 to 15 are one whole zero
  // block, so a decoder that took it for the end would miss the "y".
  for (const std::string& line : embedded) {
    SCOPED_TRACE(line.size());
    std::string frame = client.Frame(line);
    // Filled beforehand, so that empty results prove the call cleared them. The call still returns
    // true: an invalid request shows by its empty command, not by the return value.
    KString command = _T("x"), arguments = _T("x");
    ASSERT_TRUE(DecodeRequest(cipher, reinterpret_cast<const unsigned char*>(frame.data()) + 4,
                              static_cast<unsigned>(frame.size() - 4), command, arguments));
    EXPECT_TRUE(command.IsEmpty());
    EXPECT_TRUE(arguments.IsEmpty());
  }
  // A length that is no multiple of 8 is deciphered as zero-padded blocks, not refused.
  std::string frame = client.Frame("NULL NULL");
  KString command, arguments;
  // The frame carries 24 ciphered bytes (18 padded), so 13 ends inside its second block. Only the
  // acceptance is checked here, not the text.
  EXPECT_TRUE(DecodeRequest(cipher, reinterpret_cast<const unsigned char*>(frame.data()) + 4, 13, command, arguments));
}

// The field is little-endian and the limit inclusive: A0 86 01 is 160 + 134 * 256 + 65536 =
// 100000, the largest length accepted.
TEST(AgentlessRequest, TheLengthFieldIsLimited) {
  struct Row {
    unsigned char bytes[4];
    bool ok;
    unsigned length;
  } rows[] = {
      {{0, 0, 0, 0}, true, 0},
      {{0xA0, 0x86, 0x01, 0x00}, true, 100000},
      {{0xA1, 0x86, 0x01, 0x00}, false, 100001},
      {{0xFF, 0xFF, 0xFF, 0xFF}, false, 0xFFFFFFFFu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    unsigned length = 0;
    EXPECT_EQ(ParseRequestLength(row.bytes, length), row.ok);
    // Compared for refused rows too: the length is stored even when it is over the limit.
    EXPECT_EQ(length, row.length);
  }
}

}  // namespace
