/*
 * Turns a path of display names into a folder's entry identifier or the open folder. A leading "@"
 * token is resolved through the store first; from that folder, or from the root without one, the
 * walk goes down one hierarchy table at a time and keeps a single folder open. Identifiers are
 * copied into buffers of their own, because the property values and rows they come from are freed
 * before each function returns.
 */
#include "exchange/dump/FolderPaths.h"

#include <cstring>
#include <string>
#include <vector>

#include "exchange/dump/ExchangeDumpAPI.h"
#include "util/CaseTables.h"

namespace {

// Pairs a token with the store property that holds the folder's identifier. The low word 0x0102 of
// each tag is the binary property type, the high word the property's id: 0x35E00102 is property
// 0x35E0.
struct CWellKnownFolder {
  const char* token;
  ULONG tag;
};

// The inbox is not in this table, since GetWellKnownFolderEntryID gets it from the store's receive
// folder instead of a property.
const CWellKnownFolder kWellKnownFolders[] = {
    {"@PR_IPM_SUBTREE_ENTRYID", 0x35E00102},
    {"@PR_IPM_OUTBOX_ENTRYID", 0x35E20102},
    {"@PR_IPM_WASTEBASKET_ENTRYID", 0x35E30102},
    {"@PR_IPM_SENTMAIL_ENTRYID", 0x35E40102},
    {"@PR_IPM_PUBLIC_FOLDERS_ENTRYID", 0x66310102},
    {"@PR_IPM_FAVORITES_ENTRYID", 0x66300102},
    {"@PR_NON_IPM_SUBTREE_ENTRYID", 0x66200102},
    {"@PR_GW_MTSIN_ENTRYID", 0x66280102},
    {"@PR_GW_MTSOUT_ENTRYID", 0x66290102},
    {"@PR_VIEWS_ENTRYID", 0x35E50102},
    {"@PR_DEFAULT_VIEW_ENTRYID", 0x36160102},
    {"@PR_COMMON_VIEWS_ENTRYID", 0x35E60102},
    {"@PR_FINDER_ENTRYID", 0x35E70102},
    {"@PR_HEADER_FOLDER_ENTRYID", 0x3E0A0102},
    {"@PR_SCHEDULE_FOLDER_ENTRYID", 0x661E0102},
    {"@PR_IPM_DAF_ENTRYID", 0x661F0102},
    {"@PR_EFORMS_REGISTRY_ENTRYID", 0x66210102},
    {"@PR_SPLUS_FREE_BUSY_ENTRYID", 0x66220102},
    {"@PR_OFFLINE_ADDRBOOK_ENTRYID", 0x66230102},
    {"@PR_EFORMS_FOR_LOCALE_ENTRYID", 0x66240102},
    {"@PR_FREE_BUSY_FOR_LOCAL_SITE_ENTRYID", 0x66250102},
    {"@PR_ADDRBOOK_FOR_LOCAL_SITE_ENTRYID", 0x66260102},
};

constexpr size_t kMaxToken = 260;

// Sets the outputs only on success, so a failed allocation leaves the caller's variables as they
// were.
HRESULT CopyEntryID(const SBinary& from, ULONG* size, ENTRYID** entryId) {
  void* block = nullptr;
  HRESULT hr = MAPIAllocateBuffer(from.cb, &block);
  if (FAILED(hr)) return hr;
  // An empty identifier may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (from.cb) memcpy(block, from.lpb, from.cb);
  *size = from.cb;
  *entryId = static_cast<ENTRYID*>(block);
  return S_OK;
}

// Opens an entry of the store that must be a folder.
HRESULT OpenFolder(IMsgStore* store, ULONG size, ENTRYID* entryId, ULONG flags, IMAPIFolder** folder) {
  ULONG type = 0;
  IUnknown* object = nullptr;
  // A size of 0 with a null identifier opens the root folder of the store; GetFolderEntryIDByPath
  // relies on this for paths without a token.
  HRESULT hr = store->OpenEntry(size, entryId, nullptr, flags, &type, &object);
  if (FAILED(hr)) return hr;
  // Without this check the cast below could treat a message as a folder.
  if (type != MAPI_FOLDER) {
    object->Release();
    return E_FAIL;
  }
  *folder = static_cast<IMAPIFolder*>(object);
  return S_OK;
}

HRESULT FolderEntryID(IMAPIFolder* folder, ULONG* size, ENTRYID** entryId) {
  SPropValue* value = nullptr;
  HRESULT hr = HrGetOneProp(folder, PR_ENTRYID, &value);
  if (FAILED(hr)) return E_FAIL;
  hr = CopyEntryID(value->Value.bin, size, entryId);
  MAPIFreeBuffer(value);
  return hr;
}

}  // namespace

// Tokens are compared without regard to case. A token that is neither the inbox nor in the table
// gives DUMP_E_NOT_FOUND, which GetFolderEntryIDByPath takes as a sign to try the text as a folder
// name.
HRESULT GetWellKnownFolderEntryID(IMsgStore* store, const char* token, ULONG* entryIdSize, ENTRYID** entryId) {
  if (!store || !token || !entryIdSize || !entryId) return E_INVALIDARG;
  if (CompareStringsNoCase(token, "@PR_IPM_INBOX_ENTRYID") == 0) {
    // A null message class asks for the default receive folder.
    HRESULT hr = store->GetReceiveFolder(nullptr, 0, entryIdSize, entryId, nullptr);
    if (hr == MAPI_E_NOT_FOUND) return DUMP_E_NOT_FOUND;
    return FAILED(hr) ? E_FAIL : S_OK;
  }
  const CWellKnownFolder* known = nullptr;
  for (const CWellKnownFolder& folder : kWellKnownFolders)
    if (CompareStringsNoCase(token, folder.token) == 0) known = &folder;
  if (!known) return DUMP_E_NOT_FOUND;
  SizedSPropTagArray<1> tags{1, {known->tag}};
  ULONG count = 0;
  SPropValue* values = nullptr;
  HRESULT hr = store->GetProps(tags, 0, &count, &values);
  if (FAILED(hr)) return E_FAIL;
  HRESULT result = S_OK;
  // Here the call succeeded with a warning, which means the property came back as an error value;
  // its code sits in the value, not in hr.
  if (hr != S_OK)
    result = count == 1 && PROP_TYPE(values[0].ulPropTag) == PT_ERROR && values[0].Value.err == MAPI_E_NOT_FOUND
                 ? MAPI_E_NOT_FOUND
                 : E_FAIL;
  else if (count != 1 || values[0].ulPropTag != known->tag)
    result = E_FAIL;
  else
    result = CopyEntryID(values[0].Value.bin, entryIdSize, entryId);
  MAPIFreeBuffer(values);
  return result;
}

HRESULT FindSubfolderEntryID(IMAPIFolder* folder, const char* name, ULONG* entryIdSize, ENTRYID** entryId) {
  if (!folder || !name || !entryIdSize || !entryId) return E_INVALIDARG;
  IMAPITable* table = nullptr;
  HRESULT hr = folder->GetHierarchyTable(MAPI_DEFERRED_ERRORS, &table);
  if (FAILED(hr)) return hr == MAPI_E_NOT_FOUND ? DUMP_E_NOT_FOUND : E_FAIL;
  SizedSPropTagArray<2> columns{2, {PR_DISPLAY_NAME_A, PR_ENTRYID}};
  SRowSet* rows = nullptr;
  hr = HrQueryAllRows(table, columns, nullptr, nullptr, 0, &rows);
  table->Release();
  if (FAILED(hr)) return hr == MAPI_E_NOT_FOUND ? DUMP_E_NOT_FOUND : E_FAIL;
  // Both point into rows, so the chosen identifier has to be copied before FreeProws.
  const SBinary* exact = nullptr;
  const SBinary* similar = nullptr;
  // Only an exact match ends the search. With the siblings "projects" and "Projects" in this
  // order, "Projects" notes the first as similar but returns the second, while "PROJECTS" returns
  // the first.
  for (ULONG i = 0; i < rows->cRows && !exact; ++i) {
    const SRow& row = rows->aRow[i];
    if (row.cValues < 2 || row.lpProps[0].ulPropTag != PR_DISPLAY_NAME_A || row.lpProps[1].ulPropTag != PR_ENTRYID)
      continue;
    const char* display = row.lpProps[0].Value.lpszA;
    // Sibling folders may differ in case only: the exact name comes first.
    if (strcmp(display, name) == 0) exact = &row.lpProps[1].Value.bin;
    else if (!similar && CompareStringsNoCase(display, name) == 0) similar = &row.lpProps[1].Value.bin;
  }
  const SBinary* found = exact ? exact : similar;
  hr = found ? CopyEntryID(*found, entryIdSize, entryId) : DUMP_E_NOT_FOUND;
  FreeProws(rows);
  return hr;
}

// "\@PR_IPM_SUBTREE_ENTRYID\Projects\2024" resolves the token, opens that folder, finds and opens
// "Projects", and returns the identifier of "2024" without opening it. The outputs are cleared
// first, so after a failure they are 0 and null.
HRESULT GetFolderEntryIDByPath(IMsgStore* store, char separator, const char* path, ULONG* entryIdSize,
                               ENTRYID** entryId) {
  if (!store || !entryIdSize || !entryId) return E_INVALIDARG;
  *entryIdSize = 0;
  *entryId = nullptr;
  const char* p = path ? path : "";
  while (*p == separator) ++p;

  ULONG startSize = 0;
  ENTRYID* start = nullptr;
  // Moves past the first part only if that part resolves as a token; otherwise the part remains in
  // the walk.
  const char* rest = p;
  if (*p == '@') {
    const char* end = strchr(p, separator);
    size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
    // A part longer than any token is an ordinary folder name.
    HRESULT hr = DUMP_E_NOT_FOUND;
    if (length <= kMaxToken) hr = GetWellKnownFolderEntryID(store, std::string(p, length).c_str(), &startSize, &start);
    // Any other failure ends the search. DUMP_E_NOT_FOUND goes on: a first part such as "@archive"
    // is then sought as an ordinary folder below the root.
    if (FAILED(hr) && hr != DUMP_E_NOT_FOUND) return hr;
    if (SUCCEEDED(hr)) {
      rest = p + length;
      while (*rest == separator) ++rest;
      // The path was the token alone, so its identifier passes to the caller without opening the
      // folder.
      if (!*rest) {
        *entryIdSize = startSize;
        *entryId = start;
        return S_OK;
      }
    }
  }

  IMAPIFolder* current = nullptr;
  HRESULT hr = OpenFolder(store, startSize, start, MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS, &current);
  // The open folder takes the place of its identifier, which is no longer needed whether or not
  // the open succeeded.
  MAPIFreeBuffer(start);
  if (FAILED(hr)) return hr;
  std::vector<std::string> parts;
  // Several separators in a row count as one, and one at the end adds no part: "a\\b\" gives "a"
  // and "b".
  for (const char* q = rest; *q;) {
    const char* end = strchr(q, separator);
    size_t length = end ? static_cast<size_t>(end - q) : strlen(q);
    if (length) parts.emplace_back(q, length);
    q += length;
    while (*q == separator) ++q;
  }
  // Only a path that is empty or made of separators gets here, and it means the root folder
  // itself.
  if (parts.empty()) {
    hr = FolderEntryID(current, entryIdSize, entryId);
    current->Release();
    return hr;
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    ULONG size = 0;
    ENTRYID* id = nullptr;
    hr = FindSubfolderEntryID(current, parts[i].c_str(), &size, &id);
    if (FAILED(hr)) break;
    // The last part hands its buffer to the caller; the identifiers before it are freed inside the
    // loop.
    if (i + 1 == parts.size()) {
      *entryIdSize = size;
      *entryId = id;
      break;
    }
    IMAPIFolder* next = nullptr;
    hr = OpenFolder(store, size, id, MAPI_DEFERRED_ERRORS, &next);
    MAPIFreeBuffer(id);
    if (FAILED(hr)) break;
    // The parent is released only after the child is open. One folder is thus held at any time,
    // and the release after the loop fits every way out of it.
    current->Release();
    current = next;
  }
  current->Release();
  return hr;
}

HRESULT OpenFolderByPath(IMsgStore* store, char separator, const char* path, IMAPIFolder** folder) {
  if (!store || !folder) return E_INVALIDARG;
  *folder = nullptr;
  ULONG size = 0;
  ENTRYID* entryId = nullptr;
  HRESULT hr = GetFolderEntryIDByPath(store, separator, path, &size, &entryId);
  if (FAILED(hr)) return hr;
  hr = OpenFolder(store, size, entryId, MAPI_BEST_ACCESS | MAPI_DEFERRED_ERRORS, folder);
  MAPIFreeBuffer(entryId);
  return hr;
}
