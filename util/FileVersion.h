#pragma once
// CFileVersion: the version information of one of our programs or libraries.
//
// There are no version resources here: the build writes a small text record
// beside each binary, "<binary>.version", of "Name=Value" lines (UTF-8;
// blank lines and lines starting with '#' are skipped):
//   FileVersion=1.2.3.4        required; one to four numbers up to 65535
//   ProductVersion=1.2.3.4     the file version when absent
//   FileType=APP | DLL | STATIC_LIB
//   any other name             a string of the string table
// QueryValue answers the Windows sub-blocks: "\" (VS_FIXEDFILEINFO),
// "\VarFileInfo\Translation" (one language, US English in Unicode) and
// "\StringFileInfo\<language and code page>\<name>" (the text, its length in
// characters with the terminator).

#include <memory>

#include "platform/win32/WinTypes.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;
constexpr DWORD VS_FFI_STRUCVERSION = 0x00010000;
constexpr DWORD VFT_UNKNOWN = 0;
constexpr DWORD VFT_APP = 1;
constexpr DWORD VFT_DLL = 2;
constexpr DWORD VFT_STATIC_LIB = 7;

class CFileVersion {
 public:
  CFileVersion();
  virtual ~CFileVersion();
  CFileVersion(const CFileVersion&) = delete;
  CFileVersion& operator=(const CFileVersion&) = delete;

  // 1 when the file has a readable version record. Any earlier information is
  // dropped first, also when this load fails.
  int Load(const TCHAR* fileName);
  // 1 with a pointer into the loaded information and its length; 0 without
  // information or for a sub-block it does not hold.
  int QueryValue(const TCHAR* subBlock, LPVOID* value, UINT* length);

 private:
  struct CBlock;
  std::unique_ptr<CBlock> m_pBlock;
};
