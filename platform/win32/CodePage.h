#pragma once
// Conversions between multibyte text and UTF-16. The ANSI and OEM code pages
// are UTF-8 here. Decoding never fails and loses nothing: a byte B that is
// not part of valid UTF-8 becomes the unpaired low surrogate U+DC00+B
// (U+DC80..U+DCFF), and encoding turns such a unit back into the byte B, so
// bytes go through UTF-16 and back unchanged (a file name that is not UTF-8
// is still found under its name). Encoding never fails either: any other
// unpaired surrogate is written as the three-byte form of its value.

#include <string>
#include <string_view>

#include "platform/win32/WinTypes.h"

// The one UTF-8 decoder: the length of the valid sequence at p (at most
// `left` bytes) with its code point in `cp`, or 0 when the byte at p does not
// start one. Overlong forms and surrogates are invalid. Reads the bytes of
// the sequence in order and stops at the first that does not belong to it,
// so a NUL-terminated text may pass a larger `left` than it holds.
size_t DecodeUtf8Sequence(const unsigned char* p, size_t left, char32_t& cp);

// Whether `text` is UTF-8 through and through (ASCII included).
bool IsValidUtf8(std::string_view text);

std::u16string Utf8ToUtf16(std::string_view text);
// For text people read from a file of a single-byte code page (a language
// file before its UTF8=TRUE line): a byte that is not part of valid UTF-8
// is the Latin-1 character of its value. Never for names: such a byte does
// not come back.
std::u16string Latin1FallbackToUtf16(std::string_view text);
// The same into `out`, which holds at least text.size() units (UTF-16 never
// needs more units than UTF-8 has bytes); the number of units written.
size_t Utf8ToUtf16(std::string_view text, char16_t* out);
std::string Utf16ToUtf8(std::u16string_view text);
// Appends the UTF-8 form of one code point (surrogate values included).
void AppendUtf8(std::string& out, char32_t cp);

// Win32 contracts: a source length of -1 converts through the terminator and
// counts it; a destination size of 0 returns the size needed; a destination
// that is too small returns 0 with ERROR_INSUFFICIENT_BUFFER, after filling it.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* source, int sourceBytes, WCHAR* target,
                        int targetUnits);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* source, int sourceUnits, char* target,
                        int targetBytes, const char* defaultChar, BOOL* usedDefaultChar);

size_t WideLength(const WCHAR* text);
