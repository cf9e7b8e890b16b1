#pragma once
// CAdviseCountArray: how often each advice was shown, and the limit after
// which the adviser stops showing an advice's text. The counts live in
// "advcnt.dat" of the user's data folder: 8-byte little-endian records
// {int32 advice id, int32 count} back to back, nothing else.

#include <cstdint>

#include "gui/DynArray.h"
#include "util/KString.h"

class CAdviseCountArray : public CDynArray {
 public:
  class CInfo {
   public:
    CInfo(int32_t id, int32_t count) : m_nId(id), m_nCount(count) {}
    virtual ~CInfo() = default;
    int32_t m_nId;
    int32_t m_nCount;
  };

  constexpr CAdviseCountArray() = default;

  CInfo* GetAt(INT_PTR index) const { return static_cast<CInfo*>(CDynArray::GetAt(index)); }
  // The first element of the id (duplicates may exist after two loads).
  CInfo* Find(int id) const;
  // Counts one showing; an id seen first gets an element. Always TRUE.
  BOOL Increment(int id);
  // TRUE when a limit is set and the id's count has reached it.
  BOOL IsShownEnough(int id) const;
  void SetLimit(int limit) { m_nLimit = limit; }
  int GetLimit() const { return m_nLimit; }

  // Appends the records of the file (a trailing piece shorter than a record
  // is ignored); FALSE when the file cannot be opened.
  BOOL Load(const TCHAR* path);
  // Replaces the file as a whole; FALSE, with the old file left as it was,
  // when it cannot be written completely.
  BOOL Save(const TCHAR* path) const;

 private:
  int32_t m_nLimit = 0;  // 0: no limit
};

// The counts of the running program.
extern CAdviseCountArray g_AdviseCounts;
// "advcnt.dat" in the user's data folder.
KString GetAdviseCountFileName();
