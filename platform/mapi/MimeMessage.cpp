#include "platform/mapi/MimeMessage.h"

#include <fcntl.h>
#include <gmime/gmime.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <memory>
#include <mutex>

namespace {

void EnsureMimeLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

struct CObjectRelease {
  void operator()(void* object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, CObjectRelease>;

struct CGFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, CGFree>;

std::string Text(const char* text) { return text ? text : ""; }

struct CReadState {
  CMessageContent* out;
  std::string body;
  std::string html;
  bool haveBody = false;
  bool haveHtml = false;
};

// Base64 text decoded four characters at a time, where GMime's decoder
// takes one at a time (a sixth of the dump's processor time went there).
// Only text of the usual form is taken: lines of the alphabet, groups that
// may run over a line break, '=' padding only in the last group and nothing
// but line breaks after it. False for anything else, which GMime then
// decodes in its own lenient way.
struct CBase64Table {
  uint32_t shifted[4][256];  // a character's six bits in place; kOther when not of the alphabet
  int8_t value[256];         // -1 for what is not of the alphabet
  static constexpr uint32_t kOther = 0x80000000u;
  CBase64Table() {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int c = 0; c < 256; ++c) {
      value[c] = -1;
      for (int i = 0; i < 4; ++i) shifted[i][c] = kOther;
    }
    for (int v = 0; v < 64; ++v) {
      auto c = static_cast<unsigned char>(alphabet[v]);
      value[c] = static_cast<int8_t>(v);
      for (int i = 0; i < 4; ++i) shifted[i][c] = static_cast<uint32_t>(v) << (18 - 6 * i);
    }
  }
};

#if defined(__x86_64__) || defined(__i386__)
// 32 characters at a time into 24 bytes. A run that holds a line break
// where a group starts gives the groups before it and goes on after the
// break; at anything else (padding, a group across a line break, a
// character outside the alphabet) the group-wise decoder takes over. The
// four-at-a-time loop was still a twelfth of the dump's processor time: a
// message is mostly its attachments.
//
// The alphabet by a character's high four bits: 2 holds '+' and '/' (and
// ",-." between them, which are not of it), 3 the digits, 4 and 5 the
// capitals, 6 and 7 the small letters; each row's lowest and highest member
// and what turns a member into its value. Rows without members have a
// lowest member above all of their characters (bytes of 0x80 and above
// compare as negative).
__attribute__((target("avx2"))) void DecodeBase64Blocks(const unsigned char*& at, const unsigned char* end,
                                                        unsigned char*& to) {
  constexpr char kNone = 0x7F;
  const __m256i lowest = _mm256_setr_epi8(kNone, kNone, '+', '0', 'A', 'P', 'a', 'p', kNone, kNone, kNone, kNone,
                                          kNone, kNone, kNone, kNone, kNone, kNone, '+', '0', 'A', 'P', 'a', 'p',
                                          kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone);
  const __m256i highest = _mm256_setr_epi8(0, 0, '/', '9', 'O', 'Z', 'o', 'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '/', '9',
                                           'O', 'Z', 'o', 'z', 0, 0, 0, 0, 0, 0, 0, 0);
  // '+' is 62, '/' 63 (three less than the row gives), '0' 52, 'A' 0, 'a' 26.
  const __m256i offset = _mm256_setr_epi8(0, 0, 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0,
                                          0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // Local copies: stores through the output would otherwise make the
  // compiler read both pointers back from memory for every run.
  const unsigned char* p = at;
  unsigned char* o = to;
  while (end - p >= 32) {
    const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i row = _mm256_and_si256(_mm256_srli_epi16(text, 4), nibble);
    const __m256i below = _mm256_cmpgt_epi8(_mm256_shuffle_epi8(lowest, row), text);
    const __m256i above = _mm256_cmpgt_epi8(text, _mm256_shuffle_epi8(highest, row));
    // ',', '-' and '.': at most 2 above ','.
    const __m256i fromComma = _mm256_sub_epi8(text, _mm256_set1_epi8(','));
    const __m256i punctuation = _mm256_cmpeq_epi8(_mm256_min_epu8(fromComma, _mm256_set1_epi8(2)), fromComma);
    const uint32_t other =
        static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(below, above), punctuation)));
    // A run all of the alphabet is the common case: branching on it lets the
    // next run's load start before this one is checked.
    const unsigned good = __builtin_expect(other == 0, 1) ? 32 : static_cast<unsigned>(__builtin_ctz(other));
    if (good < 32 && (good % 4 != 0 || (p[good] != '\n' && p[good] != '\r'))) break;
    const __m256i slash = _mm256_and_si256(_mm256_cmpeq_epi8(text, _mm256_set1_epi8('/')), _mm256_set1_epi8(-3));
    const __m256i values = _mm256_add_epi8(_mm256_add_epi8(text, _mm256_shuffle_epi8(offset, row)), slash);
    // Pairs of six bits into twelve, pairs of twelve into 24, each group's
    // three bytes high first, packed at the start of each half, then the
    // halves' twelve bytes together.
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i halves = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14,
                                 13, 12, -1, -1, -1, -1));
    const __m256i bytes = _mm256_permutevar8x32_epi32(halves, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    // All 24 are stored; the output has room for them, as every four
    // characters ahead give three bytes at the most, and only the groups
    // before a line break count.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(bytes));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm256_extracti128_si256(bytes, 1));
    if (__builtin_expect(good == 32, 1)) {
      o += 24;
      p += 32;
    } else {
      o += good / 4 * 3;
      p += good + 1;
    }
  }
  at = p;
  to = o;
}

bool HaveBlockDecoder() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

bool DecodeBase64Lines(std::string_view text, std::string& out) {
  static const CBase64Table table;
  out.resize(text.size() / 4 * 3 + 3);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
#if defined(__x86_64__) || defined(__i386__)
  const bool blocks = HaveBlockDecoder();
#endif
  for (;;) {
#if defined(__x86_64__) || defined(__i386__)
    if (blocks) DecodeBase64Blocks(p, end, o);
#endif
    while (end - p >= 4) {
      uint32_t v = table.shifted[0][p[0]] | table.shifted[1][p[1]] | table.shifted[2][p[2]] | table.shifted[3][p[3]];
      if (v & CBase64Table::kOther) break;
      o[0] = static_cast<unsigned char>(v >> 16);
      o[1] = static_cast<unsigned char>(v >> 8);
      o[2] = static_cast<unsigned char>(v);
      o += 3;
      p += 4;
    }
    // A group across a line break, the padded last group, or the end.
    uint32_t group = 0;
    int count = 0, padding = 0;
    while (count + padding < 4 && p < end) {
      unsigned char c = *p++;
      if (c == '\n' || c == '\r') continue;
      if (c == '=' && count >= 2) {
        ++padding;
        continue;
      }
      if (padding || table.value[c] < 0) return false;
      group = group << 6 | static_cast<uint32_t>(table.value[c]);
      ++count;
    }
    if (count + padding == 0) break;  // the end, after whole groups
    if (count + padding < 4) return false;
    group <<= 6 * padding;
    *o++ = static_cast<unsigned char>(group >> 16);
    if (count > 2) *o++ = static_cast<unsigned char>(group >> 8);
    if (count > 3) *o++ = static_cast<unsigned char>(group);
    if (padding) {
      for (; p < end; ++p)
        if (*p != '\n' && *p != '\r') return false;
      break;
    }
  }
  out.resize(static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out.data())));
  return true;
}

// The bytes of a part's content as they stand in the message, without a
// copy: the parser's streams over a message in memory are windows on the
// message's own buffer. False for any other stream, or a window that does
// not lie inside the buffer.
bool ContentView(GMimeDataWrapper* content, std::string_view& out) {
  GMimeStream* source = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
  if (!source || !GMIME_IS_STREAM_MEM(source) || g_mime_stream_reset(source) != 0) return false;
  GByteArray* buffer = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(source));
  gint64 start = g_mime_stream_tell(source), length = g_mime_stream_length(source);
  if (!buffer || start < 0 || length < 0 || static_cast<guint64>(start) + static_cast<guint64>(length) > buffer->len)
    return false;
  out = std::string_view(reinterpret_cast<const char*>(buffer->data) + start, static_cast<size_t>(length));
  return true;
}

// The encoded text of a base64 part, decoded here; false when the part is
// not base64 or its text is not of the usual form.
bool DecodedBase64Part(GMimeObject* object, std::string& out) {
  if (!GMIME_IS_PART(object)) return false;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
  if (!content || g_mime_data_wrapper_get_encoding(content) != GMIME_CONTENT_ENCODING_BASE64) return false;
  std::string_view view;
  if (ContentView(content, view)) return view.size() < (1u << 30) && DecodeBase64Lines(view, out);
  GMimeStream* source = g_mime_data_wrapper_get_stream(content);
  gint64 length = source ? g_mime_stream_length(source) : -1;
  if (length < 0 || length >= (1 << 30) || g_mime_stream_reset(source) != 0) return false;
  std::string encoded(static_cast<size_t>(length), '\0');
  size_t done = 0;
  while (done < encoded.size()) {
    ssize_t n = g_mime_stream_read(source, encoded.data() + done, encoded.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  g_mime_stream_reset(source);
  return done == encoded.size() && DecodeBase64Lines(encoded, out);
}

// The bytes of a part that is not encoded (7bit, 8bit, binary or without a
// transfer encoding) are its content as it stands; false for other parts.
bool PlainPart(GMimeObject* object, std::string& out) {
  if (!GMIME_IS_PART(object)) return false;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
  if (!content) return false;
  switch (g_mime_data_wrapper_get_encoding(content)) {
    case GMIME_CONTENT_ENCODING_BASE64:
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE:
    case GMIME_CONTENT_ENCODING_UUENCODE: return false;
    default: break;
  }
  std::string_view view;
  if (!ContentView(content, view)) return false;
  out.assign(view);
  return true;
}

std::string PartBytes(GMimeObject* object) {
  std::string decoded;
  if (DecodedBase64Part(object, decoded) || PlainPart(object, decoded)) return decoded;
  // Sized for the encoded content, so that decoding never grows the array.
  gint64 encoded = 0;
  if (GMIME_IS_PART(object))
    if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object)))
      if (GMimeStream* source = g_mime_data_wrapper_get_stream(content)) encoded = g_mime_stream_length(source);
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(
      g_byte_array_sized_new(static_cast<guint>(encoded > 0 && encoded < (1 << 30) ? encoded + 16 : 1024))));
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (inner) g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, stream.get());
  } else if (GMIME_IS_PART(object)) {
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
    if (content) g_mime_data_wrapper_write_to_stream(content, stream.get());
  }
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream.get()));
  return bytes ? std::string(reinterpret_cast<const char*>(bytes->data), bytes->len) : std::string();
}

void VisitPart(GMimeObject*, GMimeObject* part, gpointer user) {
  auto* state = static_cast<CReadState*>(user);
  if (GMIME_IS_MULTIPART(part)) return;
  GMimeContentType* type = g_mime_object_get_content_type(part);
  bool attachment = false;
  if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part))
    attachment = g_mime_content_disposition_is_attachment(disposition);
  if (GMIME_IS_TEXT_PART(part) && !attachment) {
    bool plain = g_mime_content_type_is_type(type, "text", "plain");
    bool html = g_mime_content_type_is_type(type, "text", "html");
    if ((plain && !state->haveBody) || (html && !state->haveHtml)) {
      // UTF-8 and ASCII text needs no conversion: the decoded bytes are the text.
      const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
      std::string text;
      if (!charset || !strcasecmp(charset, "utf-8") || !strcasecmp(charset, "us-ascii")) {
        text = PartBytes(part);
      } else {
        GText converted(g_mime_text_part_get_text(GMIME_TEXT_PART(part)));
        text = Text(converted.get());
      }
      (plain ? state->body : state->html) = std::move(text);
      (plain ? state->haveBody : state->haveHtml) = true;
      return;
    }
  }
  CPropertyList attach;
  std::string name;
  if (GMIME_IS_PART(part)) name = Text(g_mime_part_get_filename(GMIME_PART(part)));
  if (name.empty() && GMIME_IS_MESSAGE_PART(part)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
    name = Text(inner ? g_mime_message_get_subject(inner) : nullptr);
    name = (name.empty() ? "message" : name) + ".eml";
  }
  if (name.empty()) name = "attachment";
  GText mime(g_mime_content_type_get_mime_type(type));
  std::string bytes = PartBytes(part);
  attach.SetLong(PR_ATTACH_NUM, static_cast<LONG>(state->out->attachments.size()));
  attach.SetLong(PR_ATTACH_METHOD, ATTACH_BY_VALUE);
  attach.SetString(PR_ATTACH_FILENAME_W, name);
  attach.SetString(PR_ATTACH_LONG_FILENAME_W, name);
  attach.SetString(PR_DISPLAY_NAME_W, name);
  attach.SetString(PR_ATTACH_MIME_TAG_W, Text(mime.get()));
  attach.SetLong(PR_ATTACH_SIZE, static_cast<LONG>(bytes.size()));
  attach.SetLong(PR_RENDERING_POSITION, -1);
  attach.SetBinary(PR_ATTACH_DATA_BIN, std::move(bytes));
  state->out->attachments.push_back(std::move(attach));
}

// "Name <address>" entries of one header, and the display list of their names.
void AddAddresses(InternetAddressList* list, ULONG type, CMessageContent& out, std::string& display) {
  int count = list ? internet_address_list_length(list) : 0;
  for (int i = 0; i < count; ++i) {
    InternetAddress* address = internet_address_list_get_address(list, i);
    if (INTERNET_ADDRESS_IS_GROUP(address)) {
      AddAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), type, out, display);
      continue;
    }
    std::string email = Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
    std::string name = Text(internet_address_get_name(address));
    if (name.empty()) name = email;
    CPropertyList recipient;
    recipient.SetLong(PR_ROWID, static_cast<LONG>(out.recipients.size()));
    recipient.SetLong(PR_RECIPIENT_TYPE, type);
    recipient.SetString(PR_DISPLAY_NAME_W, name);
    recipient.SetString(PR_EMAIL_ADDRESS_W, email);
    recipient.SetString(PR_SMTP_ADDRESS_W, email);
    recipient.SetString(PR_ADDRTYPE_W, "SMTP");
    out.recipients.push_back(std::move(recipient));
    if (!display.empty()) display += "; ";
    display += name;
  }
}

}  // namespace

std::string MimeHeaderBlock(std::string_view bytes) {
  size_t end = bytes.find("\n\n");
  // Only a CRLF blank line before the first LF one counts: the rest of a
  // message of LF lines is not searched for one.
  size_t crlf = bytes.substr(0, end == std::string_view::npos ? end : end + 4).find("\r\n\r\n");
  if (crlf != std::string_view::npos && (end == std::string_view::npos || crlf < end))
    return std::string(bytes.substr(0, crlf + 2));
  return std::string(end == std::string_view::npos ? bytes : bytes.substr(0, end + 1));
}

std::string ReadMimeSubject(const std::string& headerBlock) {
  std::string value;
  bool inSubject = false;
  size_t start = 0;
  while (start < headerBlock.size()) {
    size_t end = headerBlock.find('\n', start);
    std::string line = headerBlock.substr(start, end == std::string::npos ? std::string::npos : end - start);
    start = end == std::string::npos ? headerBlock.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (inSubject && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      value += line;
      continue;
    }
    if (inSubject) break;
    if (line.size() >= 8 && strncasecmp(line.c_str(), "Subject:", 8) == 0) {
      inSubject = true;
      value = line.substr(8);
    }
  }
  if (!inSubject) return std::string();
  EnsureMimeLibrary();
  size_t first = value.find_first_not_of(" \t");
  value = first == std::string::npos ? std::string() : value.substr(first);
  GText decoded(g_mime_utils_header_decode_text(nullptr, value.c_str()));
  return Text(decoded.get());
}

namespace {

// Reads the message held by `bytes`, which the stream takes over.
bool ReadMimeBytes(GByteArray* bytes, CMessageContent& out) {
  EnsureMimeLibrary();
  // Only the header block is copied: the body may be large.
  std::string_view text(reinterpret_cast<const char*>(bytes->data), std::min<size_t>(bytes->len, 1 << 20));
  std::string headers = MimeHeaderBlock(text);
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(bytes));
  GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
  if (!message) return false;

  CPropertyList& props = out.properties;
  props.SetString(PR_MESSAGE_CLASS_W, "IPM.Note");
  props.SetString(PR_SUBJECT_W, Text(g_mime_message_get_subject(message.get())));
  props.SetString(PR_TRANSPORT_MESSAGE_HEADERS_W, headers);
  if (const char* id = g_mime_message_get_message_id(message.get()))
    props.SetString(PR_INTERNET_MESSAGE_ID_W, std::string("<") + id + ">");
  if (GDateTime* date = g_mime_message_get_date(message.get()))
    props.SetTime(PR_CLIENT_SUBMIT_TIME, FileTimeFromUnix(g_date_time_to_unix(date), 0));

  InternetAddressList* from = g_mime_message_get_from(message.get());
  if (from && internet_address_list_length(from) > 0) {
    InternetAddress* sender = internet_address_list_get_address(from, 0);
    std::string email, name = Text(internet_address_get_name(sender));
    if (INTERNET_ADDRESS_IS_MAILBOX(sender)) email = Text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(sender)));
    if (name.empty()) name = email;
    props.SetString(PR_SENDER_NAME_W, name);
    props.SetString(PR_SENDER_EMAIL_ADDRESS_W, email);
    props.SetString(PR_SENDER_ADDRTYPE_W, "SMTP");
    props.SetString(PR_SENT_REPRESENTING_NAME_W, name);
    props.SetString(PR_SENT_REPRESENTING_EMAIL_ADDRESS_W, email);
    props.SetString(PR_SENT_REPRESENTING_ADDRTYPE_W, "SMTP");
  }
  std::string to, cc, bcc;
  AddAddresses(g_mime_message_get_to(message.get()), MAPI_TO, out, to);
  AddAddresses(g_mime_message_get_cc(message.get()), MAPI_CC, out, cc);
  AddAddresses(g_mime_message_get_bcc(message.get()), MAPI_BCC, out, bcc);
  props.SetString(PR_DISPLAY_TO_W, to);
  props.SetString(PR_DISPLAY_CC_W, cc);
  props.SetString(PR_DISPLAY_BCC_W, bcc);

  CReadState state{&out, "", "", false, false};
  GMimeObject* body = g_mime_message_get_mime_part(message.get());
  if (body) {
    if (GMIME_IS_MULTIPART(body)) g_mime_multipart_foreach(GMIME_MULTIPART(body), VisitPart, &state);
    else VisitPart(nullptr, body, &state);
  }
  // A message of HTML alone still has a text body to show.
  props.SetString(PR_BODY_W, state.haveBody ? state.body : state.html);
  if (state.haveHtml) props.SetBinary(PR_HTML, state.html);
  props.SetLong(PR_HASATTACH, out.attachments.empty() ? 0 : 1);
  return true;
}

}  // namespace

bool ReadMimeMessage(const std::string& bytes, CMessageContent& out) {
  GByteArray* array = g_byte_array_sized_new(static_cast<guint>(bytes.size()));
  g_byte_array_append(array, reinterpret_cast<const guint8*>(bytes.data()), static_cast<guint>(bytes.size()));
  return ReadMimeBytes(array, out);
}

HRESULT ReadMimeFile(const std::string& path, CMessageContent& out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? MAPI_E_NOT_FOUND : errno == EACCES ? MAPI_E_NO_ACCESS : MAPI_E_DISK_ERROR;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > (1LL << 31)) {
    close(fd);
    return MAPI_E_DISK_ERROR;
  }
  size_t size = static_cast<size_t>(st.st_size);
  auto* data = static_cast<guint8*>(g_malloc(size ? size : 1));
  size_t done = 0;
  while (done < size) {
    ssize_t n = read(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done != size) {
    g_free(data);
    return MAPI_E_DISK_ERROR;
  }
  return ReadMimeBytes(g_byte_array_new_take(data, size), out) ? S_OK : MAPI_E_CORRUPT_DATA;
}
