#pragma once
// CDiskLabelsDatabase: which medium holds which of a set's files, by the
// medium's label. Storages on media that change (tapes, discs) record each
// file they write; a restore that needs a file asks which media to put in.
//
// One text database per set, "<set>.labels.txt" beside the set's other
// files (CBackupStorageInfo::GetDiskLabelsFile of the set), UTF-8 lines:
//   # Ovindo medium labels
//   Format=1
//   <file name>TAB<label>
// the file name bare (without its folders), one line per file and medium;
// '%', TAB, CR and LF inside a field are written %25, %09, %0D and %0A.
#include "util/KStringArray.h"

class CDiskLabelsDatabase {
 public:
  explicit CDiskLabelsDatabase(const KString& file) : m_strFile(file) {}

  // Appends to `labels` the labels of the media that hold `name` (bare or
  // with folders), each once; TRUE when any was found.
  BOOL GetLabels(const TCHAR* name, KStringArray& labels) const;
  // Records that the medium `label` holds `name`. FALSE when the database
  // cannot be written.
  BOOL AddLabel(const TCHAR* name, const TCHAR* label);

  const KString& GetFileName() const { return m_strFile; }

 private:
  BOOL Read(KStringArray& names, KStringArray& labels) const;

  KString m_strFile;
};
