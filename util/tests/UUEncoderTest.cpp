/*
 * Checks CUUEncoder both ways, in Base64 and UU, from raw groups through memory blocks and strings
 * to whole files. The helpers Encode and Decode wrap the raw calls with tightly sized buffers. The
 * file tests build much of their expected text with the same Encode, so they rest on the known
 * answers checked before them. The fixture gives each file test a temporary folder of its own, and
 * many tests check that a refused call leaves an existing target as it was.
 */
#include "util/UUEncoder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "util/DynamicMemoryBlock.h"
#include "testing/TempFolder.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string Encode(CUUEncoder::CType type, const Bytes& data) {
  // Four characters for each group of three bytes, a started group counting as whole: 4 bytes give
  // (4 + 2) / 3 = 2 groups and 8 characters. The string has just that size, and EncodeRaw must
  // report the same number.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  EXPECT_EQ(out.size(), CUUEncoder::EncodeRaw(type, data.data(), data.size(), out.data()));
  return out;
}

// Decodes with an output buffer of exactly length / 4 * 3 bytes, the size the
// interface promises is enough, so an overrun shows under the sanitizer.
int Decode(const std::string& text, Bytes& out) {
  // A text under four characters needs no room, but the data pointer of an empty vector may be
  // null, and Decode64 refuses a null output by itself. The one extra byte makes sure that the
  // text is what gets judged.
  out.assign(text.size() / 4 * 3 + (text.size() < 4 ? 1 : 0), 0xEE);
  const int n = CUUEncoder::Decode64(reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()), out.data());
  // Drops the filler behind the decoded bytes, so callers can compare the whole vector; a refusal
  // leaves it empty.
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return n;
}

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 48 bytes whose 64 six-bit values run 0, 1, ... 63.
Bytes AllSixBitValues() {
  Bytes out(48);
  for (int g = 0; g < 16; ++g) {
    // Packs four successive values into 24 bits. For g = 1 they are 4, 5, 6 and 7, w is 0x105187,
    // the bytes are 0x10, 0x51, 0x87, and Base64 gives "EFGH".
    const unsigned v0 = 4 * g, v1 = v0 + 1, v2 = v0 + 2, v3 = v0 + 3;
    const uint32_t w = v0 << 18 | v1 << 12 | v2 << 6 | v3;
    out[3 * g] = static_cast<unsigned char>(w >> 16);
    out[3 * g + 1] = static_cast<unsigned char>(w >> 8);
    out[3 * g + 2] = static_cast<unsigned char>(w);
  }
  return out;
}

}  // namespace

TEST(UUEncoderTest, Base64KnownAnswers) {
  // RFC 4648 section 10, plus the cases the rest of the system relies on.
  const struct {
    const char* plain;
    const char* encoded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
               {"ab", "YWI="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(c.encoded, Encode(CUUEncoder::BASE64, ToBytes(c.plain)));
    // An empty text decodes to 0, which is also the answer for a refusal, so it is left to
    // DecodeRejectsOrSkips.
    if (*c.encoded) {
      Bytes out;
      EXPECT_EQ(static_cast<int>(std::string(c.plain).size()), Decode(c.encoded, out));
      EXPECT_EQ(ToBytes(c.plain), out);
    }
  }
}

TEST(UUEncoderTest, EveryAlphabetCharacter) {
  const Bytes values = AllSixBitValues();
  EXPECT_EQ(kBase64Alphabet, Encode(CUUEncoder::BASE64, values));
  // UU writes a value as the character 32 above it, '!' for 1 up to '_' for 63, but 0 as '`' in
  // place of a space.
  std::string uu = "`";
  for (char c = '!'; c <= '_'; ++c)
    uu += c;
  EXPECT_EQ(uu, Encode(CUUEncoder::UU, values));
  Bytes out;
  EXPECT_EQ(48, Decode(kBase64Alphabet, out));
  EXPECT_EQ(values, out);
}

// Missing bytes count as zero bits, so padding cannot be told from data: "ab" gives the values 24,
// 22 and 8, written "86(", and then '`', the same sign that a real zero gets. The true length has
// to come from elsewhere, in a file from the character that leads the line.
TEST(UUEncoderTest, UUPadsWithTheZeroCharacter) {
  EXPECT_EQ("86)C", Encode(CUUEncoder::UU, ToBytes("abc")));
  EXPECT_EQ("86(`", Encode(CUUEncoder::UU, ToBytes("ab")));
  EXPECT_EQ("80``", Encode(CUUEncoder::UU, ToBytes("a")));
  EXPECT_EQ("````", Encode(CUUEncoder::UU, Bytes{0, 0, 0}));
}

TEST(UUEncoderTest, Base64RoundTripOfEveryLengthAndByte) {
  Bytes data(700);
  // 131 is odd, so any 256 bytes in a row within one value of i >> 8 are all different; the added
  // term shifts the sequence for the next 256.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<unsigned char>(i * 131 + (i >> 8));
  // Every length up to 40, then steps of 37. As 37 leaves 1 when divided by 3, the long lengths
  // also pass through all three kinds of last group.
  for (size_t length = 1; length <= data.size(); length += (length < 40 ? 1 : 37)) {
    SCOPED_TRACE(length);
    const Bytes part(data.begin(), data.begin() + static_cast<long>(length));
    Bytes out;
    EXPECT_EQ(static_cast<int>(length), Decode(Encode(CUUEncoder::BASE64, part), out));
    EXPECT_EQ(part, out);
  }
}

TEST(UUEncoderTest, DecodeRejectsOrSkips) {
  // A text is taken if its byte count divides by four or if it ends with '='. The count includes
  // bytes that are skipped later: "YWJj!!!!" has eight and passes, though only four of them carry
  // data.
  const struct {
    const char* text;
    const char* decoded;  // nullptr: rejected (0)
  } cases[] = {
      {"YWI", nullptr},             // not whole groups and no padding at the end
      {"YWJjZ", nullptr},           //
      {"", nullptr},                //
      {"YW Jj", nullptr},           // five bytes ending in a letter
      {"YW\r\nJj==", "abc"},        // bytes outside the alphabet are skipped
      {"Y*W*I*=", "ab"},            // ends with '=' so any length is taken
      {"YWI=YWJj", "ab"},           // a padded group ends the data
      {"YQ==YWJj", "a"},            //
      {"YWJjYWI", nullptr},         //
      {"YWJj!!!!", "abc"},          // a trailing group of nothing valid
      {"YWJjYW==", "abca"},         //
      {"YWJj Y=", "abc"},           // an incomplete last group adds no byte
      {"    ", nullptr},            // nothing valid at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes out;
    const int n = Decode(c.text, out);
    if (c.decoded == nullptr) {
      EXPECT_EQ(0, n);
    } else {
      // The size of `out` was cut to the returned count, so this checks the count as well as the
      // bytes.
      EXPECT_EQ(ToBytes(c.decoded), out);
    }
  }
}

TEST(UUEncoderTest, DecodeOfNullArguments) {
  unsigned char out[8];
  EXPECT_EQ(0, CUUEncoder::Decode64(nullptr, 4, out));
  EXPECT_EQ(0, CUUEncoder::Decode64(reinterpret_cast<const unsigned char*>("YWJj"), 4, nullptr));
  // A negative length is refused like a null pointer and not taken for a large size.
  EXPECT_EQ(0, CUUEncoder::Decode64(reinterpret_cast<const unsigned char*>("YWJj"), -4, out));
}

TEST(UUEncoderTest, EncodeBufferLeavesALineFeedBehindTheText) {
  const struct {
    CUUEncoder::CType type;
    const char* plain;
    const char* encoded;
  } cases[] = {{CUUEncoder::BASE64, "abc", "YWJj"},
               {CUUEncoder::BASE64, "ab", "YWI="},
               {CUUEncoder::UU, "abc", "86)C"},
               {CUUEncoder::BASE64, "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    CDynamicMemoryBlock block(0, 1024);
    const std::string plain = c.plain;
    ASSERT_TRUE(CUUEncoder::EncodeBuffer(c.type, reinterpret_cast<const unsigned char*>(plain.data()),
                                         static_cast<unsigned>(plain.size()), block));
    // The size covers the text alone; the line feed lies one place behind it.
    ASSERT_EQ(std::string(c.encoded).size(), block.GetSize());
    EXPECT_EQ(c.encoded, std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize()));
    // Reading at index GetSize() is allowed only because EncodeBuffer keeps room for this byte,
    // for an empty text too.
    EXPECT_EQ('\n', block.GetData()[block.GetSize()]);
  }
}

TEST(UUEncoderTest, EncodeBufferReusesABlock) {
  // A block that held a long text gets the right size for a short one.
  CDynamicMemoryBlock block(0, 16);
  // 3000 bytes make 1000 groups and 4000 characters, far more than the 4 that follow.
  const Bytes longer(3000, 0x5A), shorter = ToBytes("ab");
  ASSERT_TRUE(CUUEncoder::EncodeBuffer(CUUEncoder::BASE64, longer.data(), 3000, block));
  EXPECT_EQ(4000u, block.GetSize());
  ASSERT_TRUE(CUUEncoder::EncodeBuffer(CUUEncoder::BASE64, shorter.data(), 2, block));
  EXPECT_EQ("YWI=", std::string(reinterpret_cast<const char*>(block.GetData()), block.GetSize()));
  // Without a fresh line feed, a character of the long text would still stand here.
  EXPECT_EQ('\n', block.GetData()[4]);
}

TEST(UUEncoderTest, EncodeToString) {
  KString out(_T("kept"));
  const Bytes abc = ToBytes("abc");
  // A length of 0 succeeds but leaves the string alone; the calls below replace its contents and
  // do not append.
  EXPECT_TRUE(CUUEncoder::EncodeToString(CUUEncoder::BASE64, abc.data(), 0, out));
  EXPECT_EQ(KString(_T("kept")), out);
  EXPECT_TRUE(CUUEncoder::EncodeToString(CUUEncoder::BASE64, abc.data(), 3, out));
  EXPECT_EQ(KString(_T("YWJj")), out);
  EXPECT_TRUE(CUUEncoder::EncodeToString(CUUEncoder::UU, abc.data(), 3, out));
  EXPECT_EQ(KString(_T("86)C")), out);
}

namespace {

class UUEncoderFiles : public ::testing::Test {
 protected:
  // The lines of the data as EncodeFileEx writes them: 45 bytes a line,
  // "\r\n" between lines, UU lines led by their length character.
  static std::string Lines(CUUEncoder::CType type, const std::string& data) {
    std::string out;
    // 45 bytes are 15 whole groups, so a full line has 60 characters and only the last line can be
    // padded.
    for (size_t at = 0; at < data.size(); at += 45) {
      // The line end goes before each line but the first, so the text does not finish with one.
      if (at)
        out += "\r\n";
      const std::string piece = data.substr(at, 45);
      // The length character is 32 plus the number of bytes: 45 gives 'M', a last line of 5 gives
      // '%'.
      if (type == CUUEncoder::UU)
        out += piece.size() == 45 ? 'M' : static_cast<char>(32 + piece.size());
      out += Encode(type, ToBytes(piece));
    }
    return out;
  }
  static std::string Repeat(const std::string& text, int count) {
    std::string out;
    while (count-- > 0)
      out += text;
    return out;
  }
  static std::string Pattern(size_t size) {
    std::string data(size, '\0');
    // The bytes repeat every 256 but for the i >> 7 term, which moves each round on by two, so
    // neighbouring blocks that were swapped or written twice would show.
    for (size_t i = 0; i < size; ++i)
      data[i] = static_cast<char>(i * 37 + (i >> 7));
    return data;
  }
  BOOL EncodeFileEx(CUUEncoder::CType type, const std::string& source, const std::string& target, int header) {
    return CUUEncoder::EncodeFileEx(type, folder.Path(source), folder.Path(target), header);
  }

  ov::test::TempFolder folder;
};

// Both headers carry the bare name a.bin, although EncodeFileEx is given the full path.
const char kUUHeader[] = "\n_=_ \n_=_ Part 001 of 001 of file a.bin\n_=_ \n\nbegin 666 a.bin\n";
const char kBase64Header[] =
    "Content-Type: application/octet-stream; name=\"a.bin\"\nContent-Transfer-Encoding: base64\n"
    "Content-Disposition: inline; filename=\"a.bin\"\n\n";

}  // namespace

TEST_F(UUEncoderFiles, EncodeFileExLayout) {
  // The trailer depends on the data before it. Data lines end without a line break, so the 50-byte
  // UU case needs "\r\n" before the '`' line, while the empty one goes straight on from the
  // header. The last row is 92167 bytes: 2048 full lines and one of 7 bytes.
  const struct {
    const char* what;
    CUUEncoder::CType type;
    size_t size;
    int header;
    std::string expected;  // the data's lines are put behind this
    const char* trailer;
  } cases[] = {
      {"empty UU with header", CUUEncoder::UU, 0, 1, kUUHeader, "`\nend\n"},
      {"empty Base64", CUUEncoder::BASE64, 0, 0, "", ""},
      {"90 bytes Base64", CUUEncoder::BASE64, 90, 0, "", ""},
      {"91 bytes Base64 with header", CUUEncoder::BASE64, 91, 1, kBase64Header, ""},
      {"50 bytes UU", CUUEncoder::UU, 50, 0, "", ""},
      // The zero-length line stands on its own line before "end".
      {"50 bytes UU with header", CUUEncoder::UU, 50, 1, kUUHeader, "\r\n`\nend\n"},
      {"more than one read", CUUEncoder::BASE64, 45 * 1024 * 2 + 7, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = Pattern(c.size);
    folder.Write("a.bin", data);
    // The same target serves all rows, so each run must also replace the contents left by the one
    // before, longer or shorter.
    ASSERT_TRUE(EncodeFileEx(c.type, "a.bin", "out.txt", c.header));
    EXPECT_EQ(c.expected + Lines(c.type, data) + c.trailer, folder.Read("out.txt"));
  }
}

TEST_F(UUEncoderFiles, NinetyBytesAreTwoLinesWithoutAFinalLineEnd) {
  folder.Write("a.bin", Pattern(90));
  ASSERT_TRUE(EncodeFileEx(CUUEncoder::BASE64, "a.bin", "a.b64", 0));
  const std::string text = folder.Read("a.b64");
  // Two lines of 60 characters and the two bytes between them.
  ASSERT_EQ(122u, text.size());
  EXPECT_EQ("\r\n", text.substr(60, 2));
  EXPECT_EQ(std::string::npos, text.find('\n', 62));
}

TEST_F(UUEncoderFiles, EncodeThenDecodeGivesTheFileBack) {
  // One byte more than whole lines, so the last line is a single padded group, and enough data to
  // need many reads.
  const std::string data = Pattern(45 * 1024 * 3 + 1);
  folder.Write("a.bin", data);
  ASSERT_TRUE(EncodeFileEx(CUUEncoder::BASE64, "a.bin", "a.b64", 0));
  ASSERT_TRUE(CUUEncoder::DecodeFile(CUUEncoder::BASE64, folder.Path("a.b64"), folder.Path("back.bin")));
  EXPECT_EQ(data, folder.Read("back.bin"));
}

TEST_F(UUEncoderFiles, EncodeFileExFailsWithoutTouchingTheTarget) {
  folder.Write("a.bin", "abc");
  folder.Write("old.txt", "old contents");
  // A folder under an ordinary name, used below as a source that cannot be read and as a target
  // that cannot be replaced.
  std::filesystem::create_directory(folder.Native("dir"));
  EXPECT_FALSE(EncodeFileEx(CUUEncoder::BASE64, "missing.bin", "new.txt", 1));
  EXPECT_FALSE(folder.Exists("new.txt"));
  EXPECT_FALSE(EncodeFileEx(CUUEncoder::BASE64, "missing.bin", "old.txt", 1));
  // An unknown type is refused with and without a header, since only the first way has a header to
  // choose by type.
  EXPECT_FALSE(EncodeFileEx(static_cast<CUUEncoder::CType>(10002), "a.bin", "old.txt", 1));
  EXPECT_FALSE(EncodeFileEx(static_cast<CUUEncoder::CType>(10002), "a.bin", "old.txt", 0));
  EXPECT_FALSE(EncodeFileEx(CUUEncoder::BASE64, "dir", "old.txt", 0));
  EXPECT_FALSE(EncodeFileEx(CUUEncoder::BASE64, "a.bin", "dir", 0));
  EXPECT_EQ("old contents", folder.Read("old.txt"));
  // The full list of names shows that no half-written or temporary file was left behind.
  EXPECT_EQ((std::vector<std::string>{"a.bin", "dir", "old.txt"}), folder.Names());
}

TEST_F(UUEncoderFiles, EncodingAFileOntoItselfLosesNothing) {
  folder.Write("a.bin", "abc");
  // The link has another path but leads to the same file, so comparing the paths as text would not
  // notice that source and target are one.
  std::filesystem::create_symlink(folder.Native("a.bin"), folder.Native("link"));
  EXPECT_FALSE(EncodeFileEx(CUUEncoder::BASE64, "a.bin", "a.bin", 0));
  EXPECT_FALSE(EncodeFileEx(CUUEncoder::BASE64, "a.bin", "link", 0));
  EXPECT_FALSE(CUUEncoder::DecodeFile(CUUEncoder::BASE64, folder.Path("link"), folder.Path("a.bin")));
  EXPECT_EQ("abc", folder.Read("a.bin"));
}

TEST_F(UUEncoderFiles, EncodeFileExReportsAFailedWrite) {
  std::error_code error;
  // Opening /dev/full works but writing to it fails for want of space, which gives a write error
  // without filling a disk.
  if (!std::filesystem::is_character_file("/dev/full", error))
    GTEST_SKIP() << "no /dev/full here";
  folder.Write("a.bin", Pattern(1000));
  EXPECT_FALSE(CUUEncoder::EncodeFileEx(CUUEncoder::BASE64, folder.Path("a.bin"), _T("/dev/full"), 0));
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/full", error)) << "a device is written, never replaced";
}

TEST_F(UUEncoderFiles, HeaderNamesCannotAddHeaderLines) {
  // The quote could end the quoted name in the Base64 header and the line breaks could start a new
  // header line.
  const std::string name = "x\"\nContent-Type: text-html\r\n.bin";
  folder.Write(name, "abc");
  ASSERT_TRUE(EncodeFileEx(CUUEncoder::BASE64, name, "out.b64", 1));
  // Each unwanted character becomes one '_': the quote and "\n" give two, "\r\n" gives two more.
  const std::string clean = "x__Content-Type: text-html__.bin";
  EXPECT_EQ("Content-Type: application/octet-stream; name=\"" + clean +
                "\"\nContent-Transfer-Encoding: base64\nContent-Disposition: inline; filename=\"" + clean +
                "\"\n\nYWJj",
            folder.Read("out.b64"));
  ASSERT_TRUE(EncodeFileEx(CUUEncoder::UU, name, "out.uue", 1));
  // The UU header puts no quotes around the name, so the quote stays and only line breaks are
  // replaced.
  const std::string uuName = "x\"_Content-Type: text-html__.bin";
  EXPECT_EQ("\n_=_ \n_=_ Part 001 of 001 of file " + uuName + "\n_=_ \n\nbegin 666 " + uuName + "\n#86)C\r\n`\nend\n",
            folder.Read("out.uue"));
}

TEST_F(UUEncoderFiles, EncodeFileNamesTheTargetAfterTheSource) {
  std::filesystem::create_directory(folder.Native("d.x"));
  // Only the last extension is replaced, so "a.b.c" becomes "a.b.B64"; a name without one has the
  // new extension added.
  const struct {
    CUUEncoder::CType type;
    const char* source;
    const char* target;
  } cases[] = {
      {CUUEncoder::BASE64, "a.bin", "a.B64"},
      {CUUEncoder::UU, "a.bin", "a.UUE"},
      {CUUEncoder::BASE64, "a.b.c", "a.b.B64"},
      {CUUEncoder::BASE64, "noext", "noext.B64"},
      // A '.' in a folder name or at the start of a hidden file's name
      // starts no extension.
      {CUUEncoder::BASE64, "d.x/file", "d.x/file.B64"},
      {CUUEncoder::BASE64, ".hidden", ".hidden.B64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    folder.Write(c.source, "abc");
    KString target;
    ASSERT_TRUE(CUUEncoder::EncodeFile(c.type, folder.Path(c.source), target));
    EXPECT_EQ(folder.Path(c.target), target);
    EXPECT_TRUE(folder.Exists(c.target));
  }
  KString untouched(_T("same"));
  // With an unknown type there is no extension to give, and the caller's string must stay as it
  // was.
  EXPECT_FALSE(CUUEncoder::EncodeFile(static_cast<CUUEncoder::CType>(3), folder.Path("a.bin"), untouched));
  EXPECT_EQ(KString(_T("same")), untouched);
}

TEST_F(UUEncoderFiles, DecodeFileOfBareLines) {
  // Lines are decoded in pieces of 80 characters, which works because 80 is 20 whole groups. The
  // 100-character row splits into 80 and 20: each "BBBB" gives the bytes 0x04, 0x10 and 'A', 24
  // times in all, and the closing "BB==" gives one more 0x04. An empty file succeeds with an empty
  // result, although Decode64 answers 0 for an empty text.
  const struct {
    const char* what;
    std::string text;
    std::string decoded;
  } cases[] = {
      {"crlf lines", "YWJj\r\nZGVm\r\nZw==", "abcdefg"},
      {"lf lines with a final line end", "YWJj\nZGVm\n", "abcdef"},
      {"empty file", "", ""},
      // A line that fills its 80-character pieces exactly: its line end
      // arrives as a piece of its own.
      {"80-character line", std::string(80, 'A') + "\r\nYWJj", std::string(60, '\0') + "abc"},
      {"160-character line", std::string(160, 'A') + "\n", std::string(120, '\0')},
      {"long line in pieces", std::string(98, 'B') + "==\r\n", Repeat("\x04\x10" "A", 24) + '\x04'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("in.b64", c.text);
    ASSERT_TRUE(CUUEncoder::DecodeFile(CUUEncoder::BASE64, folder.Path("in.b64"), folder.Path("out.bin")));
    EXPECT_EQ(c.decoded, folder.Read("out.bin"));
  }
}

TEST_F(UUEncoderFiles, DecodeFileFailsWithoutTouchingTheTarget) {
  // One bad line fails the whole file, wherever it stands. In the last row nine good bytes come
  // before it, so the old contents can survive only if decoded data does not go straight into the
  // target.
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"header", "Content-Type: application/octet-stream\nYWJj\n"},
      {"empty line", "YWJj\r\n\r\nZGVm\r\n"},
      {"wrong length", "YWJj\nYWJ\n"},
      {"bad line after good ones", "YWJj\nYWJj\nYWJj\n!!!!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write("in.b64", c.text);
    folder.Write("out.bin", "old");
    EXPECT_FALSE(CUUEncoder::DecodeFile(CUUEncoder::BASE64, folder.Path("in.b64"), folder.Path("out.bin")));
    EXPECT_EQ("old", folder.Read("out.bin"));
    // The same text again with a target that does not exist yet: a failure must not create it.
    EXPECT_FALSE(CUUEncoder::DecodeFile(CUUEncoder::BASE64, folder.Path("in.b64"), folder.Path("new.bin")));
    EXPECT_FALSE(folder.Exists("new.bin"));
  }
  EXPECT_EQ((std::vector<std::string>{"in.b64", "out.bin"}), folder.Names()) << "no temporary file is left";
  // Text that decodes well as Base64, so the refusal below is due to the type alone: DecodeFile
  // does not take UU.
  folder.Write("in.b64", "YWJj");
  EXPECT_FALSE(CUUEncoder::DecodeFile(CUUEncoder::UU, folder.Path("in.b64"), folder.Path("out.bin")));
  EXPECT_FALSE(CUUEncoder::DecodeFile(CUUEncoder::BASE64, folder.Path("missing"), folder.Path("out.bin")));
  EXPECT_EQ("old", folder.Read("out.bin"));
}
