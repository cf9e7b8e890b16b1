#pragma once
// Key dumps: an encryption key kept on paper or in a text file. A dump is a
// header line (language text 2784 with the key name) followed by the Base64
// lines (60 characters, CR LF) of the gzip-compressed key file that the
// encryption provider exports. The exported key file holds the private key
// enciphered with the key's password, so a dump never shows the key in
// clear: importing it back needs nothing but the text, using the key needs
// the password.
#include "util/KString.h"

class CWnd;

// Writes the dump of the key into `path` (made readable by the owner
// only). FALSE with the reason in `error` (the provider's text, when it
// gave one).
BOOL WriteKeyDump(const TCHAR* keyName, const TCHAR* path, KString& error);

// Imports the key of a pasted dump: the Base64 body, with or without its
// line breaks and header; the lines of a key printed by an earlier version
// may keep their numbers and check codes. FALSE with the reason in `error`.
BOOL ImportKeyDumpText(const KString& text, KString& error);

// The dump's text (header and Base64 lines, CR LF). FALSE with the reason.
BOOL MakeKeyDumpText(const TCHAR* keyName, KString& text, KString& error);

// What keeps a key, each nonzero when done and saying why when not (a
// choice the user cancelled says nothing):
// Prints the dump's text on the printer; where there is none, into a PDF
// file the user names, and says where it went.
int PrintKeyDump(const TCHAR* keyName, CWnd* parent = nullptr);
// Where the file dialogs of the key's copy open: the documents folder, or
// when a set backs it up the first folder above it that no set backs up
// (the copy is kept away from this computer, not carried into its backups).
KString GetKeyDumpFolder();
// Opens the dump as text with the desktop's text editor, from a temporary
// file that is deleted when the program ends (the editor may still read
// it); where no program opens it, in a window of the program's own.
int OpenKeyDump(const TCHAR* keyName, CWnd* parent = nullptr);
// Writes the dump into a text file the user names (readable by the owner
// only), and says where it went.
int SaveKeyDump(const TCHAR* keyName, CWnd* parent = nullptr);
// The dump printed (verb "print") or opened as text (no verb).
int ExportKeyDump(const TCHAR* keyName, const TCHAR* verb);

// Replaces how an opened dump reaches the text editor (tests); null
// restores the desktop's opener.
using KeyDumpOpener = BOOL (*)(const KString& textFile);
void SetKeyDumpOpener(KeyDumpOpener opener);

// The temporary text file's name for a temporary file: its ".tmp"
// extension replaced by ".txt" (a name without that extension gets ".txt"
// appended); nothing else in the path changes.
KString MakeDumpTextFileName(const TCHAR* tempFile);
