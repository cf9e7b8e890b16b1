/*
 * Formats one line with the local time and sends the same UTF-8 bytes to the standard error first,
 * so the line appears there even when the file cannot be opened.
 */
#include "gui/StartupLog.h"

#include <cstdio>

#include "engine/base/BackupFileNames.h"
#include "platform/win32/CrtIo.h"
#include "platform/win32/Time.h"
#include "util/CharSet.h"
#include "util/FileAPI.h"

void WriteStartupLog(const TCHAR* text) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  KString line;
  // Day and month come before the year's last two digits (2031 % 100 gives 31).
  line.Format(_T("[%02d.%02d.%02d %02d:%02d:%02d] %s\n"), now.wDay, now.wMonth, now.wYear % 100, now.wHour,
              now.wMinute, now.wSecond, text ? text : _T(""));
  CImmutableANSIString bytes(static_cast<const TCHAR*>(line), CP_UTF8);
  fwrite(bytes.GetData(), 1, static_cast<size_t>(bytes.GetLength()), stderr);
  // Append mode puts each write at the file's current end.
  CFileHandle file = CFileAPI::open(GetFNFromSessionBackupHome(_T("OVShell.log"), 0),
                                    _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY, _SH_DENYNO, 0);
  if (file.IsFailed()) return;
  CFileAPI::write(file, bytes.GetData(), static_cast<unsigned>(bytes.GetLength()));
  CFileAPI::close(file);
}
