#pragma once
// CLogErrors: the failed scheduled runs that GetLogErrors found, one line
// array per run: its first line says which run failed and how; the lines
// after it, each beginning with a TAB, are what the run wrote to its error
// output.
#include <vector>

#include "util/KStringArray.h"

class CLogErrors {
 public:
  void Add(const KStringArray& error) { m_Errors.push_back(error); }
  void RemoveAll() {
    m_Errors.clear();
    m_nNext = 0;
  }
  int GetCount() const { return static_cast<int>(m_Errors.size()); }
  // The first error and the ones after it; null at the end.
  const KStringArray* GetFirst() {
    m_nNext = 0;
    return GetNext();
  }
  const KStringArray* GetNext() { return m_nNext < m_Errors.size() ? &m_Errors[m_nNext++] : nullptr; }

 private:
  std::vector<KStringArray> m_Errors;
  size_t m_nNext = 0;
};
