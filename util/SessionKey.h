#pragma once
// The key of a session between the engine and the agent: both sides make the
// same text from the account and the computer, and key the session's cipher
// with it.

#include "util/KString.h"

class CBlowFish;

// Keys the cipher with the text in the ANSI code page, its first 32 bytes
// zero-padded to 32.
void SetBlowfishKeyFromText(CBlowFish& cipher, const KString& keyText);
// The session key text: the account name after its last backslash, a line
// feed and the computer name.
KString MakeSessionKeyText(const KString& accountName, const KString& computerName);
