/*
 * Remembers which medium labels belong to which archive name, as a text file beside the set's
 * other files with one "name, tab, label" line per pair. Both fields are encoded on writing and
 * decoded in Read, so tabs and line ends inside them cannot break the line format. Lookups and
 * additions read the file anew; nothing is cached.
 */
#include "engine/DiskLabelsDatabase.h"

#include "engine/ReserveSet.h"
#include "engine/TextDatabaseFile.h"

namespace {

const TCHAR* const kLabelsHeader = _T("# Ovindo medium labels");

KString EncodeLabelField(const KString& text) {
  KString encoded;
  for (int i = 0; i < text.GetLength(); ++i) {
    switch (text[i]) {
      // The percent sign is encoded as well, so that text looking like a code survives: "%09" is
      // written as "%2509" and read back as "%09".
      case '%': encoded += _T("%25"); break;
      case '\t': encoded += _T("%09"); break;
      case '\r': encoded += _T("%0D"); break;
      case '\n': encoded += _T("%0A"); break;
      default: encoded += text[i]; break;
    }
  }
  return encoded;
}

KString DecodeLabelField(const KString& text) {
  KString decoded;
  for (int i = 0; i < text.GetLength(); ++i) {
    // Both digits must lie within the text: in "%25", i = 0 and 2 < 3 holds. A cut-off or unknown
    // code stays as it stands.
    if (text[i] == '%' && i + 2 < text.GetLength()) {
      const KString code = text.Mid(i + 1, 2);
      TCHAR c = 0;
      if (code == _T("25")) c = '%';
      else if (code == _T("09")) c = '\t';
      else if (code == _T("0D")) c = '\r';
      else if (code == _T("0A")) c = '\n';
      if (c) {
        decoded += c;
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

KString BareName(const TCHAR* name) {
  const KString text = name ? name : _T("");
  // ReverseFind gives -1 without a slash, so Mid starts at 0 and keeps the whole name; "a/b.zip"
  // becomes "b.zip", and "a/" becomes empty.
  return text.Mid(text.ReverseFind(TCHAR('/')) + 1);
}

}  // namespace

CDiskLabelsDatabase::CDiskLabelsDatabase(const CReserveSet& set) : m_strFile(set.GetChildFileName(_T(".labels.txt"))) {}

// Appends to both arrays in step: names[i] belongs to labels[i].
BOOL CDiskLabelsDatabase::Read(KStringArray& names, KStringArray& labels) const {
  KStringArray lines;
  if (!ReadTextDatabase(m_strFile, lines)) return FALSE;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const KString& line = lines[i];
    const int tab = line.Find(TCHAR('\t'));
    // The header, the format line and damaged lines carry no pair.
    if (tab <= 0 || line[0] == '#') continue;
    names.Add(DecodeLabelField(line.Left(tab)));
    labels.Add(DecodeLabelField(line.Mid(tab + 1)));
  }
  return TRUE;
}

BOOL CDiskLabelsDatabase::GetLabels(const TCHAR* name, KStringArray& labels) const {
  const KString bare = BareName(name);
  KStringArray names, found;
  Read(names, found);
  BOOL any = FALSE;
  for (int i = 0; i < names.GetSize(); ++i) {
    if (names[i] != bare) continue;
    any = TRUE;
    // A label the caller's array already holds is not added again, yet the result still tells that
    // the name is known.
    if (labels.Find(found[i]) < 0) labels.Add(found[i]);
  }
  return any;
}

BOOL CDiskLabelsDatabase::AddLabel(const TCHAR* name, const TCHAR* label) {
  const KString bare = BareName(name);
  const KString medium = label ? label : _T("");
  if (bare.IsEmpty()) return FALSE;
  KStringArray names, labels;
  Read(names, labels);
  // A known pair leaves the file unwritten. One name may have several labels, so both fields must
  // match.
  for (int i = 0; i < names.GetSize(); ++i)
    if (names[i] == bare && labels[i] == medium) return TRUE;
  names.Add(bare);
  labels.Add(medium);
  KStringArray lines;
  lines.Add(kLabelsHeader);
  lines.Add(_T("Format=1"));
  for (int i = 0; i < names.GetSize(); ++i) lines.Add(EncodeLabelField(names[i]) + _T("\t") + EncodeLabelField(labels[i]));
  return WriteTextDatabase(m_strFile, lines, FALSE);
}
