#pragma once
// CFileTypeInfo: one file type of the file-types database: a title that
// filters and lists show, and its extension list ("*.doc;*.docx;", see
// CFileTypesUtil).
#include "util/KStringArray.h"

class CFileTypeInfo {
 public:
  CFileTypeInfo() = default;
  CFileTypeInfo(const TCHAR* title, const TCHAR* extensions) : m_strTitle(title), m_strExtensions(extensions) {}

  const KString& GetTitle() const { return m_strTitle; }
  void SetTitle(const TCHAR* title) { m_strTitle = title; }
  const KString& GetExtensions() const { return m_strExtensions; }
  void SetExtensions(const TCHAR* extensions) { m_strExtensions = extensions; }
  // Fields a newer build stored after the two known ones, kept as they are.
  const KStringArray& GetExtraFields() const { return m_ExtraFields; }
  void SetExtraFields(const KStringArray& fields) { m_ExtraFields = fields; }

  // A title users can give a type: not blank, no control characters, no ';'
  // (type lists of filters are ';'-separated) and not beginning with '*'
  // (which marks an extension list where either may stand).
  static BOOL IsGoodTitle(const TCHAR* title);

 private:
  KString m_strTitle;
  KString m_strExtensions;
  KStringArray m_ExtraFields;
};
