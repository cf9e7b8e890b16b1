#pragma once
// Folder names of the Maildir++ layout as Dovecot writes them: a folder is the
// directory ".<name>.<sub>..." in the mailbox's Maildir, "." separating the
// levels. Within a level, non-ASCII text is in IMAP's modified UTF-7
// ("Entw&APw-rfe"), and Dovecot's list-escape form "\" plus two hex digits
// carries characters a level cannot hold ("\2e" a point, "\2f" a slash).

#include <string>
#include <vector>

// The display name of one level, UTF-8. Malformed escapes stay as they are.
std::string DecodeMaildirLevel(const std::string& level);
// The levels of a folder directory name (".A.B" -> {"A", "B"}); empty for a
// name that is not a Maildir++ folder (no leading point, an empty level).
std::vector<std::string> SplitMaildirFolder(const std::string& directory);
