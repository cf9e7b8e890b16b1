// The registry calls of both widths. The W calls take names in UTF-16 and
// hand string data over as stored; the A calls take names in the ANSI code
// page (UTF-8 here) and convert the data of the string types to and from the
// UTF-16 that the store keeps, as Windows converts it.

#include "platform/win32/Registry.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "platform/win32/CodePage.h"
#include "platform/win32/RegistryHandles.h"

namespace {

// Picks the A or W path at compile time: true when Char is char, false for WCHAR. The templates
// below are written once and branch on it only where the two widths differ.
template <class Char>
constexpr bool kAnsi = std::is_same_v<Char, char>;

// A name as the store takes it; null is the empty name.
std::u16string_view NameIn(const WCHAR* name) { return name ? std::u16string_view(name) : std::u16string_view(); }
// Gives an owning string, while the W overload only views the caller's buffer. Passed straight
// into a store call, the temporary lives until that call returns.
std::u16string NameIn(const char* name) { return name ? Utf8ToUtf16(name) : std::u16string(); }

// A stored name in the caller's width.
template <class Char>
std::basic_string<Char> NameOut(const std::u16string& name) {
  // This must be `if constexpr`: the two branches return different string types, so only the
  // matching one may be compiled for each width.
  if constexpr (kAnsi<Char>)
    return Utf16ToUtf8(name);
  else
    return name;
}

// Stored data in the caller's width: the A calls get string types as ANSI
// bytes (a stray odd byte of UTF-16 is dropped).
template <class Char>
std::string DataOut(DWORD type, const std::string& bytes) {
  // Binary and numeric types pass through unchanged in both widths; only string types read by an A
  // call go on to the conversion.
  if (!kAnsi<Char> || !IsRegistryStringType(type)) return bytes;
  // The division drops the odd byte: 7 stored bytes give 3 UTF-16 units. Terminators inside the
  // data count as ordinary units.
  std::u16string wide(bytes.size() / 2, u'\0');
  if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(char16_t));
  return Utf16ToUtf8(wide);
}

// Common path of the open and create calls. A null subkey on open becomes an empty path, which
// RegistryOpen splits into no names, so the caller gets a new handle, with its own rights, to the
// key itself.
template <class Char>
LSTATUS OpenOrCreate(HKEY key, const Char* subKey, bool create, const Char* keyClass, REGSAM desired, PHKEY result,
                     LPDWORD disposition) {
  if (create && !subKey) {
    // RegistryOpen normally clears the result, but this early return never reaches it, so the
    // handle is cleared here.
    if (result) *result = nullptr;
    return ERROR_INVALID_PARAMETER;
  }
  auto path = NameIn(subKey);
  auto className = NameIn(keyClass);
  return RegistryOpen(key, path, create, className, desired, result, disposition);
}

// Resolves `key` and checks that it was opened with `rights`.
LONG Access(HKEY key, REGSAM rights, RegistryKeyRef& ref) {
  // Gives the calling thread's own store connection in `ref`, so a ref must not be kept for or
  // handed to another thread.
  LONG err = ResolveRegistryKey(key, ref);
  if (err) return err;
  // All the requested bits must be present, not just some. A handle opened with KEY_READ lacks
  // KEY_SET_VALUE and fails here for a write; a root resolves with KEY_ALL_ACCESS and passes.
  return (ref.access & rights) == rights ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Reads the whole value from the store, converts it, then lets CopyRegistryData apply the buffer
// rules to the converted bytes. For an A caller "abc" with its terminator is 8 bytes in the store
// but 4 bytes here, and 4 is the size reported.
template <class Char>
LSTATUS QueryValue(HKEY key, const Char* valueName, LPDWORD type, LPBYTE data, LPDWORD size) {
  RegistryKeyRef ref;
  LONG err = Access(key, KEY_QUERY_VALUE, ref);
  if (err) return err;
  if (data && !size) return ERROR_INVALID_PARAMETER;
  DWORD storedType;
  std::string bytes;
  if ((err = ref.store->QueryValue(ref.id, NameIn(valueName), storedType, bytes))) return err;
  // Set before the copy, so the caller learns the type even when the buffer is too small and the
  // result is ERROR_MORE_DATA.
  if (type) *type = storedType;
  return CopyRegistryData(DataOut<Char>(storedType, bytes), data, size);
}

// Stores string data from an A caller as UTF-16, so that the W calls can read it; everything else
// goes to the store as given.
template <class Char>
LSTATUS SetValue(HKEY key, const Char* valueName, DWORD type, const BYTE* data, DWORD size) {
  RegistryKeyRef ref;
  LONG err = Access(key, KEY_SET_VALUE, ref);
  if (err) return err;
  // Null data with size 0 is allowed and sets an empty value; null data with a size would be read
  // through a null pointer.
  if (!data && size) return ERROR_NOACCESS;
  if constexpr (kAnsi<Char>) {
    if (IsRegistryStringType(type)) {
      // The length comes from `size`, not from a search for a terminator, so the zeros between and
      // after the strings of a REG_MULTI_SZ are part of the conversion.
      std::u16string wide = Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
      // The size is counted again in bytes of UTF-16: "é" with its terminator comes in as 3 bytes,
      // becomes 2 units and is stored as 4 bytes.
      return ref.store->SetValue(ref.id, NameIn(valueName), type, reinterpret_cast<const BYTE*>(wide.data()),
                                 wide.size() * sizeof(char16_t));
    }
  }
  return ref.store->SetValue(ref.id, NameIn(valueName), type, data, size);
}

// Hands out one subkey by position. The outputs are filled in order, name, class, time, and the
// first failure stops the rest.
template <class Char>
LSTATUS EnumKey(HKEY key, DWORD index, Char* name, LPDWORD nameSize, Char* keyClass, LPDWORD classSize,
                FILETIME* lastWriteTime) {
  RegistryKeyRef ref;
  LONG err = Access(key, KEY_ENUMERATE_SUB_KEYS, ref);
  if (err) return err;
  // The name and its size are required; the class is optional, but a class buffer needs its size.
  if (!name || !nameSize || (keyClass && !classSize)) return ERROR_INVALID_PARAMETER;
  RegistryStore::Entry entry;
  if ((err = ref.store->EnumKey(ref.id, index, entry))) return err;
  if ((err = CopyRegistryName(NameOut<Char>(entry.name), name, nameSize))) return err;
  // When only the class buffer is too small, the name and *nameSize have already been written,
  // although the call returns an error.
  if (keyClass && (err = CopyRegistryName(NameOut<Char>(entry.keyClass), keyClass, classSize))) return err;
  SetRegistryFileTime(lastWriteTime, entry.written);
  return ERROR_SUCCESS;
}

// Combines a name lookup by index with the data rules of QueryValue. It needs KEY_QUERY_VALUE, not
// the right to enumerate subkeys.
template <class Char>
LSTATUS EnumValue(HKEY key, DWORD index, Char* valueName, LPDWORD valueNameSize, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize) {
  RegistryKeyRef ref;
  LONG err = Access(key, KEY_QUERY_VALUE, ref);
  if (err) return err;
  if (!valueName || !valueNameSize || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
  RegistryStore::Entry entry;
  if ((err = ref.store->EnumValue(ref.id, index, entry))) return err;
  if ((err = CopyRegistryName(NameOut<Char>(entry.name), valueName, valueNameSize))) return err;
  if (type) *type = entry.type;
  // Name and type are already written at this point, so a data buffer that is too small still
  // leaves them valid. With `data` null only the size is reported.
  return CopyRegistryData(DataOut<Char>(entry.type, entry.data), data, dataSize);
}

// The A call reports lengths in ANSI bytes, so that buffers sized from them
// hold what the A enumerations return.
void AnsiLengths(RegistryStore& store, int64_t key, RegistryStore::KeyInfo& info) {
  // Counts UTF-8 bytes, which may be more than the UTF-16 units: "é" is 1 unit but 2 bytes.
  auto bytes = [](const std::u16string& text) { return static_cast<DWORD>(Utf16ToUtf8(text).size()); };
  // The UTF-16 maxima must be cleared first, as they can be larger than the ANSI ones and would
  // then survive std::max: 8 stored bytes of "abc" are only 4 in ANSI.
  info.maxSubKeyLength = info.maxClassLength = info.maxValueNameLength = info.maxValueLength = 0;
  RegistryStore::Entry entry;
  // Reads the subkeys one by one until the store returns an error, normally the end of the list,
  // so the cost grows with the number of entries.
  for (DWORD i = 0; store.EnumKey(key, i, entry) == ERROR_SUCCESS; ++i) {
    info.maxSubKeyLength = std::max(info.maxSubKeyLength, bytes(entry.name));
    info.maxClassLength = std::max(info.maxClassLength, bytes(entry.keyClass));
  }
  for (DWORD i = 0; store.EnumValue(key, i, entry) == ERROR_SUCCESS; ++i) {
    info.maxValueNameLength = std::max(info.maxValueNameLength, bytes(entry.name));
    // Measures the data after conversion, exactly as EnumValue returns it; types other than
    // strings keep their stored size.
    info.maxValueLength = std::max(info.maxValueLength, static_cast<DWORD>(DataOut<char>(entry.type, entry.data).size()));
  }
}

// Every output is optional. The store supplies all figures in UTF-16 terms, and for an A caller
// AnsiLengths replaces the four maxima while the counts, class and time stay.
template <class Char>
LSTATUS QueryInfo(HKEY key, Char* keyClass, LPDWORD classSize, LPDWORD subKeys, LPDWORD maxSubKeyLength,
                  LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                  LPDWORD securityDescriptorSize, FILETIME* lastWriteTime) {
  RegistryKeyRef ref;
  LONG err = Access(key, KEY_QUERY_VALUE, ref);
  if (err) return err;
  if (keyClass && !classSize) return ERROR_INVALID_PARAMETER;
  RegistryStore::KeyInfo info;
  if ((err = ref.store->QueryInfo(ref.id, info))) return err;
  // The walk over all entries is made only when the caller asks for at least one of the maxima; a
  // query for the counts alone skips it.
  if (kAnsi<Char> && (maxSubKeyLength || maxClassLength || maxValueNameLength || maxValueLength))
    AnsiLengths(*ref.store, ref.id, info);
  auto className = NameOut<Char>(info.keyClass);
  // A class buffer that is too small ends the call here, before any count or length is written.
  if (keyClass && (err = CopyRegistryName(className, keyClass, classSize))) return err;
  // Without a class buffer the caller still gets the length, in its own width and without
  // terminator.
  if (!keyClass && classSize) *classSize = static_cast<DWORD>(className.size());
  if (subKeys) *subKeys = info.subKeys;
  if (maxSubKeyLength) *maxSubKeyLength = info.maxSubKeyLength;
  if (maxClassLength) *maxClassLength = info.maxClassLength;
  if (values) *values = info.values;
  if (maxValueNameLength) *maxValueNameLength = info.maxValueNameLength;
  if (maxValueLength) *maxValueLength = info.maxValueLength;
  if (securityDescriptorSize) *securityDescriptorSize = 0;
  SetRegistryFileTime(lastWriteTime, info.written);
  return ERROR_SUCCESS;
}

// Needs the same right as setting a value; a null name addresses the default value.
template <class Char>
LSTATUS DeleteValue(HKEY key, const Char* valueName) {
  RegistryKeyRef ref;
  LONG err = Access(key, KEY_SET_VALUE, ref);
  return err ? err : ref.store->DeleteValue(ref.id, NameIn(valueName));
}

template <class Char>
LSTATUS DeleteKey(HKEY key, const Char* subKey, bool tree) {
  // Null is refused only for the plain delete. For a tree it becomes the empty path, which stands
  // for the key itself.
  if (!subKey && !tree) return ERROR_INVALID_PARAMETER;
  // For a tree, RegistryDeleteKey also demands DELETE, KEY_ENUMERATE_SUB_KEYS and KEY_QUERY_VALUE
  // on `key`.
  return RegistryDeleteKey(key, NameIn(subKey), tree);
}

}  // namespace

// The options are ignored. The width is spelled out because Char cannot be deduced from the
// nullptr passed as class.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  return OpenOrCreate<WCHAR>(key, subKey, false, nullptr, desired, result, nullptr);
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  return OpenOrCreate<char>(key, subKey, false, nullptr, desired, result, nullptr);
}

// The reserved value, the options and the security attributes are ignored; the rights of the new
// handle come from `desired` alone.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR keyClass, DWORD, REGSAM desired,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  return OpenOrCreate<WCHAR>(key, subKey, true, keyClass, desired, result, disposition);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR keyClass, DWORD, REGSAM desired,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
  return OpenOrCreate<char>(key, subKey, true, keyClass, desired, result, disposition);
}

// The type of `valueName` selects the width, so a null name still reaches the right version.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return QueryValue(key, valueName, type, data, size);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD size) {
  return QueryValue(key, valueName, type, data, size);
}

// `size` is in bytes, also for UTF-16 text, and should include the terminator, since none is added
// here.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return SetValue(key, valueName, type, data, size);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  return SetValue(key, valueName, type, data, size);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD, LPWSTR keyClass,
                      LPDWORD classSize, FILETIME* lastWriteTime) {
  return EnumKey(key, index, name, nameSize, keyClass, classSize, lastWriteTime);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD, LPSTR keyClass,
                      LPDWORD classSize, FILETIME* lastWriteTime) {
  return EnumKey(key, index, name, nameSize, keyClass, classSize, lastWriteTime);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameSize, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  return EnumValue(key, index, valueName, valueNameSize, type, data, dataSize);
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName, LPDWORD valueNameSize, LPDWORD, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  return EnumValue(key, index, valueName, valueNameSize, type, data, dataSize);
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                         FILETIME* lastWriteTime) {
  return QueryInfo(key, keyClass, classSize, subKeys, maxSubKeyLength, maxClassLength, values, maxValueNameLength,
                   maxValueLength, securityDescriptorSize, lastWriteTime);
}

LSTATUS RegQueryInfoKeyA(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                         FILETIME* lastWriteTime) {
  return QueryInfo(key, keyClass, classSize, subKeys, maxSubKeyLength, maxClassLength, values, maxValueNameLength,
                   maxValueLength, securityDescriptorSize, lastWriteTime);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) { return DeleteValue(key, valueName); }

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) { return DeleteValue(key, valueName); }

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey, false); }

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey, false); }

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) { return DeleteKey(key, subKey, true); }

LSTATUS RegDeleteTreeA(HKEY key, LPCSTR subKey) { return DeleteKey(key, subKey, true); }

// Any open handle will do, as no particular right is checked; it serves only to find the store.
LSTATUS RegFlushKey(HKEY key) {
  RegistryKeyRef ref;
  LONG err = ResolveRegistryKey(key, ref);
  return err ? err : ref.store->Flush();
}

LSTATUS RegCloseKey(HKEY key) { return CloseRegistryKey(key); }

LSTATUS RegLoadAppKeyW(LPCWSTR file, PHKEY result, REGSAM desired, DWORD options, DWORD reserved) {
  // Cleared before the checks, so that a failed call leaves no stale handle behind.
  if (result) *result = nullptr;
  if (!file || options || reserved) return ERROR_INVALID_PARAMETER;
  // RegistryLoadFile accepts only a path that starts with '/' and does not end with one; a
  // relative path gives ERROR_INVALID_PARAMETER.
  return RegistryLoadFile(Utf16ToUtf8(file), desired, result);
}

// The batch belongs to the calling thread's connection to the store, not to `key`. Begin and end
// must therefore run on the same thread, but may use different keys of the same store.
LSTATUS RegBeginWriteBatch(HKEY key) {
  RegistryKeyRef ref;
  LONG err = ResolveRegistryKey(key, ref);
  return err ? err : ref.store->BeginBatch();
}

LSTATUS RegEndWriteBatch(HKEY key, BOOL commit) {
  RegistryKeyRef ref;
  LONG err = ResolveRegistryKey(key, ref);
  // Any nonzero `commit` counts as TRUE. The result must be checked, because a failed write inside
  // the batch is reported here.
  return err ? err : ref.store->EndBatch(commit != FALSE);
}
