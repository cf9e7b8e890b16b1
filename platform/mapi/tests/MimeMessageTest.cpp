// Base64 attachments decoded by the message reader against GMime's own
// decoder: the reader decodes text of the usual form itself and leaves the
// rest to GMime, and either way a part's bytes must be what GMime makes.

#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>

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

}  // namespace mimetest
