/*
 * Pins down the text that a session key is made from and how much of it reaches the cipher. The
 * key is not read back; one fixed block is encrypted under different texts and the results are
 * compared.
 */
#include "util/SessionKey.h"

#include <gtest/gtest.h>

#include <cstring>

#include "testing/TestText.h"
#include "util/BlowFish.h"

namespace {

TEST(SessionKey, TextIsTheBareAccountALineFeedAndTheComputer) {
  struct Row {
    const TCHAR* account;
    const TCHAR* computer;
    const char* text;
  } rows[] = {
      {_T("DOMAIN\\user"), _T("PC"), "user\nPC"},
      {_T("user"), _T("PC"), "user\nPC"},
      {_T("A\\B\\user"), _T("pc.example"), "user\npc.example"},
      {_T(""), _T(""), "\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.text, ov::test::ToUtf8(MakeSessionKeyText(row.account, row.computer)));
  }
}

// The cipher is keyed with the first 32 bytes of the text: what follows
// them changes nothing, a change within them changes the key.
TEST(SessionKey, OnlyTheFirst32BytesKeyTheCipher) {
  auto cipherText = [](const TCHAR* key) {
    CBlowFish cipher;
    SetBlowfishKeyFromText(cipher, key);
    // Eight bytes are one Blowfish block, so equal keys give equal output.
    unsigned char plain[8] = {'o', 'v', 'i', 'n', 'd', 'o', '!', '!'}, out[8] = {};
    cipher.EncryptBuffer(plain, out, sizeof plain);
    return std::string(reinterpret_cast<char*>(out), sizeof out);
  };
  // Exactly 32 characters: XYZ below starts at the 33rd, while the next variant changes the 32nd.
  const TCHAR* base = _T("0123456789abcdef0123456789abcdef");
  EXPECT_EQ(cipherText(base), cipherText(_T("0123456789abcdef0123456789abcdefXYZ")));
  EXPECT_NE(cipherText(base), cipherText(_T("0123456789abcdef0123456789abcdeX")));
  EXPECT_NE(cipherText(_T("short")), cipherText(_T("shorT")));
}

}  // namespace
