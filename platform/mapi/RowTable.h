#pragma once
// CRowTable: a MAPI table over rows held in memory, with a column set, a
// cursor and a restriction (property equality and whole-string content).

#include <vector>

#include "platform/mapi/PropertyList.h"
#include "platform/mapi/UnknownImpl.h"

class CRowTable : public CUnknownImpl<IMAPITable> {
 public:
  CRowTable(std::vector<CPropertyList> rows, std::vector<ULONG> defaultColumns);

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT SetColumns(SPropTagArray* columns, ULONG flags) override;
  HRESULT QueryColumns(ULONG flags, SPropTagArray** columns) override;
  HRESULT GetRowCount(ULONG flags, ULONG* count) override;
  HRESULT SeekRow(BOOKMARK origin, LONG rowCount, LONG* rowsSought) override;
  HRESULT Restrict(SRestriction* restriction, ULONG flags) override;
  HRESULT QueryRows(LONG rowCount, ULONG flags, SRowSet** rows) override;

  // Whether a row meets a restriction of the two kinds kept here.
  static bool Matches(const CPropertyList& row, const SRestriction& restriction);

 private:
  std::vector<CPropertyList> m_all;
  std::vector<size_t> m_visible;  // indexes into m_all that pass the restriction
  std::vector<ULONG> m_columns;
  size_t m_cursor = 0;
};
