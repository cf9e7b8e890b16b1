#include "util/DynamicMemoryBlock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "util/KStringArray.h"
#include "testing/TempFolder.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const CDynamicMemoryBlock& block) {
  return std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize());
}

// A UTF-8 text as a string of the build.
KString Text(const std::string& utf8) {
#ifdef UNICODE
  return KString::GetStringFromANSI(utf8.c_str());
#else
  return KString(utf8.c_str());
#endif
}

KStringArray Array(std::initializer_list<const char*> texts) {
  KStringArray array;
  for (const char* text : texts) array.Add(Text(text));
  return array;
}

std::vector<std::string> Utf8Lines(const KStringArray& lines) {
  std::vector<std::string> result;
  for (int i = 0; i < lines.GetSize(); ++i) {
    CImmutableANSIString ansi(static_cast<const TCHAR*>(lines[i]));
    result.emplace_back(ansi);
  }
  return result;
}

class MemoryBlockFiles : public ::testing::Test {
 protected:
  std::string Native(const std::string& name) const { return folder_.Native(name); }
  KString Path(const std::string& name) const { return folder_.Path(name); }
  void Write(const std::string& name, const std::string& bytes) const { folder_.Write(name, bytes); }
  std::string Read(const std::string& name) const { return folder_.Read(name); }
  // The template filled into a fresh block.
  std::string Fill(const std::string& text, const KStringArray& names, const KStringArray& values, int flags = 0) {
    Write("template.htm", text);
    CDynamicMemoryBlock block(0, 0);
    EXPECT_EQ(1, block.AppendFileWithVariables(Path("template.htm"), names, values, flags));
    return Bytes(block);
  }

  ov::test::TempFolder folder_;
};

}  // namespace

TEST(DynamicMemoryBlock, AllocationIsTheNextMultipleAboveTheSize) {
  struct Row {
    unsigned step, size, allocated;
  } rows[] = {
      {0, 1, 1024}, {0, 1024, 2048}, {0, 0, 1024}, {1024, 1023, 1024}, {100, 1, 100}, {100, 250, 300}, {100, 300, 400},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "step " << row.step << " size " << row.size);
    CDynamicMemoryBlock block(0, row.step);
    std::vector<unsigned char> bytes(row.size, 'x');
    ASSERT_EQ(1, block.Append(bytes.data(), row.size));
    if (row.size) {
      EXPECT_EQ(row.allocated, block.GetAllocatedSize());
    }
    EXPECT_EQ(row.size, block.GetSize());
    CDynamicMemoryBlock made(row.size, row.step);
    EXPECT_EQ(row.size ? row.allocated : 0u, made.GetAllocatedSize()) << "no allocation for a first size of 0";
    EXPECT_EQ(0u, made.GetSize());
  }
}

TEST(DynamicMemoryBlock, ReallocKeepsWhatFitsAllocDropsEverything) {
  CDynamicMemoryBlock block(0, 16);
  block.AppendANSIString("0123456789");
  ASSERT_EQ(1, block.Realloc(100));
  EXPECT_EQ(112u, block.GetAllocatedSize());
  EXPECT_EQ("0123456789", Bytes(block));
  ASSERT_EQ(1, block.Realloc(4));
  EXPECT_EQ("0123", Bytes(block));
  EXPECT_EQ(16u, block.GetAllocatedSize());
  ASSERT_EQ(1, block.Alloc(40));
  EXPECT_EQ(0u, block.GetSize());
  EXPECT_EQ(48u, block.GetAllocatedSize());
  block.Free();
  EXPECT_EQ(nullptr, block.GetData());
  EXPECT_EQ(0u, block.GetAllocatedSize());
}

TEST(DynamicMemoryBlock, GrowthBeyondFourGigabytesFailsAndKeepsTheContents) {
  CDynamicMemoryBlock block(0, 0);
  block.AppendANSIString("kept");
  unsigned char byte = 'x';
  EXPECT_EQ(0, block.Append(&byte, UINT32_MAX));
  EXPECT_EQ(0, block.Realloc(UINT32_MAX - 1));
  EXPECT_EQ(0, block.Alloc(UINT32_MAX));
  EXPECT_EQ("kept", Bytes(block));
  EXPECT_EQ(1024u, block.GetAllocatedSize());
}

TEST(DynamicMemoryBlock, CopyAndSetSize) {
  CDynamicMemoryBlock source(0, 0), target(0, 0);
  source.AppendANSIString("abc");
  target.AppendANSIString("old contents");
  ASSERT_EQ(1, target.Copy(source));
  EXPECT_EQ("abc", Bytes(target));
  ASSERT_EQ(1, target.Copy(target));
  EXPECT_EQ("abc", Bytes(target));
  target.SetSize(1);
  EXPECT_EQ("a", Bytes(target));
  target.SetSize(1u << 30);
  EXPECT_EQ(target.GetAllocatedSize(), target.GetSize()) << "never beyond the allocation";
}

TEST(DynamicMemoryBlock, TextsAreAppendedWithoutTerminator) {
  CDynamicMemoryBlock block(0, 0);
  block.AppendANSIString("a\xc3\xa9");
  block.AppendANSIString(Text("\xc3\xa9"));
  EXPECT_EQ("a\xc3\xa9\xc3\xa9", Bytes(block));
  block.Free();
  block.AppendUNICODEString(u"A\u00e9\U0001F600");
  block.AppendUNICODEString(Text("\xc3\xa9"));
  block.AppendNull();
  EXPECT_EQ(std::string("A\0\xe9\0\x3d\xd8\x00\xde\xe9\0\0\0", 12), Bytes(block));
  block.Free();
  block.AppendANSIString(static_cast<const char*>(nullptr));
  block.AppendUNICODEString(static_cast<const WCHAR*>(nullptr));
  EXPECT_EQ(0u, block.GetSize());
}

TEST(DynamicMemoryBlock, GetLinesSplitsUtf16Text) {
  struct Row {
    const char* what;
    std::u16string text;
    std::vector<std::string> lines;
  } rows[] = {
      {"cr lf and lf", u"a\r\nb\n", {"a", "b"}},
      {"no final line end", u"one\ntwo", {"one", "two"}},
      {"empty lines", u"\n\r\nx", {"", "", "x"}},
      {"nothing", u"", {}},
      {"stops at a zero unit", std::u16string(u"a\nb\0c\n", 6), {"a", "b"}},
      {"non-ASCII", u"\u00e9t\u00e9\r\n\U0001F600", {"\xc3\xa9t\xc3\xa9", "\xf0\x9f\x98\x80"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CDynamicMemoryBlock block(0, 0);
    for (char16_t unit : row.text) {
      unsigned char bytes[2] = {static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8)};
      block.Append(bytes, 2);
    }
    KStringArray lines;
    lines.Add(_T("before"));
    EXPECT_EQ(static_cast<int>(row.lines.size()), block.GetLines(lines));
    lines.RemoveAt(0);
    EXPECT_EQ(row.lines, Utf8Lines(lines));
    EXPECT_EQ(row.text.size() * 2 + 2, block.GetSize()) << "the terminator stays";
  }
  CDynamicMemoryBlock odd(0, 0);
  odd.Append(reinterpret_cast<const unsigned char*>("a\0b"), 3);
  KStringArray lines;
  EXPECT_EQ(1, odd.GetLines(lines)) << "an odd last byte is a unit of its own";
  EXPECT_EQ(std::vector<std::string>{"ab"}, Utf8Lines(lines));
}

TEST(MemoryBuffer, ReserveGrowsOnlyWhenNeeded) {
  CMemoryBuffer buffer;
  EXPECT_EQ(0u, buffer.GetCapacity());
  EXPECT_TRUE(buffer.Reserve(0));
  ASSERT_TRUE(buffer.Reserve(1500));
  EXPECT_EQ(2048u, buffer.GetCapacity());
  unsigned char* data = buffer.GetBuffer();
  ASSERT_NE(nullptr, data);
  EXPECT_TRUE(buffer.Reserve(2048));
  EXPECT_EQ(data, buffer.GetBuffer()) << "big enough already";
  EXPECT_TRUE(buffer.Reserve(2049));
  EXPECT_EQ(3072u, buffer.GetCapacity());
}

TEST_F(MemoryBlockFiles, AppendFileReadsTheWholeFile) {
  std::string contents(30000, 'z');
  contents[0] = '\0';
  Write("data.bin", contents);
  Write("empty.bin", "");
  CDynamicMemoryBlock block(0, 0);
  block.AppendANSIString("head");
  ASSERT_EQ(1, block.AppendFile(Path("data.bin")));
  EXPECT_EQ("head" + contents, Bytes(block));
  EXPECT_GE(block.GetAllocatedSize(), block.GetSize() + 1);
  EXPECT_EQ(1, block.AppendFile(Path("empty.bin")));
  EXPECT_EQ(0, block.AppendFile(Path("missing.bin")));
  EXPECT_EQ(0, block.AppendFile(nullptr));
  EXPECT_EQ(0, block.AppendFile(Path("")));
  EXPECT_EQ("head" + contents, Bytes(block)) << "failures add nothing";
}

TEST_F(MemoryBlockFiles, TemplateVariablesAreReplaced) {
  Write("body.txt", "<inserted>");
  std::string bodyValue = "FILE_BODY_" + Native("body.txt");
  KStringArray names = Array({"$(X)", "$(TITLE)", "$(BODY)", "$(\xc3\xa9)", "$(EMPTY)"});
  KStringArray values = Array({"1", "T\xc3\xa9st", bodyValue.c_str(), "accent", ""});
  struct Row {
    const char* what;
    std::string text;
    std::string filled;
  } rows[] = {
      {"one name", "a$(X)b", "a1b"},
      {"unknown name", "a$(Y)b", "a$(Y)b"},
      {"several", "$(TITLE)-$(X)-$(X)", "T\xc3\xa9st-1-1"},
      {"file body", "[$(BODY)]", "[<inserted>]"},
      {"non-ASCII name", "$(\xc3\xa9)", "accent"},
      {"unknown non-ASCII name stays byte for byte", "$(\xc3\xa8)", "$(\xc3\xa8)"},
      {"empty value", "<$(EMPTY)>", "<>"},
      {"no closing bracket", "a$(X", "a$(X"},
      {"replacement is not searched again", "$(X)(X)", "1(X)"},
      {"dollar alone", "$5 $", "$5 $"},
      {"empty file", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.filled + std::string(2, '\0'), Fill(row.text, names, values));
  }
}

TEST_F(MemoryBlockFiles, ValuesAsTextNeverIncludeAFile) {
  Write("secret.txt", "<secret>");
  std::string bodyValue = "FILE_BODY_" + Native("secret.txt");
  KStringArray names = Array({"$(NAME)"});
  KStringArray values = Array({bodyValue.c_str()});
  EXPECT_EQ("[<secret>]" + std::string(2, '\0'), Fill("[$(NAME)]", names, values));
  EXPECT_EQ("[" + bodyValue + "]" + std::string(2, '\0'),
            Fill("[$(NAME)]", names, values, CDynamicMemoryBlock::VALUES_AS_TEXT));
}

TEST_F(MemoryBlockFiles, TemplateNamesAcrossChunkEnds) {
  KStringArray names = Array({"$(X)"});
  KStringArray values = Array({"1"});
  // Each case puts the placeholder across the end of the first 10240-byte
  // chunk at a different point.
  for (size_t before : {10240 - 4, 10240 - 3, 10240 - 2, 10240 - 1, 10240 - 19, 10240 - 20}) {
    SCOPED_TRACE(before);
    std::string pad(before, '.');
    std::string tail(15000, '-');
    EXPECT_EQ(pad + "1" + tail + std::string(2, '\0'), Fill(pad + "$(X)" + tail, names, values));
  }
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "$(X)";
  EXPECT_EQ(std::string(5000, '1') + std::string(2, '\0'), Fill(many, names, values));
}

TEST_F(MemoryBlockFiles, TemplateFailuresAddNothing) {
  CDynamicMemoryBlock block(0, 0);
  block.AppendANSIString("kept");
  KStringArray names = Array({"$(X)", "$(Y)"});
  KStringArray fewerValues = Array({"1"});
  EXPECT_EQ(0, block.AppendFileWithVariables(Path("missing.htm"), names, fewerValues));
  EXPECT_EQ("kept", Bytes(block));
  Write("t.htm", "$(Y)");
  EXPECT_EQ(1, block.AppendFileWithVariables(Path("t.htm"), names, fewerValues)) << "a name without a value stays";
  EXPECT_EQ("kept$(Y)" + std::string(2, '\0'), Bytes(block));
}

TEST_F(MemoryBlockFiles, SaveWritesTheValidBytes) {
  CDynamicMemoryBlock block(0, 0);
  block.Append(reinterpret_cast<const unsigned char*>("a\0b"), 3);
  ASSERT_EQ(1, block.Save(Path("new.bin")));
  EXPECT_EQ(std::string("a\0b", 3), Read("new.bin"));

  Write("old.bin", "old contents that are longer");
  chmod(Native("old.bin").c_str(), 0640);
  ASSERT_EQ(1, block.Save(Path("old.bin")));
  EXPECT_EQ(std::string("a\0b", 3), Read("old.bin"));
  struct stat info;
  ASSERT_EQ(0, stat(Native("old.bin").c_str(), &info));
  EXPECT_EQ(0640u, info.st_mode & 0777) << "the file keeps its permissions";

  fs::create_symlink(Native("old.bin"), Native("link.bin"));
  block.AppendANSIString("c");
  ASSERT_EQ(1, block.Save(Path("link.bin")));
  EXPECT_TRUE(fs::is_symlink(Native("link.bin")));
  EXPECT_EQ(std::string("a\0bc", 4), Read("old.bin")) << "written through the link";

  EXPECT_EQ(1, block.Save(Path("made/on/the/way.bin"))) << "missing folders are made";
  EXPECT_EQ(std::string("a\0bc", 4), Read("made/on/the/way.bin"));
  EXPECT_EQ(0, block.Save(Path("new.bin/below.bin"))) << "a file is no folder";
  CDynamicMemoryBlock empty(0, 0);
  ASSERT_EQ(1, empty.Save(Path("empty.bin")));
  EXPECT_EQ("", Read("empty.bin"));
  EXPECT_EQ((std::vector<std::string>{"empty.bin", "link.bin", "made", "new.bin", "old.bin"}), folder_.Names())
      << "no temporary left";
  EXPECT_EQ(std::string("a\0b", 3), Read("new.bin"));
}
