#pragma once
// What the provider page of the set-up does on Next when the chosen online
// backup provider enciphers its backups: a provider key that the key store
// does not hold yet is made now, through the repair wizard's key modes
// (with its printout, or without it when the branding says that set-up
// neither prints nor saves the key).
#include "util/KString.h"

// TRUE when the set-up may go on: the provider needs no key, its key is
// stored already, or the key wizard ended with OK or Finish. FALSE when the
// key wizard was cancelled: the provider page then restores the previous
// configuration and stays.
BOOL MakeProviderKeyIfMissing(BOOL needsEncryption, const KString& keyName);
