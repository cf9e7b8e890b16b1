#pragma once
// CFileHandle: a file opened through CFileAPI, as a plain value (descriptor
// and the C-runtime error number of its last operation). Copies name the same
// open file; one of them closes it. CAutoCloseFileHandle closes its file when
// it ends.

#include <cstdint>

#include "platform/win32/WinTypes.h"
#include "util/CharSet.h"
#include "util/KString.h"

class CFileHandle {
 public:
  CFileHandle() : m_nHandle(-1), m_nError(0) {}
  CFileHandle(int descriptor, int error) : m_nHandle(descriptor), m_nError(error) {}
  CFileHandle(const CFileHandle&) = default;
  CFileHandle& operator=(const CFileHandle&) = default;

  BOOL IsOK() const { return m_nHandle != -1; }
  BOOL IsFailed() const { return m_nHandle == -1; }
  int GetError() const { return m_nError; }
  int GetHandle() const { return m_nHandle; }
  void Invalidate() {
    m_nHandle = -1;
    m_nError = 0;
  }
  void MoveTo(CFileHandle& target) {
    target = *this;
    Invalidate();
  }

  // CFileAPI's operations on this handle; each keeps the C-runtime error
  // number of its outcome (0 on success).
  int read(void* buffer, unsigned count);
  int write(const void* buffer, unsigned count);
  int64_t seek(int64_t offset, int origin);
  int64_t tell();
  int64_t length();
  int set_end_of_file();
  int truncate(int64_t size);
  int change_size(int64_t size);
  int get_string(char* buffer, int size);
  int write_string(const KString& text, CStringCharSetMode mode);
  int write_string(const KString& text);
  int close();

 protected:
  int m_nHandle;  // -1 no file; 10000000..10008191 a plug-in's handle; else a C-runtime descriptor
  int m_nError;
};

class CAutoCloseFileHandle : public CFileHandle {
 public:
  CAutoCloseFileHandle() = default;
  CAutoCloseFileHandle(const CFileHandle& handle) : CFileHandle(handle) {}
  CAutoCloseFileHandle(const CAutoCloseFileHandle&) = delete;
  // Takes the other's file over and leaves it without one. A file this handle
  // held before is closed first, so that nothing leaks.
  CAutoCloseFileHandle& operator=(CAutoCloseFileHandle& other);
  CAutoCloseFileHandle& operator=(CAutoCloseFileHandle&& other);
  CAutoCloseFileHandle& operator=(const CFileHandle& handle);
  virtual ~CAutoCloseFileHandle();
};

// Cuts one trailing '\n', then one trailing '\r', in place.
void RemoveLineEnd(TCHAR* text);
