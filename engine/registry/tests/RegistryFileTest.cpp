/*
 * Checks that registry data turned into text and read back is the same, and that bad text is
 * refused as a whole. The tests build a CRegistryFile with AddKey and SetValue, pass its text to a
 * second object and compare keys, types and raw bytes. Others feed handwritten text to
 * LoadFromText, to fix what the reader accepts and which line its error names. The last test goes
 * through a file on disk, with a callback that records progress and can stop the load.
 */
#include "engine/registry/RegistryFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/CharSet.h"
#include "testing/TempFolder.h"

namespace {

// Writes each UTF-16 unit low byte first, so u"A" gives the bytes 41 00. No terminator is added: a
// caller that wants one appends u'\0' itself, which lets the cases also hold text without one.
std::string Utf16Bytes(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// One value to store. Data holds the raw bytes as the registry would, not text, so malformed sizes
// can be expressed too.
struct CValueCase {
  const char* Label;
  std::u16string Name;
  DWORD Type;
  std::string Data;
};

// The order matters: the round trip test compares value i of the loaded key with case i. The names
// must also differ by more than case, since the reader refuses a name that comes twice.
std::vector<CValueCase> ValueCases() {
  using namespace std::string_literals;
  // The s suffix keeps NUL characters inside a literal. Without it "\x2a\x00\x00\x80" would end
  // after its first byte. Several cases do not fit their type on purpose, such as a REG_DWORD of
  // three bytes, and must still keep both type and bytes.
  return {
      {"text", u"Text", REG_SZ, Utf16Bytes(u"hello \"world\" \\ tab\t line\r\n end"s + u'\0')},
      {"empty text", u"Empty", REG_SZ, Utf16Bytes(std::u16string(1, u'\0'))},
      {"expandable", u"Path", REG_EXPAND_SZ, Utf16Bytes(u"%HOME%/x"s + u'\0')},
      {"multi", u"Multi", REG_MULTI_SZ, Utf16Bytes(u"one\0two\0\0"s)},
      {"multi empty list", u"MultiEmpty", REG_MULTI_SZ, Utf16Bytes(std::u16string(1, u'\0'))},
      {"multi with empty string", u"MultiHole", REG_MULTI_SZ, Utf16Bytes(u"a\0\0b\0\0"s)},
      {"dword", u"Count", REG_DWORD, "\x2a\x00\x00\x80"s},
      {"qword", u"Big", REG_QWORD, "\x01\x02\x03\x04\x05\x06\x07\xf8"s},
      {"binary", u"Blob", REG_BINARY, "\x00\xff\x10\n\r,"s},
      {"empty binary", u"NoBytes", REG_BINARY, ""},
      {"default value", u"", REG_SZ, Utf16Bytes(u"default"s + u'\0')},
      {"none type", u"Nothing", REG_NONE, "\x01"s},
      {"odd type", u"Resource", REG_RESOURCE_LIST, "\x05\x06"s},
      {"text without terminator", u"Cut", REG_SZ, Utf16Bytes(u"abc")},
      {"text with odd size", u"Odd", REG_SZ, "abc"s},
      {"text with inner NUL", u"Inner", REG_EXPAND_SZ, Utf16Bytes(u"a\0b\0"s)},
      {"dword of three bytes", u"Short", REG_DWORD, "\x01\x02\x03"s},
      {"qword of four bytes", u"ShortQ", REG_QWORD, "\x01\x02\x03\x04"s},
      {"non-BMP and lone surrogates", u"Name \U0001F600 \xD800 x", REG_SZ,
       Utf16Bytes(u"\U0001F600 \xDC00 \xD801"s + u'\0')},
      {"name with quotes and line breaks", u"a\"b\\c\nd]e%f", REG_DWORD, "\x01\x00\x00\x00"s},
      {"control characters", u"\x01\x7f", REG_SZ, Utf16Bytes(u"\x01\x1f\x7f"s + u'\0')},
  };
}

}  // namespace

TEST(RegistryFileTest, EveryValueComesBackByteForByte) {
  CRegistryFile file;
  // The name holds characters that are hard to write in a key line: ']' ends the key there, '%'
  // begins an escape, and \x01 and the lone surrogate \xD800 have no plain text form.
  CRegistryFile::CKey* key = file.AddKey(u"HKCU\\Software\\Odd]Name%\x01\xD800", TRUE);
  ASSERT_NE(nullptr, key);
  EXPECT_EQ(KString(u"HKEY_CURRENT_USER\\Software\\Odd]Name%\x01\xD800"), key->GetPath());
  const auto cases = ValueCases();
  for (const CValueCase& c : cases) file.SetValue(key, c.Name.c_str(), c.Type, c.Data.data(), c.Data.size());
  file.AddKey(u"HKEY_LOCAL_MACHINE\\Empty", FALSE);

  const std::string text = file.ToText();
  CRegistryFile loaded;
  ASSERT_TRUE(loaded.LoadFromText(text)) << static_cast<const char*>(CImmutableANSIString(loaded.GetLastErrorText(), CP_UTF8));
  // Saving the loaded data must give the same text again, so nothing is reordered or reworded on
  // the way.
  EXPECT_EQ(text, loaded.ToText());
  // The lookup uses other upper and lower case than the stored name, so it also shows that FindKey
  // ignores case.
  CRegistryFile::CKey* back = loaded.FindKey(u"HKEY_CURRENT_USER\\software\\ODD]NAME%\x01\xD800");
  ASSERT_NE(nullptr, back);
  EXPECT_TRUE(back->IsWhole());
  ASSERT_EQ(static_cast<int>(cases.size()), back->GetValueCount());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Label);
    const CRegistryFile::CValue* value = back->GetValue(static_cast<int>(i));
    EXPECT_EQ(KString(cases[i].Name.c_str()), value->GetName());
    EXPECT_EQ(cases[i].Type, value->GetType());
    EXPECT_EQ(cases[i].Data, value->GetData());
  }
  // A key without values has to survive as well. Added with FALSE, it comes back listed but not
  // whole, the opposite of the first key's mark.
  const CRegistryFile::CKey* empty = loaded.FindKey(u"HKLM\\Empty");
  ASSERT_NE(nullptr, empty);
  EXPECT_TRUE(empty->IsListed());
  EXPECT_FALSE(empty->IsWhole());
  // Keys: HKEY_CURRENT_USER, Software, the odd one, HKEY_LOCAL_MACHINE, Empty.
  EXPECT_EQ(5u, loaded.GetKeyCount());
  EXPECT_EQ(cases.size(), loaded.GetValueCount());
}

TEST(RegistryFileTest, TheTextIsReadable) {
  CRegistryFile file;
  CRegistryFile::CKey* key = file.AddKey(u"HKEY_CURRENT_USER\\Software\\Maker", TRUE);
  const std::string text = Utf16Bytes(std::u16string(u"grün") + u'\0');
  file.SetValue(key, u"Name", REG_SZ, text.data(), text.size());
  const DWORD number = 42;
  file.SetValue(key, u"", REG_DWORD, &number, sizeof number);
  // The text is compared literally, so a change of the format fails here even if reading and
  // writing still agree. 42 is written as eight hex digits, 0000002a, the terminator of the string
  // is not shown, and the unnamed value appears as @.
  EXPECT_EQ("OVINDO REGISTRY 1\n"
            "[HKEY_CURRENT_USER\\Software\\Maker] whole\n"
            "\"Name\"=sz:\"gr\xc3\xbcn\"\n"
            "@=dword:0000002a\n",
            file.ToText());
  // The argument of GetDisplayText stands in for the name of the unnamed value only; a value with
  // a name ignores it.
  EXPECT_EQ(KString(u"Name = \"grün\""), key->GetValue(0)->GetDisplayText(u"@"));
  EXPECT_EQ(KString(u"@ = 42"), key->GetValue(1)->GetDisplayText(u"@"));
  EXPECT_EQ(KString(u" = 42"), key->GetValue(1)->GetDisplayText(u""));
  // 5000000000 is above 4294967295, the largest 32-bit number, so a display that read only four
  // bytes would show something else.
  const unsigned long long big = 5000000000ull;
  file.SetValue(key, u"Size", REG_QWORD, &big, sizeof big);
  EXPECT_EQ(KString(u"Size = 5000000000"), key->GetValue(2)->GetDisplayText(u"@"));
}

TEST(RegistryFileTest, DamagedFilesAreRefusedWhole) {
  struct {
    const char* Label;
    const char* Text;
    int Line;  // 0: no line named
  } cases[] = {
      {"no header", "[HKEY_CURRENT_USER\\A]\n", 0},
      {"empty file", "", 0},
      {"value before key", "OVINDO REGISTRY 1\n\"a\"=dword:00000001\n", 2},
      {"unknown root", "OVINDO REGISTRY 1\n[HKEY_NOWHERE\\A]\n", 2},
      {"empty key name", "OVINDO REGISTRY 1\n[HKEY_CURRENT_USER\\\\A]\n", 2},
      {"unclosed key", "OVINDO REGISTRY 1\n[HKEY_CURRENT_USER\\A\n", 2},
      {"text after key", "OVINDO REGISTRY 1\n[HKEY_CURRENT_USER\\A] partly\n", 2},
      {"bad escape in key", "OVINDO REGISTRY 1\n[HKEY_CURRENT_USER\\%zz]\n", 2},
      {"unclosed quote", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a=sz:\"x\"\n", 3},
      {"missing equals", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\" sz:\"x\"\n", 3},
      {"unknown type", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=word:1\n", 3},
      {"short dword", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=dword:123\n", 3},
      {"long dword", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=dword:000000001\n", 3},
      {"bad hex byte", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=bin:0g\n", 3},
      {"trailing comma", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=bin:01,\n", 3},
      {"hex type too big", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=hex(4294967296):01\n", 3},
      {"text after string", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=sz:\"x\" y\n", 3},
      {"bad string escape", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=sz:\"\\q\"\n", 3},
      {"invalid UTF-8", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=sz:\"\xff\"\n", 3},
      {"overlong UTF-8", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=sz:\"\xc0\xaf\"\n", 3},
      {"value twice", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=dword:00000001\n\"A\"=dword:00000002\n", 4},
      {"raw control character", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=sz:\"\x01\"\n", 3},
      {"damage at the end", "OVINDO REGISTRY 1\n[HKCU\\A]\n\"a\"=dword:00000001\n[HKCU\\B]\n\"b\"=", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    CRegistryFile file;
    EXPECT_FALSE(file.LoadFromText(c.Text));
    // Nothing read before the damage may stay. In "damage at the end" the key A and its value are
    // good, yet the object must be empty afterwards.
    EXPECT_EQ(0u, file.GetKeyCount());
    EXPECT_EQ(0u, file.GetValueCount());
    EXPECT_EQ(0, file.GetRootKey()->GetChildCount());
    EXPECT_FALSE(file.GetLastErrorText().IsEmpty());
    if (c.Line) {
      KString line;
      line.Format(_T("line %d:"), c.Line);
      EXPECT_GE(file.GetLastErrorText().Find(line), 0);
    }
  }
}

TEST(RegistryFileTest, ReadsWhatOthersMayWriteAroundTheValues) {
  // A BOM, Windows line ends, comments, blank lines, a repeated key line and
  // an abbreviated root.
  CRegistryFile file;
  // The two key lines name the same key, once with the short root and once in other case, so x and
  // y must end up together. Type 11 is REG_QWORD, given here with only two bytes, which the hex
  // form allows.
  ASSERT_TRUE(file.LoadFromText("\xEF\xBB\xBFOVINDO REGISTRY 1\r\n; saved by hand\r\n\r\n[HKCU\\A]\r\n"
                                "\"x\"=multi:\"1\",\"2\"\r\n[HKEY_CURRENT_USER\\a]\r\n\"y\"=hex(11):01,02\r\n"));
  CRegistryFile::CKey* top = file.GetRootKey()->GetFirstChild();
  ASSERT_NE(nullptr, top);
  EXPECT_EQ(KString(u"HKEY_CURRENT_USER"), top->GetTitle());
  EXPECT_EQ(HKEY_CURRENT_USER, top->DecodeRoot());
  // GetNextChild goes on from the GetFirstChild call above. Null means that both spellings of the
  // root led to one key.
  EXPECT_EQ(nullptr, file.GetRootKey()->GetNextChild());
  CRegistryFile::CKey* a = top->GetFirstChild();
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(2, a->GetValueCount());
  CRegistryFile::CValue* x = a->GetFirstValue();
  ASSERT_NE(nullptr, x);
  // \000 takes three octal digits, so the literal is '1', NUL, '2', NUL, NUL. The length 5 is
  // passed because the constructor would otherwise stop at the first NUL.
  EXPECT_EQ(Utf16Bytes(std::u16string(u"1\0002\0\0", 5)), x->GetData());
  CRegistryFile::CValue* y = a->GetNextValue();
  ASSERT_NE(nullptr, y);
  EXPECT_EQ(static_cast<DWORD>(REG_QWORD), y->GetType());
  EXPECT_EQ(std::string("\x01\x02"), y->GetData());
  EXPECT_EQ(nullptr, a->GetNextValue());
}

TEST(RegistryFileTest, RootNamesDecode) {
  // Short and full names decode in either case, but only when they match completely:
  // HKEY_CURRENT_USERS, with one letter too many, gives null.
  struct {
    const TCHAR* Name;
    HKEY Root;
  } cases[] = {
      {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER}, {u"hkcu", HKEY_CURRENT_USER},
      {u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {u"HKLM", HKEY_LOCAL_MACHINE},
      {u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}, {u"HKCR", HKEY_CLASSES_ROOT},
      {u"HKEY_USERS", HKEY_USERS}, {u"HKU", HKEY_USERS},
      {u"HKEY_CURRENT_USERS", nullptr}, {u"", nullptr}, {u"Software", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<const char*>(CImmutableANSIString(c.Name, CP_UTF8)));
    EXPECT_EQ(c.Root, CRegistryFile::CKey::DecodeRoot(c.Name));
  }
  EXPECT_EQ(nullptr, CRegistryFile::CKey::DecodeRoot(nullptr));
}

namespace {

// Records what the callback was told, as pairs of total and done, and says at which call it asks
// the load to stop.
struct CProgressLog {
  std::vector<std::pair<uint64_t, uint64_t>> Calls;
  size_t StopAfter = 0;  // 0: never
};

// Nonzero lets the load go on, 0 stops it. With StopAfter 2 the first call returns 1 (1 < 2) and
// the second returns 0.
int Progress(void* context, int, int, uint64_t total, uint64_t done) {
  auto* log = static_cast<CProgressLog*>(context);
  log->Calls.emplace_back(total, done);
  return log->StopAfter == 0 || log->Calls.size() < log->StopAfter;
}

}  // namespace

TEST(RegistryFileTest, LoadReportsProgressAndCanBeStopped) {
  CRegistryFile big;
  CRegistryFile::CKey* key = big.AddKey(u"HKCU\\Many", TRUE);
  // Enough values that the load reports its progress more than once, which the checks below and
  // the stop at the second call rely on.
  for (DWORD i = 0; i < 2000; ++i) {
    KString name;
    name.Format(_T("v%u"), i);
    big.SetValue(key, name, REG_DWORD, &i, sizeof i);
  }
  ov::test::TempFolder folder;
  ASSERT_TRUE(big.Save(folder.Path("many.ovreg")));

  CProgressLog log;
  CRegistryFile file;
  ASSERT_TRUE(file.Load(folder.Path("many.ovreg"), Progress, &log));
  EXPECT_EQ(2000u, file.GetValueCount());
  ASSERT_GE(log.Calls.size(), 2u);
  // The total in each call must be the file's size in bytes. The done counts may repeat but never
  // go back, and the last one reaches the total.
  const uint64_t size = folder.Read("many.ovreg").size();
  for (size_t i = 0; i < log.Calls.size(); ++i) {
    EXPECT_EQ(size, log.Calls[i].first);
    if (i) {
      EXPECT_GE(log.Calls[i].second, log.Calls[i - 1].second);
    }
  }
  EXPECT_EQ(size, log.Calls.back().second);

  CProgressLog stopper;
  stopper.StopAfter = 2;
  // The object still holds the 2000 values of the first load. A stopped load must leave it empty,
  // with neither the old values nor a part of the new ones.
  EXPECT_FALSE(file.Load(folder.Path("many.ovreg"), Progress, &stopper));
  EXPECT_EQ(0u, file.GetValueCount());
  EXPECT_FALSE(file.Load(folder.Path("missing.ovreg")));
  EXPECT_FALSE(file.GetLastErrorText().IsEmpty());
}
