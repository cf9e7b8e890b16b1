/*
 * Turns an account and a computer name into key text, and key text into a fixed-length Blowfish
 * key.
 */
#include "util/SessionKey.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "util/BlowFish.h"
#include "util/NativeText.h"

void SetBlowfishKeyFromText(CBlowFish& cipher, const KString& keyText) {
  const std::string bytes = NativeText(keyText);
  unsigned char key[32] = {};
  memcpy(key, bytes.data(), std::min(sizeof(key), bytes.size()));
  cipher.SetKey(key, sizeof(key));
}

KString MakeSessionKeyText(const KString& accountName, const KString& computerName) {
  // "DOM\ann" with "PC1" gives "ann", a line feed and "PC1"; without a backslash the whole name
  // stays.
  int backslash = accountName.ReverseFind('\\');
  KString text = backslash >= 0 ? accountName.Mid(backslash + 1) : accountName;
  text += TCHAR('\n');
  text += computerName;
  return text;
}
