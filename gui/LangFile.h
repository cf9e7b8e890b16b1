#pragma once
// Language files: line-oriented key=value records in named blocks, read by
// CLangManager::Load (LangManager.h). Shipped files are packed: compressed
// (engine/archive/CompressFile.h), every line Base64-encoded, and optionally
// scrambled line by line; the pre-step UnpackLanguageFile turns such a file
// into a plain temporary file before it is read.
//
// Plain form, one record or directive per line (CR LF or LF ends a line; a
// line of more than 10239 bytes is read as several lines):
//   # comment
//   UTF8=TRUE               the rest of this file is UTF-8
//   INCLUDE <file>          reads another file here (beside this one when bare)
//   BLOCK <name>            later records belong to that block
//   SET_LOCALE <name>       locale of the formatted texts
//   LANGUAGE=<name>         display name of the language
//   <key>=<value>           a record; "\n" in the value is a line feed
// A scrambled file starts with the scrambled line "CRYPT LANG FILE".

#include <cstdint>

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

// One record of a language file.
class CLangIdentInfo {
 public:
  KString m_strKey;         // text before the first '='
  KString m_strValue;       // text after it, "\n" sequences made line feeds
  int32_t m_nBlock = -1;    // index of the block current when read; -1 none
  int32_t m_nNumericKey = -1;  // the key read as a decimal number; 0 when it starts with none
  int32_t m_bHasFormat = 1;    // the value holds '%', so messages format it
};

// The longest line of a language file, in bytes; longer lines are split.
constexpr int LANG_FILE_MAX_LINE = 10239;

// The pre-step run on every file before it is read: gets the given path and
// returns the path to read in `target`; FALSE fails the load. When the two
// paths differ, the loader deletes the file read afterwards.
typedef BOOL (*LangFilePreprocessFunc)(const TCHAR* source, KString& target);
extern LangFilePreprocessFunc g_pfnLangFilePreprocess;

// The pre-step for packed files: unpacks `source` into a new temporary file
// and names it in `target`. A file that does not unpack is read as it is only
// when the marker file "dbglng" lies in the program folder.
BOOL UnpackLanguageFile(const TCHAR* source, KString& target);

// Cuts one trailing LF, then one trailing CR, of a zero-terminated line.
void CutLineEnd(char* line);

// Undoes / applies the line scrambling of language files, in place, on the
// raw bytes of one zero-terminated line without its line end.
void DescrambleLangLine(char* line);
void ScrambleLangLine(char* line);

// The packing tool's work: reads the plain file `source` (bytes as they are)
// and writes `target` in the shipped form, scrambled when asked. FALSE, with
// a reason in `error` and `target` untouched, when a line cannot be packed.
BOOL PackLanguageFile(const TCHAR* source, const TCHAR* target, BOOL scramble, KString& error);
