/*
 * Keeps properties in a flat vector with at most one entry per property id, whatever the type.
 * Each setter goes through Slot, which finds or adds that entry and empties it first. Lookups go
 * through Find, which treats the two string widths as interchangeable, and TextAs converts when
 * the stored width differs from the wanted one. GetProps packs a selection of values into a single
 * MAPI buffer for callers outside.
 */
#include "platform/mapi/PropertyList.h"

#include <cstring>

#include "platform/mapi/MAPIFunctions.h"
#include "platform/win32/CodePage.h"

namespace {

bool IsString(ULONG type) { return type == PT_STRING8 || type == PT_UNICODE; }

std::string Utf16Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

std::u16string Utf16Of(const std::string& bytes) {
  // Halving the size drops an odd trailing byte. The units are copied out, not read through a
  // cast, because a std::string's bytes need not be aligned for char16_t.
  std::u16string text(bytes.size() / 2, u'\0');
  memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
  return text;
}

// The value's text in the width `type` asks for.
std::string TextAs(const CPropertyList::CValue& value, ULONG type) {
  // Both types must be string types, since anything not stored as `type` is taken to be the other
  // width. Callers make sure of that with IsString.
  ULONG stored = PROP_TYPE(value.tag);
  if (stored == type) return value.bytes;
  if (type == PT_UNICODE) return Utf16Bytes(Utf8ToUtf16(value.bytes));
  return Utf16ToUtf8(Utf16Of(value.bytes));
}

}  // namespace


CPropertyList::CValue& CPropertyList::Slot(ULONG tag) {
  // Matching on the id alone means that storing 0x3001001F over 0x3001001E replaces the entry
  // instead of adding a second. The returned reference lasts only until the vector next grows or
  // loses an entry.
  for (CValue& value : m_values)
    if (PROP_ID(value.tag) == PROP_ID(tag)) {
      value = CValue();
      value.tag = tag;
      return value;
    }
  m_values.push_back(CValue());
  m_values.back().tag = tag;
  return m_values.back();
}

void CPropertyList::SetString(ULONG tag, const std::string& utf8) {
  CValue& value = Slot(tag);
  if (PROP_TYPE(tag) != PT_UNICODE) {
    value.bytes = utf8;
    return;
  }
  // Converted straight into the value's bytes (never more units than UTF-8
  // bytes): a message body went through a string of its own and a copy.
  value.bytes.resize(utf8.size() * sizeof(char16_t));
  const size_t units = Utf8ToUtf16(utf8, reinterpret_cast<char16_t*>(value.bytes.data()));
  // Cuts the buffer to what was really produced: "é" is two UTF-8 bytes, so four bytes are
  // reserved, but it converts to one unit and two remain.
  value.bytes.resize(units * sizeof(char16_t));
}

void CPropertyList::SetLong(ULONG tag, LONGLONG number) { Slot(tag).number = number; }

void CPropertyList::SetTime(ULONG tag, const FILETIME& time) {
  // The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
  // GetProps splits the number the same way round.
  Slot(tag).number = static_cast<LONGLONG>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

void CPropertyList::SetBinary(ULONG tag, const void* bytes, size_t size) {
  Slot(tag).bytes.assign(static_cast<const char*>(bytes), size);
}

void CPropertyList::SetBinary(ULONG tag, std::string&& bytes) { Slot(tag).bytes = std::move(bytes); }

// Copies the data behind the caller's pointers, so the value may be freed afterwards. An unlisted
// type, including the PT_ERROR entries that GetProps produces, returns false and leaves the list
// unchanged.
bool CPropertyList::Set(const SPropValue& value) {
  ULONG tag = value.ulPropTag;
  switch (PROP_TYPE(tag)) {
    case PT_LONG: SetLong(tag, value.Value.l); return true;
    case PT_BOOLEAN: SetLong(tag, value.Value.b ? 1 : 0); return true;
    case PT_I8: SetLong(tag, value.Value.li); return true;
    case PT_SYSTIME: SetTime(tag, value.Value.ft); return true;
    case PT_STRING8: Slot(tag).bytes = value.Value.lpszA ? value.Value.lpszA : ""; return true;
    case PT_UNICODE: {
      std::u16string text;
      // A null pointer is stored as empty text. The terminator is not stored; GetProps adds it on
      // the way out.
      for (const WCHAR* p = value.Value.lpszW; p && *p; ++p) text += *p;
      Slot(tag).bytes = Utf16Bytes(text);
      return true;
    }
    case PT_BINARY: SetBinary(tag, value.Value.bin.lpb, value.Value.bin.cb); return true;
    default: return false;
  }
}

void CPropertyList::Remove(ULONG tag) {
  for (size_t i = 0; i < m_values.size(); ++i)
    if (PROP_ID(m_values[i].tag) == PROP_ID(tag)) {
      // Stopping after one erase is enough, because Slot never lets an id occur twice.
      m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

const CPropertyList::CValue* CPropertyList::Find(ULONG tag) const {
  for (const CValue& value : m_values) {
    if (PROP_ID(value.tag) != PROP_ID(tag)) continue;
    ULONG want = PROP_TYPE(tag), have = PROP_TYPE(value.tag);
    // Apart from strings the types must agree: a PT_LONG request for an id held as PT_BINARY finds
    // nothing. The pointer is valid until the list changes.
    if (want == have || want == PT_UNSPECIFIED || (IsString(want) && IsString(have))) return &value;
  }
  return nullptr;
}

std::string CPropertyList::GetString(ULONG tag) const {
  // Asking as PT_STRING8 lets a tag of either width, or of no type, reach the text, while a binary
  // or numeric value yields an empty string.
  const CValue* value = Find(CHANGE_PROP_TYPE(tag, PT_STRING8));
  return value && IsString(PROP_TYPE(value->tag)) ? TextAs(*value, PT_STRING8) : std::string();
}

LONGLONG CPropertyList::GetLong(ULONG tag, LONGLONG missing) const {
  const CValue* value = Find(tag);
  return value ? value->number : missing;
}

// Works in two passes: the first finds and sizes the values, the second fills one block with the
// SPropValue array followed by the variable data. One MAPIFreeBuffer therefore frees everything.
HRESULT CPropertyList::GetProps(const SPropTagArray* tags, ULONG* count, SPropValue** values) const {
  if (!count || !values) return MAPI_E_INVALID_PARAMETER;
  *count = 0;
  *values = nullptr;
  std::vector<ULONG> wanted;
  if (tags)
    wanted.assign(tags->aulPropTag, tags->aulPropTag + tags->cValues);
  else
    for (const CValue& value : m_values) wanted.push_back(value.tag);
  // Texts in the width asked for, kept here until they are copied.
  std::vector<std::string> texts(wanted.size());
  // Room for one entry is kept even when nothing is wanted, so the allocation is never of size
  // zero.
  size_t total = sizeof(SPropValue) * (wanted.empty() ? 1 : wanted.size());
  std::vector<const CValue*> found(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    found[i] = Find(wanted[i]);
    if (!found[i]) continue;
    ULONG type = PROP_TYPE(wanted[i]) == PT_UNSPECIFIED ? PROP_TYPE(found[i]->tag) : PROP_TYPE(wanted[i]);
    if (IsString(type)) texts[i] = TextAs(*found[i], type) + std::string(type == PT_UNICODE ? 2 : 1, '\0');
    else if (type == PT_BINARY) texts[i] = found[i]->bytes;
    // Each piece is rounded up to 8 bytes (5 takes 8, 8 takes 8, 0 takes 0), which keeps the next
    // one aligned for UTF-16 access. The second pass must advance by the same amount.
    total += (texts[i].size() + 7) & ~size_t(7);
  }
  // Must come before the allocation, whose size is narrowed to ULONG.
  if (total > 0xFFFFFFF0u) return MAPI_E_NOT_ENOUGH_MEMORY;
  void* block = nullptr;
  HRESULT hr = MAPIAllocateBuffer(static_cast<ULONG>(total), &block);
  if (FAILED(hr)) return hr;
  auto* out = static_cast<SPropValue*>(block);
  auto* extra = reinterpret_cast<BYTE*>(out + wanted.size());
  bool missing = false;
  for (size_t i = 0; i < wanted.size(); ++i) {
    SPropValue& value = out[i];
    if (!found[i]) {
      // A missing property keeps its place in the array, so results still line up with the
      // requested tags.
      value.ulPropTag = CHANGE_PROP_TYPE(wanted[i], PT_ERROR);
      value.Value.err = MAPI_E_NOT_FOUND;
      missing = true;
      continue;
    }
    ULONG type = PROP_TYPE(wanted[i]) == PT_UNSPECIFIED ? PROP_TYPE(found[i]->tag) : PROP_TYPE(wanted[i]);
    value.ulPropTag = CHANGE_PROP_TYPE(wanted[i], type);
    switch (type) {
      case PT_STRING8: value.Value.lpszA = reinterpret_cast<char*>(extra); break;
      case PT_UNICODE: value.Value.lpszW = reinterpret_cast<WCHAR*>(extra); break;
      case PT_BINARY:
        value.Value.bin.cb = static_cast<ULONG>(texts[i].size());
        value.Value.bin.lpb = extra;
        break;
      case PT_SYSTIME:
        value.Value.ft = FILETIME{static_cast<DWORD>(found[i]->number),
                                  static_cast<DWORD>(static_cast<uint64_t>(found[i]->number) >> 32)};
        break;
      case PT_BOOLEAN: value.Value.b = found[i]->number ? 1 : 0; break;
      case PT_I8: value.Value.li = found[i]->number; break;
      default: value.Value.l = static_cast<LONG>(found[i]->number); break;
    }
    // Fixed-size types left their text empty in the first pass, so for them nothing is copied and
    // `extra` stays put.
    memcpy(extra, texts[i].data(), texts[i].size());
    extra += (texts[i].size() + 7) & ~size_t(7);
  }
  *count = static_cast<ULONG>(wanted.size());
  *values = out;
  return missing ? MAPI_W_ERRORS_RETURNED : S_OK;
}
