/*
 * Writes a text database as a whole and reads it back as lines. WriteTextDatabase joins its lines
 * and hands them to WriteTextDatabaseText, which does the actual writing through CSafeFileWriter
 * and turns its errors into last-error codes.
 */
#include "engine/base/TextDatabaseFile.h"

#include <filesystem>
#include <system_error>

#include "engine/base/PrivateFiles.h"
#include "util/CharSet.h"
#include "util/SafeFileWriter.h"

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLine = 1 << 24;

}  // namespace

BOOL WriteTextDatabaseText(const TCHAR* path, const KString& text, BOOL privateFile) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool made = false;
  if (privateFile) {
    const fs::path folder = fs::path(static_cast<const char*>(CImmutableANSIString(path, CP_UTF8))).parent_path();
    std::error_code ignored;
    // A failure here is ignored, since MakePrivateFile is tried next and its failure is reported.
    if (!folder.empty()) fs::create_directories(folder, ignored);
  }
  if (privateFile && !MakePrivateFile(path, made)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  CSafeFileWriter writer;
  const CImmutableANSIString bytes(static_cast<const TCHAR*>(text), CP_UTF8);
  if (writer.Open(path) && writer.Write(bytes.GetData(), static_cast<size_t>(bytes.GetLength())) &&
      writer.Commit())
    return TRUE;
  // Taken before the cleanup below, and the last error is set after it, so removing the file
  // cannot change the reason reported.
  const int error = writer.GetError();
  // Removes the file only if this call made it; an existing database must survive a failed write.
  if (made) {
    std::error_code ignored;
    fs::remove(static_cast<const char*>(CImmutableANSIString(path, CP_UTF8)), ignored);
  }
  SetLastError(error == ENOSPC ? ERROR_DISK_FULL : error == EACCES ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT);
  return FALSE;
}

BOOL WriteTextDatabase(const TCHAR* path, const KStringArray& lines, BOOL privateFile) {
  KString text;
  for (int i = 0; i < lines.GetSize(); ++i) {
    // A line must hold no line break of its own, or it would read back as several lines.
    text += lines[i];
    text += _T("\r\n");
  }
  return WriteTextDatabaseText(path, text, privateFile);
}

BOOL ReadTextDatabase(const TCHAR* path, KStringArray& lines) {
  if (!lines.ReadFromFile(path, kMaxLine, 1, CHARSET_UTF8)) {
    // Leaves no partly read lines for a caller to take as the whole database.
    lines.RemoveAll();
    return FALSE;
  }
  if (lines.GetSize() > 0 && lines[0].GetLength() > 0 && lines[0][0] == TCHAR(0xFEFF)) lines[0] = lines[0].Mid(1);
  return TRUE;
}
