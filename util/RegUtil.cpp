/*
 * Opens registry keys and reads, lists and writes what is in them, with numbers and texts
 * converted on the way. The registry calls return their error code, so a function that answers 0
 * after a failed call has first stored that code as the thread's last error; ruGetIntValue answers
 * -1 instead. Both typed setters end in ruSetDataValue, and ruGetIntValue uses ruSetIntValue when
 * it also counts up. Nothing is kept between calls: the caller owns the key handles.
 */
#include "util/RegUtil.h"

#include <climits>
#include <cstring>
#include <string>

#include "util/KString.h"

namespace {

constexpr DWORD kIntValueBytes = 50;

// A DWORD value's decimal text in place of its bytes, when it fits with its
// terminator.
bool PutDecimal(DWORD value, void* buffer, DWORD size) {
  std::string digits = std::to_string(value);
  // The size is in bytes and the terminator counts: 4096 needs 5 characters, so 10 bytes when
  // TCHAR has two. On failure nothing has been written.
  if ((digits.size() + 1) * sizeof(TCHAR) > size) return false;
  TCHAR* text = static_cast<TCHAR*>(buffer);
  for (size_t i = 0; i < digits.size(); ++i) text[i] = static_cast<TCHAR>(digits[i]);
  text[digits.size()] = 0;
  return true;
}

DWORD DwordOf(const BYTE* data, DWORD size) {
  DWORD value = 0;
  std::memcpy(&value, data, size < 4 ? size : 4);  // a shorter value reads zero-extended
  return value;
}

}  // namespace

int ruTextToInt(const TCHAR* text) {
  if (!text) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Clamping after each digit keeps the next multiplication well inside long long, however many
    // digits follow. The limit is one above INT_MAX so that -2147483648 comes out exactly, while a
    // positive 2147483648 becomes 2147483647 below.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int ruOpenKey(HKEY root, const TCHAR* path, HKEY* key, int mode, REGSAM access) {
  // *key must hold null or an open key on entry, because any other value would be passed to
  // RegCloseKey.
  if (*key) {
    RegCloseKey(*key);
    *key = nullptr;
  }
  LONG err;
  if (mode == 2) {
    err = RegOpenKeyEx(root, path, 0, access, key);
  } else {
    TCHAR noClass[1] = {0};
    err = RegCreateKeyEx(root, path, 0, noClass, REG_OPTION_NON_VOLATILE, access, nullptr, key, nullptr);
  }
  if (err != ERROR_SUCCESS) {
    *key = nullptr;
    SetLastError(err);
    return 0;
  }
  return 1;
}

int ruGetValue(HKEY key, const TCHAR* name, void* buffer, DWORD size) {
  if (size <= 2) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  std::memset(buffer, 0, size);
  DWORD type = 0;
  DWORD read = size - 2;
  LONG err = RegQueryValueEx(key, name, nullptr, &type, static_cast<BYTE*>(buffer), &read);
  if (err != ERROR_SUCCESS) {
    std::memset(buffer, 0, size);  // a value that did not fit leaves nothing behind
    SetLastError(err);
    return 0;
  }
  if (type == REG_DWORD) {
    // The number is taken out before the buffer is cleared, since its text goes over the same
    // bytes.
    DWORD value = DwordOf(static_cast<const BYTE*>(buffer), read);
    std::memset(buffer, 0, size);
    if (!PutDecimal(value, buffer, size)) {
      SetLastError(ERROR_MORE_DATA);
      return 0;
    }
  }
  return 1;
}

int ruGetIntValue(HKEY key, const TCHAR* name, int increment) {
  // Two spare zero bytes keep text of the full 50 bytes terminated.
  BYTE buffer[kIntValueBytes + 2] = {};
  DWORD type = 0;
  DWORD read = kIntValueBytes;
  if (RegQueryValueEx(key, name, nullptr, &type, buffer, &read) != ERROR_SUCCESS) return -1;
  int value = 0;
  if (type == REG_DWORD) {
    value = static_cast<int>(DwordOf(buffer, read));
  } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
    TCHAR text[sizeof buffer / sizeof(TCHAR)];
    std::memcpy(text, buffer, sizeof text);
    value = ruTextToInt(text);
  }
  // The sum is unsigned, so it wraps instead of overflowing: a stored 0xFFFFFFFF is returned as -1
  // and written back as 0. Whether the write succeeds does not change the result.
  if (increment) ruSetIntValue(key, name, static_cast<DWORD>(value) + 1);
  return value;
}

int ruGetKeyName(HKEY key, DWORD index, TCHAR* buffer, DWORD size) {
  if (size == 0) return 0;
  DWORD length = size;
  LONG err = RegEnumKeyEx(key, index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
  buffer[size - 1] = 0;
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return 0;
  }
  return buffer[0] != 0;
}

int ruGetValueInfo(HKEY key, DWORD index, TCHAR* name, DWORD nameSize, DWORD* type, void* data, DWORD dataSize) {
  if (nameSize == 0) return 0;
  DWORD length = nameSize;
  LONG err = RegEnumValue(key, index, name, &length, nullptr, type, static_cast<BYTE*>(data), data ? &dataSize : nullptr);
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return 0;
  }
  // On success length has become the name's length without its terminator, which is below
  // nameSize, so this write stays inside the buffer.
  name[length] = 0;
  return 1;
}

int ruSetValue(HKEY key, const TCHAR* name, const TCHAR* text) {
  if (!text) text = _T("");
  // The stored size includes the terminator: "abc" takes 8 bytes with two-byte characters. A null
  // text is stored as an empty one.
  DWORD size = static_cast<DWORD>((KStrLen(text) + 1) * sizeof(TCHAR));
  return ruSetDataValue(key, name, text, REG_SZ, size);
}

int ruSetIntValue(HKEY key, const TCHAR* name, DWORD value) { return ruSetDataValue(key, name, &value, REG_DWORD, 4); }

int ruSetDataValue(HKEY key, const TCHAR* name, const void* data, DWORD type, DWORD size) {
  LONG err = RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size);
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return 0;
  }
  return 1;
}
