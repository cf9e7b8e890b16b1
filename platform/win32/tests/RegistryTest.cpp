/*
 * Drives registry calls in the Win32 style against stores kept as files below a test home, and
 * checks error codes, sizes and stored bytes exactly. The fixture's helpers open keys and remember
 * the handles, so that teardown can close them before the home's own teardown runs; a test that
 * calls the API directly closes its handle or adds it to that list. Values go in through one call
 * and come back through another, often by a second handle, a second thread or the other character
 * width, so a test sees what was stored and not what one handle remembers. Later tests look past
 * the API at the store file itself: its mode, its separation from other stores and its bytes when
 * damaged.
 */
#include "platform/win32/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/TestHome.h"

namespace {

// Gives the raw memory of the text, two bytes per code unit, and adds no terminator. A row that
// wants one counts it into the view: u"abc" gives 6 bytes, while a view of length 3 over "12\0"
// gives 6 bytes of which the last two are the terminator.
std::string Utf16Bytes(std::u16string_view text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

std::string BytesOf(const std::vector<BYTE>& data) { return std::string(data.begin(), data.end()); }

// Owns the handles in open_. Handles that a test closes itself must stay out of that list, because
// a second close of the same handle is an error.
class RegistryTest : public ov::test::TestHome {
 protected:
  void TearDown() override {
    // The handles are closed before the base class takes down the home their stores live in. A
    // failed Create or Open leaves a null here; closing that only returns an error, which is
    // ignored.
    for (HKEY key : open_) RegCloseKey(key);
    ov::test::TestHome::TearDown();
  }

  // Uses EXPECT because ASSERT needs a function returning void. On failure the test goes on with a
  // null handle, so later failures may only be the consequence of this one.
  HKEY Create(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, access, nullptr, &key, nullptr), ERROR_SUCCESS);
    open_.push_back(key);
    return key;
  }
  HKEY Open(HKEY root, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(root, path, 0, access, &key), ERROR_SUCCESS);
    open_.push_back(key);
    return key;
  }
  // ASSERT leaves only this helper, not the test that called it; the calling test continues after
  // a failed write.
  static void SetDword(HKEY key, const char16_t* name, DWORD value) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
  }
  // Returns the error of the query itself, and ERROR_INVALID_DATA when the query succeeds with
  // something other than a four-byte REG_DWORD. Data longer than four bytes never gets as far as
  // the type check: it already fails with ERROR_MORE_DATA.
  static LONG GetDword(HKEY key, const char16_t* name, DWORD& value) {
    DWORD size = sizeof value, type = 0;
    LONG err = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (err == ERROR_SUCCESS && (type != REG_DWORD || size != 4)) return ERROR_INVALID_DATA;
    return err;
  }
  // The names of the subkeys (or the values) in enumeration order.
  static std::vector<std::u16string> Names(HKEY key, bool values) {
    std::vector<std::u16string> names;
    // Larger than any key name the tests can create, since a name of 256 characters is refused.
    WCHAR name[300];
    for (DWORD i = 0;; ++i) {
      // Reset in each round, because the call replaces the capacity with the length of the name it
      // returned. Without this a short name would shrink the room for the next one.
      DWORD size = 300;
      LONG err = values ? RegEnumValueW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr)
                        : RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
      if (err == ERROR_NO_MORE_ITEMS) break;
      EXPECT_EQ(err, ERROR_SUCCESS);
      // An error that persists would never turn into ERROR_NO_MORE_ITEMS, so the loop has to stop
      // here or run forever.
      if (err) break;
      // The returned size leaves out the terminator, so it is the length of the name as it stands.
      names.emplace_back(name, size);
    }
    return names;
  }
  static std::vector<std::u16string> SubKeys(HKEY key) { return Names(key, false); }
  static std::vector<std::u16string> ValueNames(HKEY key) { return Names(key, true); }

  std::vector<HKEY> open_;
};

TEST_F(RegistryTest, MissingKeysAndValuesAreNotFound) {
  // Starts as a non-null value so that the null check below proves that the failed open cleared
  // it.
  HKEY key = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Nothing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  HKEY soft = Create(HKEY_CURRENT_USER, u"SOFTWARE");
  DWORD size = 0, type = 0;
  EXPECT_EQ(RegQueryValueExW(soft, u"Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A null name means the key's default value, which does not exist until it is set.
  EXPECT_EQ(RegQueryValueExW(soft, nullptr, nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(soft, u"Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyW(soft, u"Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteTreeW(soft, u"Missing"), ERROR_FILE_NOT_FOUND);
  // A root that was never written reads as empty.
  EXPECT_EQ(RegOpenKeyExW(HKEY_USERS, u"S-1", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  WCHAR name[10];
  DWORD nameSize = 10;
  EXPECT_EQ(RegEnumKeyExW(HKEY_USERS, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

// The same path is created twice: the first call has to make all three levels and report a new
// key, the second has to find the last level and report an existing one.
TEST_F(RegistryTest, CreateReportsDispositionAndMakesEveryLevel) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Vorlish\\OVShell", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  // Closed by hand because the next call overwrites the variable, and the handle is not in open_.
  RegCloseKey(key);
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Vorlish\\OVShell", 0, nullptr, 0, KEY_READ, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);
  HKEY vorlish = Open(HKEY_CURRENT_USER, u"SOFTWARE\\Vorlish", KEY_READ);
  EXPECT_EQ(SubKeys(vorlish), std::vector<std::u16string>{u"OVShell"});
  // The empty path names the key itself.
  HKEY same = Open(vorlish, u"", KEY_READ);
  EXPECT_EQ(SubKeys(same), std::vector<std::u16string>{u"OVShell"});
}

// A single trailing backslash is accepted, while a leading or doubled one is refused as an empty
// path component.
TEST_F(RegistryTest, PathsFollowTheBackslashRules) {
  struct Row {
    const char16_t* path;
    LONG result;
  } rows[] = {
      {u"A\\B", ERROR_SUCCESS},    {u"A\\B\\", ERROR_SUCCESS}, {u"\\A", ERROR_BAD_PATHNAME},
      {u"A\\\\B", ERROR_BAD_PATHNAME}, {u"A/B", ERROR_SUCCESS},  // a slash is part of the name
  };
  for (const Row& row : rows) {
    // Narrows unit by unit, which is enough for these ASCII paths and gives a failing row a
    // readable label.
    SCOPED_TRACE(std::string(row.path, row.path + std::char_traits<char16_t>::length(row.path)));
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, row.path, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
              row.result);
    // Rows that are refused leave the null from above, so only handles that were really given out
    // are closed.
    if (key) RegCloseKey(key);
  }
  HKEY root = Open(HKEY_CURRENT_USER, nullptr, KEY_READ);
  // A appears once although two rows create A\B, and A/B stands beside it as one key, not as a B
  // below A.
  EXPECT_EQ(SubKeys(root), (std::vector<std::u16string>{u"A", u"A/B"}));
  // One character more than the 255 that Windows allows for a key name.
  std::u16string tooLong(256, u'x');
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, tooLong.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
}

// All rows are written before the first is read back. Values enumerate in the order of their first
// write, so the running index in the second loop meets the same row as the lookup by name.
TEST_F(RegistryTest, ValueBytesAndTypesAreKeptExactly) {
  struct Row {
    const char* name;
    DWORD type;
    std::string bytes;
  } rows[] = {
      {"sz", REG_SZ, Utf16Bytes(std::u16string_view(u"Grüße\0", 6))},
      {"sz without terminator", REG_SZ, Utf16Bytes(u"abc")},
      {"expand", REG_EXPAND_SZ, Utf16Bytes(std::u16string_view(u"%HOME%\\x\0", 10))},
      {"multi", REG_MULTI_SZ, Utf16Bytes(std::u16string_view(u"one\0two\0\0", 9))},
      {"dword", REG_DWORD, std::string("\xFF\xFF\xFF\xFF", 4)},
      {"qword", REG_QWORD, std::string("\x01\x00\x00\x00\x00\x00\x00\x80", 8)},
      {"binary", REG_BINARY, std::string("\x00\x01\xFE\xFF\x00", 5)},
      {"empty binary", REG_BINARY, std::string()},
      {"none", REG_NONE, std::string("\x7F", 1)},
      {"unknown type", 0x1234, std::string("xyz")},
  };
  HKEY key = Create(HKEY_CURRENT_USER, u"SOFTWARE\\Types");
  for (const Row& row : rows) {
    std::u16string name(row.name, row.name + std::strlen(row.name));
    ASSERT_EQ(RegSetValueExW(key, name.c_str(), 0, row.type, reinterpret_cast<const BYTE*>(row.bytes.data()),
                             static_cast<DWORD>(row.bytes.size())),
              ERROR_SUCCESS);
  }
  DWORD index = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::u16string name(row.name, row.name + std::strlen(row.name));
    DWORD type = 0, size = 0;
    // With no buffer the query reports only type and size, which is how a caller learns how much
    // to allocate.
    ASSERT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, row.type);
    ASSERT_EQ(size, row.bytes.size());
    // The extra byte keeps data() pointing at real storage for the empty row. The call is still
    // told the exact size, so this also shows that a buffer with no spare room is enough.
    std::vector<BYTE> data(size + 1, 0xCC);
    ASSERT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size), ERROR_SUCCESS);
    data.resize(size);
    EXPECT_EQ(BytesOf(data), row.bytes);
    // The enumeration hands out the same bytes.
    WCHAR enumName[64];
    DWORD enumNameSize = 64, enumType = 0, enumSize = 64;
    BYTE enumData[64];
    ASSERT_EQ(RegEnumValueW(key, index++, enumName, &enumNameSize, nullptr, &enumType, enumData, &enumSize),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(enumName, enumNameSize), name);
    EXPECT_EQ(enumType, row.type);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(enumData), enumSize), row.bytes);
  }
}

TEST_F(RegistryTest, SmallBuffersGetMoreDataAndTheSizeNeeded) {
  HKEY key = Create(HKEY_CURRENT_USER, u"SOFTWARE\\Sizes");
  // Ten digits and the terminator are 11 code units, so 22 bytes.
  const std::string text = Utf16Bytes(std::u16string_view(u"0123456789\0", 11));
  ASSERT_EQ(RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()), 22), ERROR_SUCCESS);
  BYTE buffer[32];
  std::memset(buffer, 0xCC, sizeof buffer);
  // One byte short of the 22 needed.
  DWORD size = 21, type = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 22u);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(buffer[0], 0xCC) << "a buffer that is too small is left alone";
  // A buffer without a size cannot be filled, since the call has no way to know its capacity.
  EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, &type, buffer, nullptr), ERROR_INVALID_PARAMETER);

  WCHAR name[8];
  DWORD nameSize = 4, dataSize = 4;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA)
      << "four characters do not hold Text and its terminator";
  // Now the name fits, five units with its terminator, so the four-byte data buffer is the sole
  // cause of ERROR_MORE_DATA. The size has to be set again because the calls write to it.
  nameSize = 8;
  EXPECT_EQ(RegEnumValueW(key, 0, name, &nameSize, nullptr, &type, buffer, &dataSize), ERROR_MORE_DATA);
  EXPECT_EQ(dataSize, 22u);
  Create(key, u"Subkey");
  // Subkey has six characters and needs room for seven with the terminator. On success the count
  // comes back as 6: capacity includes the terminator, the result does not.
  nameSize = 6;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  nameSize = 7;
  EXPECT_EQ(RegEnumKeyExW(key, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(nameSize, 6u);
}

TEST_F(RegistryTest, TypesAreReportedNotConverted) {
  HKEY key = Create(HKEY_CURRENT_USER, u"SOFTWARE\\Wrong");
  const std::string twelve = Utf16Bytes(std::u16string_view(u"12\0", 3));
  ASSERT_EQ(RegSetValueExW(key, u"Number", 0, REG_SZ, reinterpret_cast<const BYTE*>(twelve.data()), 6), ERROR_SUCCESS);
  DWORD value = 0;
  EXPECT_EQ(GetDword(key, u"Number", value), ERROR_MORE_DATA) << "six bytes of text do not fit a DWORD";
  SetDword(key, u"Dword", 7);
  BYTE small[2];
  DWORD size = 2, type = 0;
  // Even when the data does not fit, type and needed size are filled in, so a caller can tell a
  // wrong type from a short buffer.
  EXPECT_EQ(RegQueryValueExW(key, u"Dword", nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
}

// Case folding covers letters outside ASCII too: Ä and ä name the same key. Writing or creating
// under another spelling reaches the existing entry and leaves its stored spelling unchanged.
TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstCase) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Software\\Ärger");
  SetDword(key, u"Value", 1);
  HKEY other = Open(HKEY_CURRENT_USER, u"SOFTWARE\\äRGER");
  DWORD value = 0;
  ASSERT_EQ(GetDword(other, u"VALUE", value), ERROR_SUCCESS);
  EXPECT_EQ(value, 1u);
  SetDword(other, u"vALUE", 2);
  EXPECT_EQ(ValueNames(key), std::vector<std::u16string>{u"Value"});
  ASSERT_EQ(GetDword(key, u"Value", value), ERROR_SUCCESS);
  EXPECT_EQ(value, 2u);
  DWORD disposition = 0;
  HKEY again = nullptr;
  // Creating with a different case must open the key that is there; a second one would show up in
  // the root's listing below.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, nullptr, 0, KEY_READ, nullptr, &again, &disposition),
            ERROR_SUCCESS);
  RegCloseKey(again);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  EXPECT_EQ(SubKeys(HKEY_CURRENT_USER), std::vector<std::u16string>{u"Software"});
}

TEST_F(RegistryTest, SubkeysEnumerateByNameAndValuesByFirstWrite) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Order");
  for (const char16_t* name : {u"b", u"A", u"c", u"B2", u"a1"}) Create(key, name);
  // Sorted without regard to case. An order by code unit would give A, B2, a1, b, c instead.
  EXPECT_EQ(SubKeys(key), (std::vector<std::u16string>{u"A", u"a1", u"b", u"B2", u"c"}));
  for (const char16_t* name : {u"z", u"a", u"M"}) SetDword(key, name, 1);
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"z", u"a", u"M"}));
  SetDword(key, u"Z", 5);  // rewriting keeps the place
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"z", u"a", u"M"}));
  ASSERT_EQ(RegDeleteValueW(key, u"a"), ERROR_SUCCESS);
  SetDword(key, u"new", 1);
  // The new value goes to the end and does not take the place that the deleted one left.
  EXPECT_EQ(ValueNames(key), (std::vector<std::u16string>{u"z", u"M", u"new"}));
}

// Handles to the tree and to a key deep inside it are opened before the deletion, to show what
// becomes of them afterwards.
TEST_F(RegistryTest, DeleteTreeRemovesEverythingBelowAtOnce) {
  HKEY parent = Create(HKEY_CURRENT_USER, u"SOFTWARE\\Parent");
  for (const char16_t* path : {u"Tree\\One\\Deep", u"Tree\\Two", u"Tree\\Three", u"Sibling"}) {
    HKEY key = Create(parent, path);
    SetDword(key, u"v", 1);
  }
  HKEY tree = Open(parent, u"Tree");
  HKEY deep = Open(parent, u"Tree\\One\\Deep");
  SetDword(tree, u"own", 1);
  // The plain delete refuses a key that still has subkeys and removes nothing, so the tree call
  // below finds it complete.
  EXPECT_EQ(RegDeleteKeyW(parent, u"Tree"), ERROR_ACCESS_DENIED) << "a key with subkeys";
  ASSERT_EQ(RegDeleteTreeW(parent, u"TREE"), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(parent), std::vector<std::u16string>{u"Sibling"});
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(parent, u"Tree\\One", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  // Handles to deleted keys stay valid but find their key gone.
  DWORD value;
  EXPECT_EQ(GetDword(deep, u"v", value), ERROR_KEY_DELETED);
  // Null data with size 0 is a valid empty value, so the error can only come from the deleted key.
  EXPECT_EQ(RegSetValueExW(tree, u"x", 0, REG_BINARY, nullptr, 0), ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyExW(tree, u"New", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), ERROR_KEY_DELETED);
  // A leaf goes with RegDeleteKey; the root never goes.
  ASSERT_EQ(RegDeleteKeyW(parent, u"Sibling"), ERROR_SUCCESS);
  // The empty path names the root itself, which cannot be deleted.
  EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED);
  // Without a subkey the tree call empties the key and keeps it.
  SetDword(parent, u"p", 1);
  Create(parent, u"Again\\Below");
  ASSERT_EQ(RegDeleteTreeW(parent, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(SubKeys(parent).empty());
  EXPECT_TRUE(ValueNames(parent).empty());
  // Not ERROR_KEY_DELETED: the key survived and only its value is gone, so the handle still works.
  EXPECT_EQ(GetDword(parent, u"p", value), ERROR_FILE_NOT_FOUND);
}

// The key is created without the Create helper, because teardown would otherwise close a handle
// that the test has already closed.
TEST_F(RegistryTest, HandlesCloseOnceAndRootsNever) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  DWORD value;
  EXPECT_EQ(GetDword(key, u"v", value), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

// Rights belong to the handle, not to the key: two handles to the same key are refused different
// calls.
TEST_F(RegistryTest, HandlesOnlyDoWhatTheirRightsAllow) {
  Create(HKEY_CURRENT_USER, u"Rights\\Existing");
  HKEY reader = Open(HKEY_CURRENT_USER, u"Rights", KEY_READ);
  DWORD one = 1;
  EXPECT_EQ(RegSetValueExW(reader, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteTreeW(reader, nullptr), ERROR_ACCESS_DENIED);
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(reader, u"New", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), ERROR_ACCESS_DENIED);
  // Creating a key that exists only opens it, so a read handle is enough here although it was
  // refused for a new key just above.
  EXPECT_EQ(RegCreateKeyExW(reader, u"Existing", 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  // This right alone allows writing but neither reading a value back nor listing subkeys.
  HKEY writer = Open(HKEY_CURRENT_USER, u"Rights", KEY_SET_VALUE);
  EXPECT_EQ(RegSetValueExW(writer, u"v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
  DWORD value;
  EXPECT_EQ(GetDword(writer, u"v", value), ERROR_ACCESS_DENIED);
  WCHAR name[16];
  DWORD size = 16;
  EXPECT_EQ(RegEnumKeyExW(writer, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
  // Null data with a size of 4 is refused. The writer handle is used so that missing rights cannot
  // be the reason.
  EXPECT_EQ(RegSetValueExW(writer, u"v", 0, REG_BINARY, nullptr, 4), ERROR_NOACCESS);
  HKEY generic = Open(HKEY_CURRENT_USER, u"Rights", GENERIC_READ);
  // Success also shows that the refused write changed nothing: had v become binary, GetDword would
  // return ERROR_INVALID_DATA.
  EXPECT_EQ(GetDword(generic, u"v", value), ERROR_SUCCESS);
}

// The narrow calls take and return UTF-8, the wide ones UTF-16, and both reach the same keys and
// values. One handle of each kind is open on the same key, so text written by one side is read by
// the other.
TEST_F(RegistryTest, AnsiCallsConvertStringDataAndShareNames) {
  HKEY wide = Create(HKEY_CURRENT_USER, u"SOFTWARE\\Größe");
  HKEY narrow = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\GRÖSSE", 0, KEY_ALL_ACCESS, &narrow), ERROR_FILE_NOT_FOUND)
      << "ß has no single upper-case letter, so it does not match SS";
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\GRÖßE", 0, KEY_ALL_ACCESS, &narrow), ERROR_SUCCESS);
  open_.push_back(narrow);
  const char text[] = "Grüße";
  // sizeof counts the terminator: ü and ß take two bytes each, so the text is 8 bytes here and 6
  // code units, or 12 bytes, when read wide.
  ASSERT_EQ(RegSetValueExA(narrow, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  WCHAR stored[16];
  DWORD size = sizeof stored, type = 0;
  ASSERT_EQ(RegQueryValueExW(wide, u"Text", nullptr, &type, reinterpret_cast<BYTE*>(stored), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(stored, size / 2), std::u16string(u"Grüße\0", 6));

  const std::string multi = Utf16Bytes(std::u16string_view(u"ä\0b\0\0", 5));
  // Five code units make 10 bytes in wide form. As UTF-8 the same list is 6 bytes, because ä takes
  // two and the other four units one each.
  ASSERT_EQ(RegSetValueExW(wide, u"Multi", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()), 10),
            ERROR_SUCCESS);
  char bytes[16];
  size = 0;
  ASSERT_EQ(RegQueryValueExA(narrow, "Multi", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u) << "the size is that of the converted text";
  // One byte less than the converted text needs; the capacity is measured against the converted
  // length, not the stored one.
  size = 5;
  EXPECT_EQ(RegQueryValueExA(narrow, "Multi", nullptr, &type, reinterpret_cast<BYTE*>(bytes), &size), ERROR_MORE_DATA);
  size = sizeof bytes;
  ASSERT_EQ(RegQueryValueExA(narrow, "Multi", nullptr, &type, reinterpret_cast<BYTE*>(bytes), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(bytes, size), std::string("ä\0b\0\0", 6));

  // These bytes are not valid UTF-8, so a conversion by mistake would not return them unchanged.
  const BYTE binary[] = {0xC3, 0x00, 0xFF};
  ASSERT_EQ(RegSetValueExA(narrow, "Bin", 0, REG_BINARY, binary, 3), ERROR_SUCCESS);
  size = sizeof bytes;
  ASSERT_EQ(RegQueryValueExW(wide, u"Bin", nullptr, &type, reinterpret_cast<BYTE*>(bytes), &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(bytes, size), std::string("\xC3\x00\xFF", 3)) << "only string types are converted";

  char name[16];
  DWORD nameSize = 16;
  ASSERT_EQ(RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::string(name, nameSize), "SOFTWARE");
  DWORD maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKeyA(narrow, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName, &maxData,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  // The longest of Text, Multi and Bin, without its terminator.
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 8u) << "Grüße with its terminator is eight UTF-8 bytes";
}

TEST_F(RegistryTest, InfoCountsSubkeysAndValues) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Info");
  Create(key, u"Short");
  Create(key, u"MuchLonger");
  SetDword(key, u"v", 1);
  const BYTE blob[40] = {};
  ASSERT_EQ(RegSetValueExW(key, u"LongerName", 0, REG_BINARY, blob, sizeof blob), ERROR_SUCCESS);
  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxName = 0, maxData = 0;
  FILETIME written{};
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxName,
                             &maxData, nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 2u);
  // Lengths are in characters without the terminator: MuchLonger has ten, and so has the value
  // name LongerName. A caller has to add one for its buffer.
  EXPECT_EQ(maxSubKey, 10u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 10u);
  EXPECT_EQ(maxData, 40u);
  // FILETIME counts steps of 100 ns since 1601 in two 32-bit halves. The high half must be widened
  // before the shift, or its bits would be lost.
  const uint64_t ticks = (uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  EXPECT_GT(ticks, 130000000000000000ull) << "a FILETIME after 2012";
}

TEST_F(RegistryTest, UserStoreIsPrivateAndSharedBetweenThreads) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Shared");
  SetDword(key, u"v", 42);
  DWORD seen = 0;
  // Starts as a failure, so the check passes only if the thread really stored a result. The join
  // comes before the reads, so they do not race with the thread.
  LONG err = ERROR_INVALID_FUNCTION;
  std::thread([&] { err = GetDword(key, u"v", seen); }).join();
  EXPECT_EQ(err, ERROR_SUCCESS);
  EXPECT_EQ(seen, 42u);
  struct stat st;
  const std::string file = Home() + "/home/.config/ovindo/registry/HKEY_CURRENT_USER.db";
  ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
  // Masks off the file type and compares the permission bits alone: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A registry loaded from a file of its own (another account's) is that
// file's alone: what is written through it stays out of the process's own
// roots and is there when the file is loaded again.
TEST_F(RegistryTest, ALoadedFileIsARegistryOfItsOwn) {
  const std::string file = Home() + "/other/.config/ovindo/registry/HKEY_CURRENT_USER.db";
  // Widens byte by byte, which gives the right path only as long as it is ASCII.
  const std::u16string wide(file.begin(), file.end());
  HKEY loaded = nullptr;
  ASSERT_EQ(RegLoadAppKeyW(wide.c_str(), &loaded, KEY_ALL_ACCESS, 0, 0), ERROR_SUCCESS);
  open_.push_back(loaded);
  SetDword(Create(loaded, u"SOFTWARE\\Maker\\Product"), u"v", 7);
  DWORD seen = 0;
  HKEY own = nullptr;
  // The same path below the process's own root must stay missing although it was just written in
  // the loaded file.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Maker\\Product", 0, KEY_READ, &own), ERROR_FILE_NOT_FOUND);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  HKEY again = nullptr;
  // The first load is still open here, so the value has to be visible to a second load without
  // waiting for a close.
  ASSERT_EQ(RegLoadAppKeyW(wide.c_str(), &again, KEY_READ, 0, 0), ERROR_SUCCESS);
  open_.push_back(again);
  EXPECT_EQ(GetDword(Open(again, u"SOFTWARE\\Maker\\Product", KEY_READ), u"v", seen), ERROR_SUCCESS);
  EXPECT_EQ(seen, 7u);
  // Only a whole path names a file; the calls' reserved arguments stay 0.
  HKEY none = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegLoadAppKeyW(u"relative.db", &none, KEY_READ, 0, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(none, nullptr);
  // The path is valid this time, so the nonzero fourth argument is the only reason for the
  // refusal.
  EXPECT_EQ(RegLoadAppKeyW(wide.c_str(), &none, KEY_READ, 1, 0), ERROR_INVALID_PARAMETER);
}

// Batches nest and are tied to the thread that began them: that thread reads its own pending
// writes, while another thread sees them only after the outermost end has committed.
TEST_F(RegistryTest, WriteBatchCommitsAtItsEndOrNotAtAll) {
  HKEY key = Create(HKEY_CURRENT_USER, u"Batch");
  // Reads through the same handle on a new thread, which stands outside the batch. Any error
  // counts as not seen.
  auto seenElsewhere = [&](const char16_t* name) {
    DWORD value;
    LONG err = ERROR_INVALID_FUNCTION;
    std::thread([&] { err = GetDword(key, name, value); }).join();
    return err == ERROR_SUCCESS;
  };
  ASSERT_EQ(RegBeginWriteBatch(key), ERROR_SUCCESS);
  // A second begin on the same key nests, so two ends are needed before anything is committed.
  ASSERT_EQ(RegBeginWriteBatch(key), ERROR_SUCCESS);
  for (int i = 0; i < 50; ++i) {
    std::string name = "v" + std::to_string(i);
    SetDword(key, std::u16string(name.begin(), name.end()).c_str(), i);
  }
  DWORD value = 0;
  EXPECT_EQ(GetDword(key, u"v1", value), ERROR_SUCCESS) << "the batch reads its own writes";
  EXPECT_EQ(RegEndWriteBatch(key, TRUE), ERROR_SUCCESS);
  EXPECT_FALSE(seenElsewhere(u"v0")) << "only the outermost end commits";
  EXPECT_EQ(RegEndWriteBatch(key, TRUE), ERROR_SUCCESS);
  EXPECT_TRUE(seenElsewhere(u"v0"));
  EXPECT_EQ(ValueNames(key).size(), 50u);

  ASSERT_EQ(RegBeginWriteBatch(key), ERROR_SUCCESS);
  SetDword(key, u"dropped", 1);
  EXPECT_EQ(RegDeleteValueW(key, u"absent"), ERROR_FILE_NOT_FOUND) << "a failed call does not spoil the batch";
  // FALSE discards what was written since the begin, so the value is missing even for the thread
  // that wrote it.
  EXPECT_EQ(RegEndWriteBatch(key, FALSE), ERROR_SUCCESS);
  EXPECT_EQ(GetDword(key, u"dropped", value), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegEndWriteBatch(key, TRUE), ERROR_INVALID_FUNCTION) << "no batch is open";
}

// The file is filled with bytes that are no store before the test's first registry call. Both
// creating and opening must fail, and neither may replace or repair the file.
TEST_F(RegistryTest, DamagedStoreIsReportedAndLeftAsItIs) {
  const std::string folder = Home() + "/home/.config/ovindo/registry";
  std::filesystem::create_directories(folder);
  const std::string garbage(8192, 'x');
  {
    // The inner scope closes the stream, so that all bytes are on file before the registry reads
    // them.
    std::ofstream file(folder + "/HKEY_CURRENT_USER.db", std::ios::binary);
    file << garbage;
  }
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_REGISTRY_CORRUPT);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, KEY_READ, &key), ERROR_REGISTRY_CORRUPT);
  std::ifstream file(folder + "/HKEY_CURRENT_USER.db", std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, garbage);
}

}  // namespace
