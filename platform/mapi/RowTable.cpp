/*
 * Serves rows from memory through the MAPI table interface. The rows in m_all stay as constructed;
 * Restrict only rebuilds m_visible, the list of indexes that pass, and the cursor is a position in
 * that list. SeekRow and QueryRows move the cursor and keep it between 0 and the visible count,
 * which QueryRows relies on when it subtracts.
 */
#include "platform/mapi/RowTable.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/mapi/MAPIFunctions.h"

CRowTable::CRowTable(std::vector<CPropertyList> rows, std::vector<ULONG> defaultColumns)
    : m_all(std::move(rows)), m_columns(std::move(defaultColumns)) {
  for (size_t i = 0; i < m_all.size(); ++i) m_visible.push_back(i);
}

HRESULT CRowTable::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IMAPITable)) return HandOut<IMAPITable>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CRowTable::SetColumns(SPropTagArray* columns, ULONG) {
  if (!columns) return MAPI_E_INVALID_PARAMETER;
  m_columns.assign(columns->aulPropTag, columns->aulPropTag + columns->cValues);
  return S_OK;
}

HRESULT CRowTable::QueryColumns(ULONG, SPropTagArray** columns) {
  if (!columns) return MAPI_E_INVALID_PARAMETER;
  void* block = nullptr;
  // The block is laid out as an SPropTagArray, a count followed by the tags, so three columns need
  // four ULONGs. The caller frees it.
  HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(sizeof(ULONG) * (m_columns.size() + 1)), &block);
  if (FAILED(hr)) return hr;
  auto* tags = static_cast<SPropTagArray*>(block);
  tags->cValues = static_cast<ULONG>(m_columns.size());
  std::copy(m_columns.begin(), m_columns.end(), tags->aulPropTag);
  *columns = tags;
  return S_OK;
}

HRESULT CRowTable::GetRowCount(ULONG, ULONG* count) {
  if (!count) return MAPI_E_INVALID_PARAMETER;
  *count = static_cast<ULONG>(m_visible.size());
  return S_OK;
}

HRESULT CRowTable::SeekRow(BOOKMARK origin, LONG rowCount, LONG* rowsSought) {
  // Worked out in long long so that adding rowCount cannot overflow a LONG; -1 marks an unknown
  // bookmark.
  long long base = origin == BOOKMARK_BEGINNING ? 0
                   : origin == BOOKMARK_END     ? static_cast<long long>(m_visible.size())
                   : origin == BOOKMARK_CURRENT ? static_cast<long long>(m_cursor)
                                                : -1;
  if (base < 0) return MAPI_E_INVALID_PARAMETER;
  // A move past either end stops there, and the distance really moved is reported. With 10 visible
  // rows and the cursor at 8, asking for 5 ends at 10 and reports 2; asking for -20 ends at 0 and
  // reports -8.
  long long target = std::clamp<long long>(base + rowCount, 0, static_cast<long long>(m_visible.size()));
  if (rowsSought) *rowsSought = static_cast<LONG>(target - base);
  m_cursor = static_cast<size_t>(target);
  return S_OK;
}

namespace {

bool SameValue(const CPropertyList& row, const CPropertyList::CValue& have, const SPropValue& want,
               bool ignoreCase) {
  switch (PROP_TYPE(want.ulPropTag)) {
    case PT_BINARY:
      // Sizes are compared first, and an empty value matches without memcmp, so its pointer may be
      // null.
      return have.bytes.size() == want.Value.bin.cb &&
             (want.Value.bin.cb == 0 || memcmp(have.bytes.data(), want.Value.bin.lpb, want.Value.bin.cb) == 0);
    case PT_STRING8: {
      // GetString converts a value stored as UTF-16, so the comparison is in UTF-8 either way.
      std::string text = row.GetString(have.tag);
      const char* other = want.Value.lpszA ? want.Value.lpszA : "";
      if (!ignoreCase) return text == other;
      // The length test is needed because strncasecmp stops after text.size() characters: without
      // it "Ann" would match "Anna".
      return text.size() == strlen(other) && strncasecmp(text.c_str(), other, text.size()) == 0;
    }
    case PT_LONG: return have.number == want.Value.l;
    case PT_BOOLEAN: return (have.number != 0) == (want.Value.b != 0);
    default: return false;
  }
}

}  // namespace

bool CRowTable::Matches(const CPropertyList& row, const SRestriction& restriction) {
  const SPropValue* want = nullptr;
  ULONG tag = 0;
  bool ignoreCase = false;
  // Both supported kinds are reduced to a tag and a wanted value. Anything else leaves `want` null
  // and matches no row. For content, the low 16 bits of the fuzzy level choose the kind of match
  // and the higher bits carry flags such as FL_IGNORECASE.
  if (restriction.rt == RES_PROPERTY && restriction.res.resProperty.relop == RELOP_EQ) {
    want = restriction.res.resProperty.lpProp;
    tag = restriction.res.resProperty.ulPropTag;
  } else if (restriction.rt == RES_CONTENT && (restriction.res.resContent.ulFuzzyLevel & 0xFFFF) == FL_FULLSTRING) {
    want = restriction.res.resContent.lpProp;
    tag = restriction.res.resContent.ulPropTag;
    ignoreCase = restriction.res.resContent.ulFuzzyLevel & FL_IGNORECASE;
  }
  if (!want) return false;
  const CPropertyList::CValue* have = row.Find(tag);
  return have && SameValue(row, *have, *want, ignoreCase);
}

HRESULT CRowTable::Restrict(SRestriction* restriction, ULONG) {
  // Refused before m_visible is touched, so the earlier restriction and cursor survive. A null
  // restriction shows every row again.
  if (restriction && restriction->rt != RES_PROPERTY && restriction->rt != RES_CONTENT) return MAPI_E_NO_SUPPORT;
  m_visible.clear();
  for (size_t i = 0; i < m_all.size(); ++i)
    if (!restriction || Matches(m_all[i], *restriction)) m_visible.push_back(i);
  // The old position could lie beyond the end of a shorter list.
  m_cursor = 0;
  return S_OK;
}

HRESULT CRowTable::QueryRows(LONG rowCount, ULONG, SRowSet** rows) {
  if (!rows || rowCount < 0) return MAPI_E_INVALID_PARAMETER;
  *rows = nullptr;
  // Asking for more rows than are left returns the rest; at the end the result is an empty set and
  // S_OK.
  size_t n = std::min(static_cast<size_t>(rowCount), m_visible.size() - m_cursor);
  void* block = nullptr;
  HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(sizeof(SRowSet) + sizeof(SRow) * n), &block);
  if (FAILED(hr)) return hr;
  auto* set = static_cast<SRowSet*>(block);
  // The count grows only after a row is filled, so that FreeProws on failure releases just the
  // finished rows.
  set->cRows = 0;
  std::vector<ULONG> tagBlock(m_columns.size() + 1);
  tagBlock[0] = static_cast<ULONG>(m_columns.size());
  std::copy(m_columns.begin(), m_columns.end(), tagBlock.begin() + 1);
  for (size_t i = 0; i < n; ++i) {
    SRow& row = set->aRow[i];
    row.ulAdrEntryPad = 0;
    // A row lacking some column comes back with the warning MAPI_W_ERRORS_RETURNED, which is a
    // success code and does not stop the loop.
    hr = m_all[m_visible[m_cursor + i]].GetProps(reinterpret_cast<const SPropTagArray*>(tagBlock.data()), &row.cValues,
                                                &row.lpProps);
    if (FAILED(hr)) {
      FreeProws(set);
      return hr;
    }
    set->cRows = static_cast<ULONG>(i + 1);
  }
  // Moved only once all rows are built, so a failed call can be repeated from the same place.
  m_cursor += n;
  *rows = set;
  return S_OK;
}
