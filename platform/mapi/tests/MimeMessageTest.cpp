// Base64 attachments decoded by the message reader against GMime's own
// decoder: the reader decodes text of the usual form itself and leaves the
// rest to GMime, and either way a part's bytes must be what GMime makes.

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/mapi/MimeMessage.h"

namespace mimetest {

// What GMime's base64 filter makes of `encoded`.
std::string DecodedByGMime(const std::string& encoded) {
  g_mime_init();
  GMimeStream* sink = g_mime_stream_mem_new();
  GMimeStream* filtered = g_mime_stream_filter_new(sink);
  GMimeFilter* filter = g_mime_filter_basic_new(GMIME_CONTENT_ENCODING_BASE64, FALSE);
  g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered), filter);
  g_mime_stream_write(filtered, encoded.data(), encoded.size());
  g_mime_stream_flush(filtered);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink));
  std::string out(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(filter);
  g_object_unref(filtered);
  g_object_unref(sink);
  return out;
}

// `bytes` as base64 in lines of `width` characters, each ended by `eol`.
std::string Encode(const std::string& bytes, size_t width, const std::string& eol) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string flat = text;
  g_free(text);
  std::string out;
  for (size_t at = 0; at < flat.size(); at += width) out += flat.substr(at, width) + eol;
  return out;
}

std::string Bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 167 + 13) & 0xFF);
  return bytes;
}

// One long line of base64 with `odd` put at `place`, by default in the
// middle of a run of 32 characters, where the reader decodes whole runs at
// once.
std::string Spoiled(char odd, size_t place = 37) {
  std::string line = Encode(Bytes(192), 1000, "");
  return line.insert(place, 1, odd) + "\n";
}

// Each character of the alphabet in each of the 32 places of a run.
std::string EveryCharacterEverywhere() {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  for (size_t shift = 0; shift < 32; ++shift) text += alphabet.substr(shift) + alphabet.substr(0, shift);
  return text + "\n";
}

TEST(MimeMessageTest, Base64PartsDecodeAsGMimeDecodesThem) {
  struct {
    const char* shape;
    std::string encoded;
    bool wellFormed;  // the bytes are Bytes(size)
    size_t size;
  } cases[] = {
      {"whole groups, lines of 76", Encode(Bytes(57 * 40), 76, "\n"), true, 57 * 40},
      {"one padding character", Encode(Bytes(57 * 40 + 2), 76, "\n"), true, 57 * 40 + 2},
      {"two padding characters", Encode(Bytes(57 * 40 + 1), 76, "\n"), true, 57 * 40 + 1},
      {"CRLF line ends", Encode(Bytes(1000), 76, "\r\n"), true, 1000},
      {"groups across line breaks", Encode(Bytes(1001), 75, "\n"), true, 1001},
      {"one line without a line end", Encode(Bytes(30), 76, ""), true, 30},
      {"empty lines between", "AAEC\n\nAwQF\n\n", true, 0},
      {"no content", "", true, 0},
      {"a character outside the alphabet", "AAEC*AwQF\n", false, 0},
      {"a blank inside a line", "AAEC AwQF\n", false, 0},
      {"a last group without padding", "AAECAwQ\n", false, 0},
      {"data after the padding", "AQ==AQ==\n", false, 0},
      {"padding early in a group", "AA=A\n", false, 0},
      {"padding of three", "A===\n", false, 0},
      {"a blank after the padding", "AQ== \n", false, 0},
      {"one long line", Encode(Bytes(3000), 100000, "\n"), true, 3000},
      {"lines of 64", Encode(Bytes(4800), 64, "\n"), true, 4800},
      {"every character in every place", EveryCharacterEverywhere(), false, 0},
      {"'@' before 'A' in a long line", Spoiled('@'), false, 0},
      {"'[' after 'Z' in a long line", Spoiled('['), false, 0},
      {"'`' before 'a' in a long line", Spoiled('`'), false, 0},
      {"'{' after 'z' in a long line", Spoiled('{'), false, 0},
      {"':' after '9' in a long line", Spoiled(':'), false, 0},
      {"'*' before '+' in a long line", Spoiled('*'), false, 0},
      {"',' between '+' and '/' in a long line", Spoiled(','), false, 0},
      {"'=' in a long line", Spoiled('='), false, 0},
      {"'@' first in a run", Spoiled('@', 32), false, 0},
      {"'=' where a group starts", Spoiled('=', 32), false, 0},
      {"'@' last in a run", Spoiled('@', 63), false, 0},
      {"a line break last in a run", Spoiled('\n', 63), false, 0},
      {"a line break where a group starts", Spoiled('\n', 40), true, 192},
      {"a byte with the high bit in a long line", Spoiled('\xC1'), false, 0},
      {"the byte 0xFF in a long line", Spoiled('\xFF'), false, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.shape);
    std::string mime =
        "From: a@example.org\nSubject: Data\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"B\"\n\n"
        "--B\nContent-Type: text/plain\n\nSee the data.\n--B\nContent-Type: application/octet-stream\n"
        "Content-Disposition: attachment; filename=\"d.bin\"\nContent-Transfer-Encoding: base64\n\n" +
        row.encoded + "\n--B--\n";
    CMessageContent content;
    ASSERT_TRUE(ReadMimeMessage(mime, content));
    ASSERT_EQ(content.attachments.size(), 1u);
    const CPropertyList::CValue* data = content.attachments[0].Find(PR_ATTACH_DATA_BIN);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->bytes == DecodedByGMime(row.encoded + "\n"))
        << "sizes " << data->bytes.size() << " and " << DecodedByGMime(row.encoded + "\n").size();
    if (row.wellFormed && row.size) EXPECT_TRUE(data->bytes == Bytes(row.size));
    EXPECT_EQ(content.attachments[0].GetLong(PR_ATTACH_SIZE), static_cast<LONGLONG>(data->bytes.size()));
  }
}

// Every byte that is neither of the alphabet nor a line break, alone among
// letters in a run of 32 characters that the reader decodes whole: inside a
// group and where one starts, in each half of the run.
TEST(MimeMessageTest, EveryByteOutsideTheAlphabetDecodesAsGMimeDecodesIt) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int byte = 1; byte < 256; ++byte) {
    const char odd = static_cast<char>(byte);
    if (odd == '\n' || odd == '\r' || alphabet.find(odd) != std::string::npos) continue;
    for (size_t place : {37, 40, 52, 57}) {
      SCOPED_TRACE(testing::Message() << "byte " << byte << " at " << place);
      // In place of a letter: were it taken for one, every group would still
      // be whole, and the bytes would differ from GMime's.
      std::string encoded = std::string(256, 'Q') + "\n";
      encoded[place] = odd;
      std::string mime = "From: a@example.org\nSubject: Data\nMIME-Version: 1.0\nContent-Type: application/octet-stream\n"
                         "Content-Transfer-Encoding: base64\n\n" + encoded;
      CMessageContent content;
      ASSERT_TRUE(ReadMimeMessage(mime, content));
      ASSERT_EQ(content.attachments.size(), 1u);
      const CPropertyList::CValue* data = content.attachments[0].Find(PR_ATTACH_DATA_BIN);
      ASSERT_NE(data, nullptr);
      EXPECT_TRUE(data->bytes == DecodedByGMime(encoded));
    }
  }
}

// What GMime's own content writer makes of each leaf part of `mime`, in order.
std::vector<std::string> PartsByGMime(const std::string& mime) {
  g_mime_init();
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(mime.data(), mime.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  std::vector<std::string> parts;
  GMimeObject* body = message ? g_mime_message_get_mime_part(message) : nullptr;
  if (body && GMIME_IS_MULTIPART(body))
    g_mime_multipart_foreach(
        GMIME_MULTIPART(body),
        [](GMimeObject*, GMimeObject* part, gpointer user) {
          if (!GMIME_IS_PART(part)) return;
          GMimeStream* sink = g_mime_stream_mem_new();
          g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(part)), sink);
          GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink));
          static_cast<std::vector<std::string>*>(user)->emplace_back(reinterpret_cast<const char*>(bytes->data),
                                                                     bytes->len);
          g_object_unref(sink);
        },
        &parts);
  if (message) g_object_unref(message);
  g_object_unref(parser);
  g_object_unref(stream);
  return parts;
}

// The reader takes the bytes of a part without transfer encoding straight
// from the message; they must be what GMime's content writer makes of the
// part, for every encoding, beside parts that are decoded.
TEST(MimeMessageTest, PartsKeepTheBytesGMimeGivesThem) {
  struct {
    const char* encoding;  // the Content-Transfer-Encoding line, or none
    std::string content;
  } parts[] = {
      {"7bit", "line one\r\nline two with blanks  \r\n"},
      {"8bit", "Gr\xC3\xBC\xC3\x9F\n\x01\x02\xFE\xFF\n"},
      {"binary", "\x80\x81 raw\rbytes\n"},
      {nullptr, "no encoding named\n\nafter an empty line\n"},
      {"quoted-printable", "a=3Db=\r\n c\r\n"},
      {"base64", "AAECAwQ=\n"},
      {"8bit", ""},
  };
  std::string mime = "From: a@example.org\nSubject: Parts\nMIME-Version: 1.0\n"
                     "Content-Type: multipart/mixed; boundary=\"B\"\n\n"
                     "--B\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
                     "The body, K\xC3\xB6ln\r\n\r\n";
  for (const auto& part : parts) {
    mime += "--B\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"p\"\n";
    if (part.encoding) mime += std::string("Content-Transfer-Encoding: ") + part.encoding + "\n";
    mime += "\n" + part.content + "\n";
  }
  mime += "--B--\n";
  std::vector<std::string> expected = PartsByGMime(mime);
  ASSERT_EQ(expected.size(), std::size(parts) + 1);
  CMessageContent content;
  ASSERT_TRUE(ReadMimeMessage(mime, content));
  EXPECT_EQ(content.properties.GetString(PR_BODY_W), expected[0]);
  ASSERT_EQ(content.attachments.size(), std::size(parts));
  for (size_t i = 0; i < std::size(parts); ++i) {
    SCOPED_TRACE(parts[i].encoding ? parts[i].encoding : "no encoding");
    const CPropertyList::CValue* data = content.attachments[i].Find(PR_ATTACH_DATA_BIN);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->bytes, expected[i + 1]);
  }
}

}  // namespace mimetest
