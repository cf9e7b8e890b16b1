/*
 * Keeps a list of drive-like slots, each with a text, in a structured database file beside a
 * template. The constructor fills in missing slots, and both it and later edits go through
 * SetDisk, which finds the record by its key and saves the store.
 */
#include "storage/NAAssociatedDisksDatabase.h"

#include "util/CaseTables.h"

CNAAssociatedDisksDatabase::CNAAssociatedDisksDatabase(const TCHAR* templatePath)
    : CStructuredDatabase(KString(templatePath) + _T(".dsk"), 2, ITEM_WIDTH, LOAD_ON_OPEN, CHARSET_UTF8) {
  // The administrator's folder is private, and so is what it holds.
  SetPrivate(TRUE);
  // Existing slots keep their text. Each missing one is saved as it is added, so a new store is
  // written 26 times here.
  for (TCHAR letter = _T('A'); letter <= _T('Z'); ++letter) {
    const KString root = MakeRoot(letter);
    if (FindDisk(root) < 0) SetDisk(root, _T(""));
  }
}

KString CNAAssociatedDisksDatabase::MakeRoot(TCHAR letter) {
  KString root;
  root.Format(_T("%c:\\"), letter);
  return root;
}

int CNAAssociatedDisksDatabase::FindDisk(const TCHAR* root) const {
  if (!root) return -1;
  // Three characters decide the match: "c:\data" is cut to "c:\" and finds the slot "C:\".
  // Anything shorter finds nothing.
  const KString wanted = KString(root).Left(3);
  if (wanted.GetLength() < 3) return -1;
  for (int i = 0; i < GetSize(); ++i) {
    const KStringArray* record = GetAt(i);
    if (record && record->GetSize() > FIELD_ROOT && CompareStringsNoCase((*record)[FIELD_ROOT].Left(3), wanted) == 0)
      return i;
  }
  return -1;
}

BOOL CNAAssociatedDisksDatabase::SetDisk(const TCHAR* root, const TCHAR* text) {
  const int index = FindDisk(root);
  if (index >= 0) {
    KStringArray* record = GetAt(index);
    record->SetAtGrow(FIELD_ROOT, root);
    record->SetAtGrow(FIELD_TEXT, text ? text : _T(""));
  } else {
    KStringArray record;
    // A new record gets all eight fields at once, empty ones included, to keep the store's fixed
    // width.
    for (int i = 0; i < ITEM_WIDTH; ++i) record.Add(_T(""));
    record.SetAtGrow(FIELD_ROOT, root);
    record.SetAtGrow(FIELD_TEXT, text ? text : _T(""));
    Add(record);
  }
  return Save();
}

KString CNAAssociatedDisksDatabase::GetText(int index) const {
  const KStringArray* record = GetAt(index);
  return record && record->GetSize() > FIELD_TEXT ? (*record)[FIELD_TEXT] : KString();
}

KString CNAAssociatedDisksDatabase::GetRoot(int index) const {
  const KStringArray* record = GetAt(index);
  return record && record->GetSize() > FIELD_ROOT ? (*record)[FIELD_ROOT] : KString();
}
