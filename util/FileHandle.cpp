/*
 * Runs CFileAPI's descriptor operations on a handle and remembers how the last one ended. Each
 * operation clears errno first, since a value left by an earlier call would pass for its own, then
 * stores 0 or the error number in m_nError for GetError. The owning class closes the file it holds
 * before it takes another, and closes the remaining one in its destructor.
 */
#include "util/FileHandle.h"

#include <cerrno>

#include "util/FileAPI.h"

namespace {
// The C-runtime error number of an operation's outcome.
int Outcome(bool ok) { return ok ? 0 : (errno ? errno : EINVAL); }
}  // namespace

int CFileHandle::read(void* buffer, unsigned count) {
  errno = 0;
  int result = CFileAPI::read(*this, buffer, count);
  m_nError = Outcome(result >= 0);
  return result;
}

int CFileHandle::write(const void* buffer, unsigned count) {
  errno = 0;
  int result = CFileAPI::write(*this, buffer, count);
  // A short write counts as a failure: 100 bytes asked and 60 written stores errno, or EINVAL if
  // errno is still 0. The caller still gets the 60.
  m_nError = Outcome(result == static_cast<int>(count));
  return result;
}

int64_t CFileHandle::seek(int64_t offset, int origin) {
  errno = 0;
  int64_t result = CFileAPI::seek(*this, offset, origin);
  m_nError = Outcome(result >= 0);
  return result;
}

int64_t CFileHandle::tell() { return seek(0, SEEK_CUR); }

int64_t CFileHandle::length() {
  errno = 0;
  int64_t result = CFileAPI::length(*this);
  m_nError = Outcome(result >= 0);
  return result;
}

int CFileHandle::set_end_of_file() {
  errno = 0;
  int result = CFileAPI::set_end_of_file(*this);
  m_nError = Outcome(result != 0);
  return result;
}

int CFileHandle::truncate(int64_t size) {
  errno = 0;
  int result = CFileAPI::truncate(*this, size);
  m_nError = Outcome(result != 0);
  return result;
}

int CFileHandle::change_size(int64_t size) {
  errno = 0;
  int result = CFileAPI::change_size(*this, size);
  m_nError = Outcome(result != 0);
  return result;
}

int CFileHandle::get_string(char* buffer, int size) {
  errno = 0;
  int result = CFileAPI::get_string(*this, buffer, size);
  // A result of 0 with errno still 0 is stored as no error, so an end without a fault is not
  // turned into EINVAL as Outcome would do.
  m_nError = result ? 0 : errno;
  return result;
}

int CFileHandle::write_string(const KString& text, CStringCharSetMode mode) {
  errno = 0;
  int result = CFileAPI::write_string(*this, text, mode);
  m_nError = Outcome(result != 0);
  return result;
}

int CFileHandle::write_string(const KString& text) {
  errno = 0;
  int result = CFileAPI::write_string(*this, text);
  m_nError = Outcome(result != 0);
  return result;
}

int CFileHandle::close() {
  errno = 0;
  int result = CFileAPI::close(*this);
  m_nError = result == 0 ? 0 : (errno ? errno : EINVAL);
  return result;
}

CAutoCloseFileHandle& CAutoCloseFileHandle::operator=(CAutoCloseFileHandle& other) {
  if (&other != this) {
    if (IsOK()) CFileAPI::close(*this);
    m_nHandle = other.m_nHandle;
    m_nError = other.m_nError;
    other.Invalidate();
  }
  return *this;
}

// Inside the body the named parameter is an lvalue, so the overload above is chosen and no
// recursion occurs.
CAutoCloseFileHandle& CAutoCloseFileHandle::operator=(CAutoCloseFileHandle&& other) { return *this = other; }

// Assigning the descriptor already held must not close it, or the handle would keep a closed file.
// The argument keeps its number, but the file is now closed by this object.
CAutoCloseFileHandle& CAutoCloseFileHandle::operator=(const CFileHandle& handle) {
  if (handle.GetHandle() != m_nHandle && IsOK()) CFileAPI::close(*this);
  CFileHandle::operator=(handle);
  return *this;
}

CAutoCloseFileHandle::~CAutoCloseFileHandle() {
  if (IsOK()) CFileAPI::close(*this);
}

void RemoveLineEnd(TCHAR* text) {
  if (!text) return;
  int length = KStrLen(text);
  // "ab\r\n" becomes "ab", while "ab\n\n" loses one '\n' and becomes "ab\n".
  if (length > 0 && text[length - 1] == TCHAR('\n')) text[--length] = 0;
  if (length > 0 && text[length - 1] == TCHAR('\r')) text[--length] = 0;
}
