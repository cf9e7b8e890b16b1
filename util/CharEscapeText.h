#pragma once
// The special-character codec of file names: UTF-16 names carried in
// single-byte text. A unit that a byte of the ANSI code page stands for is
// written as that byte; any other unit as "^" and four capital letters A..P,
// its hexadecimal digits lowest first ("^BAAA" is unit 1). The file layer
// converts paths with this pair instead of the ANSI code page when a program
// asks for it.

#include <string>

#include "platform/win32/WinTypes.h"

// `output` holds at least one unit per byte of `text`, plus the terminator.
void DecodeSpecialCharText(const char* text, WCHAR* output);
// `output` holds at least five bytes per unit of `text`, plus the terminator.
void EncodeSpecialCharText(const WCHAR* text, char* output);

// A UTF-8 text in the codec's escapes with nothing but printable ASCII:
// every unit outside it, and "^" itself, is written as an escape (a
// character past U+FFFF as the escapes of its two surrogates; a byte that
// is not UTF-8 as the unit U+DC00 plus its value, as the code page keeps
// it). DecodeSpecialCharText reads it
// back unit for unit.
std::string EncodeSpecialCharAscii(const std::string& text);

// A name from outside (a mailbox, a folder, a file another program reported)
// as one file name that stays inside the folder it is put in. UTF-8 text
// stays as it is; "/", "^", control characters, a leading "." and bytes
// that are not UTF-8 are written as the codec's escapes ("^" and four
// letters of the unit). An empty name is "^AAAA".
std::string EncodeSpecialCharFileName(const char* name);
// The name back from such a file name (an escape of a byte that was not
// UTF-8 comes back as the character of that code point).
std::string DecodeSpecialCharFileName(const char* fileName);
