/*
 * Keeps pairs of bare file name and medium label in a text file, read whole for a query and
 * rewritten whole for a new pair. Read turns the lines into two parallel arrays whose equal
 * indexes belong together. GetLabels filters them by name, and AddLabel appends to them and writes
 * them back. Nothing is cached between calls.
 */
#include "engine/catalog/DiskLabelsDatabase.h"

#include "engine/base/TabFieldText.h"
#include "engine/base/TextDatabaseFile.h"

namespace {

const TCHAR* const kLabelsHeader = _T("# Ovindo medium labels");

KString LabelBareName(const TCHAR* name) {
  const KString text = name ? name : _T("");
  // Without a slash ReverseFind gives -1 and Mid(0) keeps the whole text; "a/b.zip" gives "b.zip",
  // a name ending in a slash an empty one.
  return text.Mid(text.ReverseFind(TCHAR('/')) + 1);
}

}  // namespace

BOOL CDiskLabelsDatabase::Read(KStringArray& names, KStringArray& labels) const {
  KStringArray lines;
  if (!ReadTextDatabase(m_strFile, lines)) return FALSE;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const KString& line = lines[i];
    const int tab = line.Find(TCHAR('\t'));
    // The header, the format line and damaged lines carry no pair.
    if (tab <= 0 || line[0] == '#') continue;
    names.Add(UnescapeTabField(line.Left(tab)));
    labels.Add(UnescapeTabField(line.Mid(tab + 1)));
  }
  return TRUE;
}

BOOL CDiskLabelsDatabase::GetLabels(const TCHAR* name, KStringArray& labels) const {
  const KString bare = LabelBareName(name);
  KStringArray names, found;
  Read(names, found);
  BOOL any = FALSE;
  for (int i = 0; i < names.GetSize(); ++i) {
    if (names[i] != bare) continue;
    any = TRUE;
    if (labels.Find(found[i]) < 0) labels.Add(found[i]);
  }
  return any;
}

BOOL CDiskLabelsDatabase::AddLabel(const TCHAR* name, const TCHAR* label) {
  const KString bare = LabelBareName(name);
  const KString medium = label ? label : _T("");
  if (bare.IsEmpty()) return FALSE;
  KStringArray names, labels;
  Read(names, labels);
  // A pair already there leaves the file untouched and counts as success.
  for (int i = 0; i < names.GetSize(); ++i)
    if (names[i] == bare && labels[i] == medium) return TRUE;
  names.Add(bare);
  labels.Add(medium);
  KStringArray lines;
  lines.Add(kLabelsHeader);
  lines.Add(_T("Format=1"));
  for (int i = 0; i < names.GetSize(); ++i) lines.Add(EscapeTabField(names[i]) + _T("\t") + EscapeTabField(labels[i]));
  return WriteTextDatabase(m_strFile, lines, FALSE);
}
