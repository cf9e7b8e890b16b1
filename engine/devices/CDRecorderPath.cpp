#include "engine/devices/CDRecorderPath.h"

KString CCDRecorderPath::MakePath(const TCHAR* name) { return KString(PREFIX) + (name ? name : _T("")) + _T("]/"); }

KString CCDRecorderPath::GetName(const TCHAR* path) {
  const KString text = path ? path : _T("");
  const KString prefix(PREFIX);
  if (text.GetLength() <= prefix.GetLength() || text.Left(prefix.GetLength()) != prefix) return KString();
  // The name ends at the first "]" that ends the path or stands before a
  // '/': what the folder page appends after it never changes the name.
  int end = -1;
  for (int i = prefix.GetLength(); i < text.GetLength() && end < 0; ++i)
    if (text[i] == ']' && (i + 1 == text.GetLength() || text[i + 1] == '/')) end = i;
  if (end <= prefix.GetLength()) return KString();
  return text.Mid(prefix.GetLength(), end - prefix.GetLength());
}

BOOL CCDRecorderPath::IsPath(const TCHAR* path) { return !GetName(path).IsEmpty(); }
