/*
 * Checks CRegistryKey: opening and creating paths, reading and converting values, enumeration,
 * deleting trees, importing text lines and batching writes. The tests write through the wrapper
 * and read back through it or, where root, type or exact bytes matter, by plain Win32 calls, so an
 * error made alike in both directions still shows. Object lifetime matters in several tests: a
 * temporary or an inner block ends a wrapper at a chosen point, and a wrapper that ends with a
 * batch open commits it.
 */
#include "gui/RegistryKey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/TestHome.h"

namespace {

class RegistryKeyTest : public ov::test::TestHome {
 protected:
  // The value's type and bytes, read past the wrapper.
  static bool Raw(HKEY key, const TCHAR* name, DWORD& type, std::string& bytes) {
    // Values over 4096 bytes make the query fail and Raw return false.
    BYTE buffer[4096];
    DWORD size = sizeof buffer;
    if (RegQueryValueExW(key, name, nullptr, &type, buffer, &size) != ERROR_SUCCESS) return false;
    // The length is passed along, so zero bytes inside the value and the text terminator are kept.
    bytes.assign(reinterpret_cast<char*>(buffer), size);
    return true;
  }
};

TEST_F(RegistryKeyTest, OpenBuildsTheSoftwarePath) {
  CRegistryKey key(_T("Vorlish"), _T("OVShell"));
  ASSERT_NE(key.GetHandle(), nullptr);
  EXPECT_TRUE(key.GetPath() == _T("SOFTWARE\\Vorlish\\OVShell"));
  // A null and an empty second name both stop at the first level, with no trailing backslash in
  // the path.
  EXPECT_TRUE(key.Open(_T("Vorlish"), nullptr, TRUE, KEY_READ));
  EXPECT_TRUE(key.GetPath() == _T("SOFTWARE\\Vorlish"));
  EXPECT_TRUE(key.Open(_T("Vorlish"), _T(""), FALSE, KEY_READ));
  EXPECT_TRUE(key.GetPath() == _T("SOFTWARE\\Vorlish"));
  // With FALSE a missing key is not created. The failed open also drops the key that was open
  // before, so handle and path are both empty afterwards.
  EXPECT_FALSE(key.Open(_T("Vorlish"), _T("Missing"), FALSE, KEY_READ));
  EXPECT_EQ(key.GetHandle(), nullptr);
  EXPECT_TRUE(key.GetPath().IsEmpty());
}

TEST_F(RegistryKeyTest, RootsAreChosenByTheirExactNames) {
  struct Row {
    const TCHAR* name;
    BOOL accepted;
  } rows[] = {
      {_T("HKEY_CLASSES_ROOT"), TRUE}, {_T("HKEY_CURRENT_USER"), TRUE}, {_T("HKEY_LOCAL_MACHINE"), TRUE},
      {_T("HKEY_USERS"), TRUE},        {_T("hkey_local_machine"), FALSE}, {_T("HKLM"), FALSE},
  };
  for (const Row& row : rows) {
    CRegistryKey key;
    // Each row starts from a known root. A refused name must leave it in force, so OpenPath still
    // succeeds for those rows.
    key.SetRootByName(_T("HKEY_USERS"));
    EXPECT_EQ(key.SetRootByName(row.name), row.accepted);
    // Where the key lands shows which root is set.
    ASSERT_TRUE(key.OpenPath(_T("Probe"), TRUE, KEY_ALL_ACCESS));
    EXPECT_TRUE(key.SetIntValue(_T("v"), 1));
  }
  HKEY probe = nullptr;
  for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS}) {
    EXPECT_EQ(RegOpenKeyExW(root, u"Probe", 0, KEY_READ, &probe), ERROR_SUCCESS);
    RegCloseKey(probe);
  }
}

TEST_F(RegistryKeyTest, ReadsGiveTheirMissingResultsOnAClosedWrapper) {
  CRegistryKey key;
  // A closed wrapper answers with fallback results and does not throw: -1 for a number, an empty
  // string for text, FALSE for the rest.
  EXPECT_EQ(key.GetIntValue(_T("v")), -1);
  EXPECT_TRUE(key.GetStringValue(_T("v")).IsEmpty());
  KString name;
  EXPECT_FALSE(key.EnumKey(0, name));
  EXPECT_FALSE(key.SetIntValue(_T("v"), 1));
  EXPECT_FALSE(key.DeleteValue(_T("v")));
}

TEST_F(RegistryKeyTest, ValuesRoundTripWithoutOverflowingAnyBuffer) {
  CRegistryKey key(_T("Vorlish"), _T("OVShell"));
  ASSERT_TRUE(key.SetStringValue(_T("Number"), _T("12")));
  ASSERT_TRUE(key.SetIntValue(_T("Dword"), 4000000000u));
  // Reads convert between types: the text 12 comes back as a number, and a DWORD as decimal text.
  // 4000000000 is above the largest int, so a signed conversion would print -294967296.
  EXPECT_EQ(key.GetIntValue(_T("Number")), 12);
  EXPECT_TRUE(key.GetStringValue(_T("Dword")) == _T("4000000000"));
  KString fits(TCHAR('a'), 499), tooLong(TCHAR('b'), 500);  // with the terminator, 500 of the 501
  ASSERT_TRUE(key.SetStringValue(_T("Fits"), fits));
  ASSERT_TRUE(key.SetStringValue(_T("TooLong"), tooLong));
  EXPECT_TRUE(key.GetStringValue(_T("Fits")) == fits);
  // Text that does not fit is given up as a whole and not cut short.
  EXPECT_TRUE(key.GetStringValue(_T("TooLong")).IsEmpty());
  TCHAR small[8];
  std::fill(small, small + 8, TCHAR('x'));
  // The array has 8 characters but the call is told of 6, so elements 6 and 7 show any write past
  // the limit. The size is in bytes, hence the sizeof.
  EXPECT_FALSE(key.GetValue(_T("Fits"), small, 6 * sizeof(TCHAR)));
  EXPECT_EQ(small[6], TCHAR('x')) << "nothing past the size given";
  // 4000000000 needs 11 characters with its terminator, and 6 are offered.
  EXPECT_FALSE(key.GetValue(_T("Dword"), small, 6 * sizeof(TCHAR))) << "its decimal text does not fit";
  EXPECT_EQ(small[6], TCHAR('x'));
}

TEST_F(RegistryKeyTest, PathsOfAnyLengthAreKept) {
  KString path(_T("SOFTWARE"));
  // Twelve parts of 121 characters after the first 8 make 1460, while each single name stays below
  // the registry's limit of 255.
  for (int i = 0; i < 12; ++i) path += KString(_T("\\")) + KString(TCHAR('a' + i), 120);
  ASSERT_GT(path.GetLength(), 1024);
  CRegistryKey key;
  ASSERT_TRUE(key.OpenPath(path, TRUE, KEY_ALL_ACCESS));
  EXPECT_TRUE(key.GetPath() == path);
  // The subkey does not exist, so it is made and deleted. The wrapper must then be back on the
  // long path, unshortened.
  EXPECT_TRUE(key.DeleteKeyTree(_T("sub")));
  EXPECT_TRUE(key.GetPath() == path);
}

TEST_F(RegistryKeyTest, EnumerationWalksKeysAndValues) {
  CRegistryKey key(_T("Vorlish"), _T("OVShell"));
  key.SetIntValue(_T("LangStr1"), 1);
  key.SetStringValue(_T("Other"), _T("text"));
  CRegistryKey sub;
  sub.OpenPath(_T("SOFTWARE\\Vorlish\\OVShell\\ToolBars"), TRUE, KEY_ALL_ACCESS);
  KString name;
  ASSERT_TRUE(key.EnumKey(0, name));
  EXPECT_TRUE(name == _T("ToolBars"));
  EXPECT_FALSE(key.EnumKey(1, name));
  std::vector<KString> names;
  DWORD type = 0;
  BYTE data[64];
  for (DWORD i = 0;; ++i) {
    // The size goes in as the room available and comes out as the bytes used, so it has to be set
    // again on each pass.
    DWORD size = sizeof data;
    if (!key.EnumValue(i, name, &type, data, &size)) break;
    names.push_back(name);
  }
  ASSERT_EQ(names.size(), 2u);
  EXPECT_TRUE(names[0] == _T("LangStr1"));
  EXPECT_TRUE(names[1] == _T("Other"));
  // The type and data still belong to the last value found: the call that ended the loop must not
  // touch them.
  EXPECT_EQ(type, REG_SZ);
  EXPECT_TRUE(KString(reinterpret_cast<TCHAR*>(data)) == _T("text"));
}

TEST_F(RegistryKeyTest, DeleteKeyTreeRemovesEverythingAndStaysOnTheParent) {
  CRegistryKey key(_T("Vorlish"), nullptr);
  // Three children and, below, three values: deleting an entry moves the later ones down, so a
  // loop that also advanced its index would leave one behind.
  for (const TCHAR* sub : {_T("OVShell\\One"), _T("OVShell\\Two"), _T("OVShell\\Three")}) {
    CRegistryKey child;
    ASSERT_TRUE(child.OpenPath(KString(_T("SOFTWARE\\Vorlish\\")) + sub, TRUE, KEY_ALL_ACCESS));
    child.SetIntValue(_T("a"), 1);
    child.SetStringValue(_T("b"), _T("x"));
  }
  CRegistryKey program(_T("Vorlish"), _T("OVShell"));
  for (const TCHAR* value : {_T("v1"), _T("v2"), _T("v3")}) program.SetIntValue(value, 1);
  EXPECT_TRUE(key.DeleteKeyTree(_T("OVShell")));
  EXPECT_TRUE(key.GetPath() == _T("SOFTWARE\\Vorlish"));
  KString name;
  EXPECT_FALSE(key.EnumKey(0, name));
  EXPECT_EQ(program.GetIntValue(_T("v1")), -1) << "the old handle finds its key gone";
  EXPECT_TRUE(key.DeleteKeyTree(_T("NeverThere"))) << "made, then deleted";
  EXPECT_FALSE(key.EnumKey(0, name));

  CRegistryKey nothingOpen;
  // The temporary closes its handle at the end of this statement, after creating the key that is
  // deleted next.
  ASSERT_TRUE(CRegistryKey(_T("Vorlish"), _T("Again")).GetHandle() != nullptr);
  EXPECT_TRUE(nothingOpen.DeleteKeyTree(_T("SOFTWARE\\Vorlish"))) << "below the root";
  EXPECT_TRUE(nothingOpen.GetPath().IsEmpty());
  HKEY gone = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\Vorlish", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
  // An empty name is refused and does not stand for the root itself.
  EXPECT_FALSE(nothingOpen.DeleteKeyTree(_T("")));
}

TEST_F(RegistryKeyTest, ImportValueLineWritesEachForm) {
  CRegistryKey key(_T("Vorlish"), _T("OVShell"));
  // Numbers after `dword:` are decimal and may have leading spaces and a sign: 17 is stored as 11
  // 00 00 00 and -3 as FD FF FF FF. After `bin:` three decimal digits make a byte, so 001255 gives
  // 01 FF, and 256 wraps to 00. The name ends at the first equals sign, so a=b survives as text.
  // The prefixes are case-sensitive, so DWORD:5 is stored as text too.
  struct Row {
    const TCHAR* line;
    const TCHAR* name;
    DWORD type;
    // The literals hold zero bytes, so each string is given its length. Text has two bytes per
    // character plus a two-byte terminator: a=b takes 8. The literal for Upper is split because \0
    // followed by 5 would be read as one octal escape.
    std::string bytes;
  } rows[] = {
      {_T("Count=dword:17"), _T("Count"), REG_DWORD, std::string("\x11\0\0\0", 4)},
      {_T("Neg=dword:  -3"), _T("Neg"), REG_DWORD, std::string("\xFD\xFF\xFF\xFF", 4)},
      {_T("Bin=bin:001255"), _T("Bin"), REG_BINARY, std::string("\x01\xFF", 2)},
      {_T("Wrap=bin:256"), _T("Wrap"), REG_BINARY, std::string("\x00", 1)},
      {_T("Empty=bin:"), _T("Empty"), REG_BINARY, std::string()},
      {_T("Text=a=b"), _T("Text"), REG_SZ, std::string("a\0=\0b\0\0\0", 8)},
      {_T("Upper=DWORD:5"), _T("Upper"), REG_SZ, std::string("D\0W\0O\0R\0D\0:\0" "5\0\0\0", 16)},
      {_T("=default"), _T(""), REG_SZ, std::string("d\0e\0f\0a\0u\0l\0t\0\0\0", 16)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(KString(row.line).GetLength());
    EXPECT_TRUE(key.ImportValueLine(row.line));
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(Raw(key.GetHandle(), row.name, type, bytes));
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(bytes, row.bytes);
  }
}

TEST_F(RegistryKeyTest, ImportValueLineRefusesBadLinesWithoutWriting) {
  CRegistryKey key(_T("Vorlish"), _T("OVShell"));
  // The binary rows fail on a digit left over after whole groups of three, on a letter and on a
  // space inside a group.
  struct Row {
    const TCHAR* line;
    const TCHAR* error;
  } rows[] = {
      {_T("no equals sign"), _T("Can't locate name of variable. Can't find \":\"")},
      {_T("Bin=bin:0012"), _T("Error while save data to register")},
      {_T("Bin=bin:00a255"), _T("Error while save data to register")},
      {_T("Bin=bin:001 25"), _T("Error while save data to register")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(KString(row.line).GetLength());
    try {
      // A bad line throws a text pointer and does not return FALSE, so reaching the next line is
      // itself a failure.
      key.ImportValueLine(row.line);
      ADD_FAILURE() << "no throw";
    } catch (const TCHAR* text) {
      EXPECT_TRUE(KString(text) == row.error);
    }
  }
  KString name;
  DWORD size = 0;
  // Index 0 finds nothing, so not even the valid first byte of 001 was stored: a line is converted
  // in full before anything is written.
  EXPECT_FALSE(key.EnumValue(0, name, nullptr, nullptr, &size)) << "nothing was written";
  CRegistryKey closed;
  // The line itself is good here. The throw comes from having no key open.
  EXPECT_THROW(closed.ImportValueLine(_T("a=b")), const TCHAR*);
}

TEST_F(RegistryKeyTest, BatchedWritesAppearTogether) {
  auto seenElsewhere = [](const TCHAR* name) {
    // -2 differs from the -1 of a missing value, so a read that never took place would show.
    int value = -2;
    // A wrapper of its own on another thread sees what has been committed, not what the writer
    // still holds back. The join makes the result ready before the return.
    std::thread([&] { value = CRegistryKey(_T("Vorlish"), _T("OVShell")).GetIntValue(name); }).join();
    return value;
  };
  {
    CRegistryKey key(_T("Vorlish"), _T("OVShell"));
    ASSERT_TRUE(key.BeginBatch());
    // The letter repeats once per round of 26: 0 is SettingA, 25 is SettingZ and 27 is SettingBB.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(key.SetIntValue((KString(_T("Setting")) + KString(TCHAR('A' + i % 26), 1 + i / 26)), i));
    // The writer reads its own pending values before the batch ends.
    EXPECT_EQ(key.GetIntValue(_T("SettingA")), 0);
    ASSERT_TRUE(key.EndBatch());
    EXPECT_EQ(seenElsewhere(_T("SettingBB")), 27);

    ASSERT_TRUE(key.BeginBatch());
    key.SetIntValue(_T("Dropped"), 1);
    // FALSE discards the batch, and the value then reads as missing.
    EXPECT_TRUE(key.EndBatch(FALSE));
    EXPECT_EQ(key.GetIntValue(_T("Dropped")), -1);

    // This batch is left open on purpose, so only the end of the block can commit it.
    ASSERT_TRUE(key.BeginBatch());
    key.SetIntValue(_T("AtTheEnd"), 5);
  }
  EXPECT_EQ(seenElsewhere(_T("AtTheEnd")), 5) << "the destructor commits";
}

}  // namespace
