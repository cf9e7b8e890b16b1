// MAPI buffers and the table and property helpers built on them.

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/mapi/MAPIFunctions.h"

namespace {

// Each block is preceded by this header; blocks hung on a first block form a
// singly linked chain behind it.
struct alignas(16) CBufferHeader {
  CBufferHeader* next;
  // Set by NewBlock and compared before a header's chain is used, to detect a pointer that did not
  // come from here.
  uint64_t magic;
};
constexpr uint64_t kMagic = 0x4D41504942554646ULL;

// Valid only for an address that NewBlock returned, because it steps back over the header in front
// of it.
CBufferHeader* HeaderOf(void* block) { return static_cast<CBufferHeader*>(block) - 1; }

// Returns the address just behind the header. calloc leaves next null and the caller's bytes zero,
// and a request for 0 bytes still gets one byte.
void* NewBlock(ULONG size) {
  auto* header = static_cast<CBufferHeader*>(calloc(1, sizeof(CBufferHeader) + (size ? size : 1)));
  if (!header) return nullptr;
  header->magic = kMagic;
  return header + 1;
}

class CDefaultMalloc final : public IMalloc {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  // The process-wide allocator is never freed.
  ULONG AddRef() override { return 1; }
  // The constant count means that releasing this object never destroys it, however often it is
  // done.
  ULONG Release() override { return 1; }
  void* Alloc(SIZE_T size) override { return malloc(size ? size : 1); }
  void* Realloc(void* block, SIZE_T size) override { return realloc(block, size ? size : 1); }
  void Free(void* block) override { free(block); }
};

}  // namespace

HRESULT MAPIAllocateBuffer(ULONG size, void** buffer) {
  if (!buffer) return MAPI_E_INVALID_PARAMETER;
  *buffer = NewBlock(size);
  return *buffer ? S_OK : MAPI_E_NOT_ENOUGH_MEMORY;
}

HRESULT MAPIAllocateMore(ULONG size, void* first, void** buffer) {
  // Tested before anything is allocated, so a refused call leaves *buffer untouched.
  if (!buffer || !first || HeaderOf(first)->magic != kMagic) return MAPI_E_INVALID_PARAMETER;
  void* block = NewBlock(size);
  if (!block) return MAPI_E_NOT_ENOUGH_MEMORY;
  CBufferHeader* head = HeaderOf(first);
  // The new block goes directly behind first: after adding B and then C the chain is first, C, B.
  // No walk to the end is needed, and one MAPIFreeBuffer on the first block frees them all.
  HeaderOf(block)->next = head->next;
  head->next = HeaderOf(block);
  *buffer = block;
  return S_OK;
}

// Pass only the first block of a chain. Freeing a block added by MAPIAllocateMore would free the
// blocks behind it too and leave the one before it pointing at freed memory.
ULONG MAPIFreeBuffer(void* buffer) {
  if (!buffer) return 0;
  CBufferHeader* header = HeaderOf(buffer);
  if (header->magic != kMagic) return static_cast<ULONG>(MAPI_E_INVALID_PARAMETER);
  while (header) {
    // Read before free, since the link lies inside the block being released.
    CBufferHeader* next = header->next;
    header->magic = 0;
    free(header);
    header = next;
  }
  return 0;
}

IMalloc* MAPIGetDefaultMalloc() {
  static CDefaultMalloc malloc;
  return &malloc;
}

void FreeProws(SRowSet* rows) {
  if (!rows) return;
  // Each row's property array has to be a buffer of its own, not one chained to the row set, or it
  // would be freed twice. The arrays go first because the set holds their addresses.
  for (ULONG i = 0; i < rows->cRows; ++i) MAPIFreeBuffer(rows->aRow[i].lpProps);
  MAPIFreeBuffer(rows);
}

void FreePadrlist(ADRLIST* list) { FreeProws(list); }

// The void pointer is cast without adjustment, so it must be the address of the object's IUnknown
// part.
ULONG UlRelease(void* object) { return object ? static_cast<IUnknown*>(object)->Release() : 0; }

SPropValue* PpropFindProp(SPropValue* values, ULONG count, ULONG tag) {
  if (!values) return nullptr;
  // A tag without a type matches on the id alone: 0x30010000 finds 0x3001001E or 0x3001001F,
  // whichever comes first in the array.
  bool anyType = PROP_TYPE(tag) == PT_UNSPECIFIED;
  for (ULONG i = 0; i < count; ++i)
    if (values[i].ulPropTag == tag || (anyType && PROP_ID(values[i].ulPropTag) == PROP_ID(tag))) return &values[i];
  return nullptr;
}

namespace {

// The extra bytes a value carries beside its SPropValue.
size_t ExtraSize(const SPropValue& value) {
  switch (PROP_TYPE(value.ulPropTag)) {
    case PT_STRING8: return value.Value.lpszA ? strlen(value.Value.lpszA) + 1 : 0;
    case PT_UNICODE: {
      if (!value.Value.lpszW) return 0;
      size_t n = 0;
      while (value.Value.lpszW[n]) ++n;
      return (n + 1) * sizeof(WCHAR);
    }
    case PT_BINARY: return value.Value.bin.cb;
    case PT_CLSID: return value.Value.lpguid ? sizeof(GUID) : 0;
    // Types not listed are copied as they stand in the union, with nothing placed behind the
    // array.
    default: return 0;
  }
}

}  // namespace

// Puts the array and all the data it points to into one block, so the copy is released with a
// single free. The first pass adds up the size, the second copies and redirects the pointers.
HRESULT ScDupPropset(int count, const SPropValue* values, LPALLOCATEBUFFER allocate, SPropValue** copy) {
  if (count < 0 || !copy || (count && !values)) return MAPI_E_INVALID_PARAMETER;
  size_t total = sizeof(SPropValue) * static_cast<size_t>(count);
  // Rounding up to 8 keeps each piece aligned: "hello" needs 6 bytes and takes 8. The second loop
  // must advance by the same rounding, or it would run past the block.
  for (int i = 0; i < count; ++i) total += (ExtraSize(values[i]) + 7) & ~size_t(7);
  // The sum is held in size_t, but the allocator takes a ULONG, which would cut off a larger
  // total.
  if (total > 0xFFFFFFF0u) return MAPI_E_NOT_ENOUGH_MEMORY;
  void* block = nullptr;
  HRESULT hr = (allocate ? allocate : MAPIAllocateBuffer)(static_cast<ULONG>(total), &block);
  if (FAILED(hr)) return hr;
  auto* out = static_cast<SPropValue*>(block);
  auto* extra = reinterpret_cast<BYTE*>(out + count);
  for (int i = 0; i < count; ++i) {
    out[i] = values[i];
    size_t size = ExtraSize(values[i]);
    if (!size) continue;
    const void* from = nullptr;
    switch (PROP_TYPE(values[i].ulPropTag)) {
      case PT_STRING8: from = values[i].Value.lpszA; out[i].Value.lpszA = reinterpret_cast<char*>(extra); break;
      case PT_UNICODE: from = values[i].Value.lpszW; out[i].Value.lpszW = reinterpret_cast<WCHAR*>(extra); break;
      case PT_BINARY: from = values[i].Value.bin.lpb; out[i].Value.bin.lpb = extra; break;
      case PT_CLSID: from = values[i].Value.lpguid; out[i].Value.lpguid = reinterpret_cast<GUID*>(extra); break;
    }
    memcpy(extra, from, size);
    extra += (size + 7) & ~size_t(7);
  }
  *copy = out;
  return S_OK;
}

HRESULT HrGetOneProp(IMAPIProp* object, ULONG tag, SPropValue** value) {
  if (!object || !value) return MAPI_E_INVALID_PARAMETER;
  *value = nullptr;
  SizedSPropTagArray<1> tags{1, {tag}};
  ULONG count = 0;
  SPropValue* values = nullptr;
  HRESULT hr = object->GetProps(tags, 0, &count, &values);
  if (FAILED(hr)) return hr;
  // GetProps can succeed and still deliver an error value in place of the property, so the type is
  // checked as well as the result.
  if (count != 1 || PROP_TYPE(values[0].ulPropTag) == PT_ERROR) {
    // The error is taken out before the buffer that holds it is freed.
    HRESULT error = count == 1 ? values[0].Value.err : MAPI_E_NOT_FOUND;
    MAPIFreeBuffer(values);
    return FAILED(error) ? error : MAPI_E_NOT_FOUND;
  }
  *value = values;
  return S_OK;
}

HRESULT HrQueryAllRows(IMAPITable* table, SPropTagArray* columns, SRestriction* restriction, void*, LONG maxRows,
                       SRowSet** rows) {
  if (!table || !rows) return MAPI_E_INVALID_PARAMETER;
  *rows = nullptr;
  HRESULT hr = S_OK;
  if (columns && FAILED(hr = table->SetColumns(columns, 0))) return hr;
  if (restriction && FAILED(hr = table->Restrict(restriction, 0))) return hr;
  // The order matters: the restriction comes before the count, so only matching rows are counted,
  // and the seek makes QueryRows start at the first row. Columns and restriction stay set on the
  // table afterwards.
  if (FAILED(hr = table->SeekRow(BOOKMARK_BEGINNING, 0, nullptr))) return hr;
  ULONG count = 0;
  if (FAILED(hr = table->GetRowCount(0, &count))) return hr;
  // A maxRows of 0 or less means no limit; with 12 rows and maxRows 5 the count becomes 5.
  if (maxRows > 0 && count > static_cast<ULONG>(maxRows)) count = static_cast<ULONG>(maxRows);
  return table->QueryRows(static_cast<LONG>(count), 0, rows);
}
