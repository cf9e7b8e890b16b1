#pragma once
// Key dumps: an encryption key kept on paper or in a text file. A dump is a
// header line (language text 2784 with the key name) followed by the Base64
// lines (60 characters, CR LF) of the gzip-compressed key file that the
// encryption provider exports. The exported key file holds the private key
// enciphered with the key's password, so a dump never shows the key in
// clear: importing it back needs nothing but the text, using the key needs
// the password.
#include "util/KString.h"

// Writes the dump of the key into `path` (made readable by the owner
// only). FALSE with the reason in `error` (the provider's text, when it
// gave one).
BOOL WriteKeyDump(const TCHAR* keyName, const TCHAR* path, KString& error);

// Imports the key of a pasted dump: the Base64 body, with or without its
// line breaks and header. FALSE with the reason in `error`.
BOOL ImportKeyDumpText(const KString& text, KString& error);

// Writes the dump into a temporary text file and prints it (verb "print")
// or opens it with the desktop's text editor (no verb). Nonzero when the
// print or the editor was started; 0 after a failure (a message is shown
// when the dump could not be made). The printed file is deleted at once,
// an opened one when the program ends (the editor may still read it).
int ExportKeyDump(const TCHAR* keyName, const TCHAR* verb);

// Replaces how an opened dump reaches the text editor (tests); null
// restores the desktop's opener.
using KeyDumpOpener = BOOL (*)(const KString& textFile);
void SetKeyDumpOpener(KeyDumpOpener opener);

// The temporary text file's name for a temporary file: its ".tmp"
// extension replaced by ".txt" (a name without that extension gets ".txt"
// appended); nothing else in the path changes.
KString MakeDumpTextFileName(const TCHAR* tempFile);
