#include "engine/devices/ConfiguredDeviceFiles.h"

#include <stdlib.h>

#include "engine/base/ReserveConfDB.h"

namespace {

void AddConfiguredPaths(const KString& list, KStringArray& paths) {
  int start = 0;
  while (start <= list.GetLength()) {
    int end = list.Find(TCHAR(':'), start);
    if (end < 0) end = list.GetLength();
    KString path = list.Mid(start, end - start);
    path.TrimLeft();
    path.TrimRight();
    // Only absolute paths: a relative one would depend on the folder the
    // program happened to start in.
    if (!path.IsEmpty() && path[0] == '/' && paths.Find(path) < 0) paths.Add(path);
    start = end + 1;
  }
}

}  // namespace

KStringArray GetConfiguredDeviceFiles(const char* variable, const TCHAR* setting) {
  KStringArray paths;
  if (const char* value = getenv(variable)) AddConfiguredPaths(KString::GetStringFromANSI(value, CP_UTF8), paths);
  AddConfiguredPaths(CReserveConfDB().GetValue(setting), paths);
  return paths;
}
