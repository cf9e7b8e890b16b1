#pragma once
// CUUEncoder: binary data and files as 7-bit text (UU or Base64) for mail
// attachments and text settings, and Base64 text back to bytes.

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class CDynamicMemoryBlock;

class CUUEncoder {
 public:
  enum CType { UU = 10000, BASE64 = 10001 };

  // Encodes length bytes into out: its used size becomes the number of
  // characters and a '\n' stands right behind them (not counted). A final
  // group of one or two bytes is padded ('=' for Base64, '`' for UU).
  // FALSE when the block cannot hold the text.
  static BOOL EncodeBuffer(CType type, const unsigned char* data, unsigned length,
                           CDynamicMemoryBlock& out);
  // The encoded characters as a string; out is left alone for length 0.
  static BOOL EncodeToString(CType type, const unsigned char* data, unsigned length, KString& out);

  // Encodes a file as lines of 45 input bytes separated by "\r\n" (none after
  // the last line), UU lines led by their length character; withHeader adds
  // the mail header of the type (and for UU the closing "end" lines). The
  // target is replaced as a whole: on any failure it is left as it was.
  static BOOL EncodeFileEx(CType type, const TCHAR* source, const TCHAR* target, int withHeader);
  // EncodeFileEx to the source's path with the extension ".UUE" or ".B64",
  // which is also stored in target.
  static BOOL EncodeFile(CType type, const TCHAR* source, KString& target);

  // Decodes Base64 text, skipping bytes outside the alphabet; a group padded
  // with '=' ends the data. out must hold length / 4 * 3 bytes. Returns the
  // number of bytes written, 0 for empty text or a length that is not whole
  // groups of four and does not end with '='.
  static int Decode64(const unsigned char* text, int length, unsigned char* out);

  // Decodes a file of bare Base64 lines (no header) into target (Base64
  // only). Any line that does not decode fails the whole file, and the
  // target is then left as it was.
  static BOOL DecodeFile(CType type, const TCHAR* source, const TCHAR* target);

  // Encodes length bytes into out, which must hold 4 * ((length + 2) / 3)
  // characters; returns that number. The block and string forms use it.
  static size_t EncodeRaw(CType type, const unsigned char* data, size_t length, char* out);
};
