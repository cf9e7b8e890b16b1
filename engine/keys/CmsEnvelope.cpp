/*
 * Writes and reads a CMS authenticated envelope: content under AES-256-GCM with a random key, and
 * that key enciphered with RSA for a certificate's owner. Encrypt streams from a source to a sink,
 * using indefinite lengths because the total size is not known when the header is written. Decrypt
 * takes the parts in their fixed order: recipients, content key, algorithm, content and last the
 * check value. Small header structures are read whole and parsed with DerCursor, while BerStream
 * feeds the content through in pieces. OpenSSL is reached through the function table `f`.
 */
#include "engine/keys/CmsEnvelope.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/win32/OpenSslKeys.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Object identifiers, as their DER content bytes.
const Bytes kAuthEnvelopedData = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x17};
const Bytes kData = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
const Bytes kRsaEncryption = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const Bytes kRsaesOaep = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x07};
const Bytes kMgf1 = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08};
const Bytes kSha256 = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
const Bytes kSha1 = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
const Bytes kAes256Gcm = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2E};

constexpr uint8_t kSequence = 0x30, kSet = 0x31, kInteger = 0x02, kOctets = 0x04, kOid = 0x06, kNull = 0x05;
const char kDamaged[] = "the file is not an enciphered container of this kind, or it is damaged";

// Encrypt writes exactly these sizes. Decrypt insists only on the key size; it accepts nonces of 1
// to 64 bytes and check values of 12 to 16.
constexpr size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;

// Gives the shortest length form. 100 becomes the single byte 64 hex; 300 becomes 82 01 2C hex,
// where the low bits of the first byte tell that two length bytes follow.
Bytes Length(size_t n) {
  if (n < 0x80) return {static_cast<uint8_t>(n)};
  Bytes digits;
  for (; n; n >>= 8) digits.insert(digits.begin(), static_cast<uint8_t>(n));
  digits.insert(digits.begin(), static_cast<uint8_t>(0x80 | digits.size()));
  return digits;
}

// Puts tag and length before the content, so Tlv(kInteger, {16}) gives 02 01 10 hex. Nested
// structures are built from the inside out, because a length needs its content finished.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  const Bytes length = Length(content.size());
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Sha256Algorithm() { return Tlv(kSequence, Cat({Tlv(kOid, kSha256), Tlv(kNull, {})})); }

// A DER value in memory: its tag and its content.
struct Der {
  uint8_t tag = 0;
  // Points into the buffer being parsed, so the value holds only while that buffer lives
  // unchanged. Content makes a copy that outlives it.
  const uint8_t* data = nullptr;
  size_t size = 0;
  Bytes Content() const { return Bytes(data, data + size); }
};

// Reads the values of a definite-length encoding one after another.
class DerCursor {
 public:
  DerCursor(const uint8_t* data, size_t size) : m_p(data), m_n(size) {}
  explicit DerCursor(const Der& value) : DerCursor(value.data, value.size) {}
  bool AtEnd() const { return m_n == 0; }
  // Returns false at the end of the data and for a damaged value alike. For a value starting 30 82
  // 01 2C hex the head is 4 bytes and the content 300.
  bool Next(Der& value) {
    if (m_n < 2) return false;
    value.tag = m_p[0];
    size_t length = m_p[1], head = 2;
    if (length & 0x80) {
      const size_t count = length & 0x7F;
      // A count of 0 is the indefinite form, which is not read here. At most four length bytes are
      // taken, and they must lie inside the data before the loop reads them.
      if (count == 0 || count > 4 || m_n < 2 + count) return false;
      length = 0;
      for (size_t i = 0; i < count; ++i) length = (length << 8) | m_p[2 + i];
      head += count;
    }
    // `head` never exceeds m_n here, so the subtraction cannot wrap, while adding a large length
    // to the head might.
    if (m_n - head < length) return false;
    value.data = m_p + head;
    value.size = length;
    m_p += head + length;
    m_n -= head + length;
    return true;
  }
  // The value is used up even when its tag is a different one, so a failed Expect cannot be
  // followed by a try for another tag.
  bool Expect(uint8_t tag, Der& value) { return Next(value) && value.tag == tag; }

 private:
  const uint8_t* m_p;
  size_t m_n;
};

}  // namespace

// Reads a BER stream: headers, whole values and content in pieces.
class CCmsEnvelope::BerStream {
 public:
  // Only a reference to the source is kept, so the source must outlive the stream.
  explicit BerStream(const CCmsEnvelope::Source& source) : m_Source(source), m_Buffer(CCmsEnvelope::CHUNK) {}
  bool Byte(uint8_t& b) {
    if (m_nPos == m_nEnd && !Fill()) return false;
    b = m_Buffer[m_nPos++];
    return true;
  }
  // A header; indefinite for the 0x80 length form.
  bool Header(uint8_t& tag, size_t& length, bool& indefinite) {
    // Tags spread over several bytes are refused. For the indefinite form `length` carries no
    // meaning, so callers must look at `indefinite` before using it.
    uint8_t b;
    if (!Byte(tag) || (tag & 0x1F) == 0x1F || !Byte(b)) return false;
    indefinite = b == 0x80;
    length = b;
    if (b & 0x80 && !indefinite) {
      const int count = b & 0x7F;
      // Eight bytes are as much as a 64-bit size_t holds; more would push the upper digits out.
      if (count > 8) return false;
      length = 0;
      for (int i = 0; i < count; ++i) {
        if (!Byte(b)) return false;
        length = (length << 8) | b;
      }
    }
    return true;
  }
  // The bound is tested before the buffer is resized, so a damaged length cannot ask for gigabytes
  // of memory. The type is written ::Bytes because the method's name hides it inside the class.
  bool Bytes(size_t n, ::Bytes& out) {
    if (n > (1u << 24)) return false;  // no header value of ours is that large
    out.resize(n);
    return Read(out.data(), n);
  }
  bool Read(void* to, size_t n) {
    uint8_t* p = static_cast<uint8_t*>(to);
    while (n) {
      if (m_nPos == m_nEnd && !Fill()) return false;
      const size_t take = std::min(n, m_nEnd - m_nPos);
      std::memcpy(p, &m_Buffer[m_nPos], take);
      m_nPos += take;
      p += take;
      n -= take;
    }
    return true;
  }
  // Hands `n` content bytes to `use` in the pieces the buffer holds.
  template <class F>
  bool Stream(size_t n, F&& use) {
    // `use` gets the buffer's own bytes without a copy and must finish with them before it
    // returns, as the next Fill overwrites them. When it returns false the stream stops at once.
    while (n) {
      if (m_nPos == m_nEnd && !Fill()) return false;
      const size_t take = std::min(n, m_nEnd - m_nPos);
      if (!use(&m_Buffer[m_nPos], take)) return false;
      m_nPos += take;
      n -= take;
    }
    return true;
  }
  // The end of an indefinite-length value is marked by a zero tag and a zero length.
  bool EndOfContents() {
    uint8_t a, b;
    return Byte(a) && Byte(b) && a == 0 && b == 0;
  }

 private:
  // Called only when the buffer is used up, because it starts again at position 0. A source that
  // gives 0 or a negative number stops the reading.
  bool Fill() {
    const long n = m_Source(m_Buffer.data(), m_Buffer.size());
    if (n <= 0) return false;
    m_nPos = 0;
    m_nEnd = static_cast<size_t>(n);
    return true;
  }
  const CCmsEnvelope::Source& m_Source;
  std::vector<uint8_t> m_Buffer;
  size_t m_nPos = 0, m_nEnd = 0;
};

bool CCmsEnvelope::Fail(const std::string& error) {
  m_strError = error;
  return false;
}

// Reading the queue also empties it, so the next failure does not report these errors again.
std::string CCmsEnvelope::OpenSslError() {
  std::string text;
  while (const unsigned long code = f.ERR_get_error()) {
    char buffer[256];
    f.ERR_error_string_n(code, buffer, sizeof buffer);
    text = buffer;  // the last one is the closest to the cause
  }
  return text;
}

// Wraps a fresh content key for the recipient, writes the header, then the enciphered pieces and
// last the check value. A failure part way leaves the sink with an incomplete container, so its
// output counts only when true is returned.
bool CCmsEnvelope::Encrypt(X509* recipient, const Source& in, const Sink& out) {
  m_strError.clear();
  f.ERR_clear_error();
  // Both are drawn anew for each call. GCM loses its protection when a nonce is used twice with
  // the same key.
  uint8_t key[kKeySize], nonce[kNonceSize];
  if (f.RAND_bytes(key, kKeySize) != 1 || f.RAND_bytes(nonce, kNonceSize) != 1)
    return Fail("no random numbers: " + OpenSslError());
  // Clears the content key on every return from here on, whether the call succeeds or fails.
  struct Wipe {
    const OpenSslKeyFunctions& f;
    uint8_t* key;
    ~Wipe() { f.OPENSSL_cleanse(key, kKeySize); }
  } wipe{f, key};

  // The content key for the recipient (RSAES-OAEP, SHA-256).
  EVP_PKEY* publicKey = f.X509_get0_pubkey(recipient);
  // The public key stays the certificate's property, so it is not freed here.
  if (!publicKey) return Fail("the key's certificate holds no public key");
  auto pctx = OwnSslObject(f.EVP_PKEY_CTX_new(publicKey, nullptr), f.EVP_PKEY_CTX_free);
  size_t wrappedSize = 0;
  if (!pctx || f.EVP_PKEY_encrypt_init(pctx.get()) != 1 ||
      f.EVP_PKEY_CTX_set_rsa_padding(pctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      f.EVP_PKEY_CTX_set_rsa_oaep_md(pctx.get(), f.EVP_sha256()) != 1 ||
      f.EVP_PKEY_CTX_set_rsa_mgf1_md(pctx.get(), f.EVP_sha256()) != 1 ||
      f.EVP_PKEY_encrypt(pctx.get(), nullptr, &wrappedSize, key, kKeySize) != 1)
    return Fail("the content key could not be enciphered: " + OpenSslError());
  // The size asked for is an upper bound, so the buffer is cut to the length really written
  // afterwards.
  Bytes wrapped(wrappedSize);
  if (f.EVP_PKEY_encrypt(pctx.get(), wrapped.data(), &wrappedSize, key, kKeySize) != 1)
    return Fail("the content key could not be enciphered: " + OpenSslError());
  wrapped.resize(wrappedSize);

  // Issuer and serial number, as the certificate holds them.
  unsigned char* der = nullptr;
  const int issuerSize = f.i2d_X509_NAME(f.X509_get_issuer_name(recipient), &der);
  if (issuerSize <= 0) return Fail("the key's certificate has no issuer");
  Bytes issuer(der, der + issuerSize);
  f.CRYPTO_free(der, __FILE__, __LINE__);
  // Must be null again before the next call, or i2d would write into the memory just freed.
  der = nullptr;
  const int serialSize = f.i2d_ASN1_INTEGER(f.X509_get_serialNumber(recipient), &der);
  if (serialSize <= 0) return Fail("the key's certificate has no serial number");
  Bytes serial(der, der + serialSize);
  f.CRYPTO_free(der, __FILE__, __LINE__);

  // Both hashes are spelled out because the standard's defaults, for the hash and for the mask
  // function, are SHA-1.
  const Bytes oaepParams = Tlv(kSequence, Cat({Tlv(0xA0, Sha256Algorithm()),
                                               Tlv(0xA1, Tlv(kSequence, Cat({Tlv(kOid, kMgf1), Sha256Algorithm()})))}));
  // Version 0 goes with a recipient named by issuer and serial number. RecipientId builds the same
  // two values for comparison when the file is read.
  const Bytes recipientInfo = Tlv(
      kSequence, Cat({Tlv(kInteger, {0}), Tlv(kSequence, Cat({issuer, serial})),
                      Tlv(kSequence, Cat({Tlv(kOid, kRsaesOaep), oaepParams})), Tlv(kOctets, wrapped)}));
  const Bytes contentAlgorithm =
      Tlv(kSequence, Cat({Tlv(kOid, kAes256Gcm),
                          Tlv(kSequence, Cat({Tlv(kOctets, Bytes(nonce, nonce + kNonceSize)),
                                              Tlv(kInteger, {static_cast<uint8_t>(kTagSize)})}))}));
  const Bytes indefinite = {0x80};
  // Opens five values of indefinite length: the outer SEQUENCE, its [0], the envelope SEQUENCE,
  // the content information SEQUENCE and the [0] around the content. The tail must close exactly
  // these five.
  const Bytes head = Cat({{kSequence}, indefinite, Tlv(kOid, kAuthEnvelopedData), {0xA0}, indefinite, {kSequence},
                          indefinite, Tlv(kInteger, {0}), Tlv(kSet, recipientInfo), {kSequence}, indefinite,
                          Tlv(kOid, kData), contentAlgorithm, {0xA0}, indefinite});
  if (!out(head.data(), head.size())) return Fail("the container could not be written");

  auto ctx = OwnSslObject(f.EVP_CIPHER_CTX_new(), f.EVP_CIPHER_CTX_free);
  // The cipher is chosen first and the nonce length set next; key and nonce come in a second call,
  // once the length is known.
  if (!ctx || f.EVP_EncryptInit_ex(ctx.get(), f.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      f.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      f.EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) != 1)
    return Fail("the cipher could not be set up: " + OpenSslError());
  // The 16 spare bytes take the piece's header, which needs at most ten: one for the tag and up to
  // nine for the length.
  std::vector<uint8_t> plain(CHUNK), chunk(CHUNK + 16);
  for (;;) {
    const long n = in(plain.data(), plain.size());
    if (n < 0) return Fail("the file could not be read");
    if (n == 0) break;
    // Each piece read becomes one OCTET STRING of the content.
    int written = 0;
    // A piece of 1000 bytes gets the header 04 82 03 E8 hex and its enciphered bytes follow from
    // offset 4. The header can go first because GCM's output is as long as its input; the test of
    // `written` holds it to that.
    const Bytes length = Length(static_cast<size_t>(n));
    chunk[0] = kOctets;
    std::memcpy(&chunk[1], length.data(), length.size());
    const size_t headSize = 1 + length.size();
    if (f.EVP_EncryptUpdate(ctx.get(), &chunk[headSize], &written, plain.data(), static_cast<int>(n)) != 1 ||
        written != n)
      return Fail("enciphering failed: " + OpenSslError());
    if (!out(chunk.data(), headSize + static_cast<size_t>(n))) return Fail("the container could not be written");
  }
  int last = 0;
  uint8_t tag[kTagSize];
  // The check value can be fetched only after the final call, which adds no bytes of its own in
  // this mode.
  if (f.EVP_EncryptFinal_ex(ctx.get(), chunk.data(), &last) != 1 || last != 0 ||
      f.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1)
    return Fail("enciphering failed: " + OpenSslError());
  // The first four zeros end the content and the content information. The check value follows
  // inside the envelope, and the last six zeros end the envelope, its [0] and the outer SEQUENCE.
  const Bytes tail = Cat({{0, 0, 0, 0}, Tlv(kOctets, Bytes(tag, tag + kTagSize)), {0, 0, 0, 0, 0, 0}});
  if (!out(tail.data(), tail.size())) return Fail("the container could not be written");
  return true;
}

// The steps share one stream and must run in this order, since each starts where the one before it
// stopped. Deciphered bytes reach the sink before the check value at the end is tested, so the
// caller may use them only after true is returned.
bool CCmsEnvelope::Decrypt(X509* certificate, EVP_PKEY* key, const Source& in, const Sink& out) {
  m_strError.clear();
  f.ERR_clear_error();
  BerStream ber(in);
  std::vector<uint8_t> recipients;
  if (!ReadRecipientInfos(ber, recipients)) return false;
  std::vector<uint8_t> contentKey = UnwrapContentKey(key, ParseRecipients(recipients, RecipientId(certificate)));
  // Entries that did not fit the key may have left errors behind; they must not turn up in a later
  // message.
  f.ERR_clear_error();
  if (contentKey.empty()) return Fail("the file is not enciphered for this key");
  // Clears the unwrapped content key on every return below.
  struct Wipe {
    const OpenSslKeyFunctions& f;
    std::vector<uint8_t>& key;
    ~Wipe() { f.OPENSSL_cleanse(key.data(), key.size()); }
  } wipe{f, contentKey};

  bool infoIndefinite = false;
  std::vector<uint8_t> nonce;
  // 12 is the standard's default for a container that does not state the length of its check
  // value.
  size_t tagSize = 12;
  if (!ReadContentAlgorithm(ber, infoIndefinite, nonce, tagSize)) return false;
  auto ctx = OwnSslObject(f.EVP_CIPHER_CTX_new(), f.EVP_CIPHER_CTX_free);
  if (!ctx || f.EVP_DecryptInit_ex(ctx.get(), f.EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      f.EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
      f.EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, contentKey.data(), nonce.data()) != 1)
    return Fail("the cipher could not be set up: " + OpenSslError());
  if (!DecipherContent(ber, ctx.get(), out)) return false;
  // Only the indefinite form has an end mark here; reading one after a definite length would
  // swallow the check value's header.
  if (infoIndefinite && !ber.EndOfContents()) return Fail(kDamaged);
  return CheckTag(ber, ctx.get(), tagSize);
}

// Walks the outer headers up to the set of recipients and returns that set's content. The stream
// is left at the start of the content information, where ReadContentAlgorithm goes on.
bool CCmsEnvelope::ReadRecipientInfos(BerStream& ber, std::vector<uint8_t>& recipients) {
  uint8_t tag;
  size_t length;
  bool indefinite;
  Bytes value;
  // ContentInfo and its type.
  if (!ber.Header(tag, length, indefinite) || tag != kSequence) return Fail(kDamaged);
  if (!ber.Header(tag, length, indefinite) || tag != kOid || indefinite || !ber.Bytes(length, value))
    return Fail(kDamaged);
  // Another type is well-formed but not meant for this reader, so it gets its own message and is
  // not called damaged.
  if (value != kAuthEnvelopedData) return Fail("the file is not enciphered for a key (no CMS authenticated envelope)");
  if (!ber.Header(tag, length, indefinite) || tag != 0xA0) return Fail(kDamaged);
  if (!ber.Header(tag, length, indefinite) || tag != kSequence) return Fail(kDamaged);
  // version, originator information (skipped), recipients.
  if (!ber.Header(tag, length, indefinite) || tag != kInteger || indefinite || !ber.Bytes(length, value))
    return Fail(kDamaged);
  if (!ber.Header(tag, length, indefinite) || indefinite) return Fail(kDamaged);
  if (tag == 0xA0) {
    // The originator information is optional. When present it is read and dropped, and the next
    // header must then be the SET tested below.
    if (!ber.Bytes(length, value) || !ber.Header(tag, length, indefinite) || indefinite) return Fail(kDamaged);
  }
  if (tag != kSet || !ber.Bytes(length, recipients)) return Fail(kDamaged);
  return true;
}

// Gives the issuer's encoding followed directly by the serial number's, which is the content of
// the SEQUENCE that names a recipient. Without a certificate the result is empty and no entry is
// preferred.
std::vector<uint8_t> CCmsEnvelope::RecipientId(X509* certificate) {
  Bytes ownId;
  if (!certificate) return ownId;
  unsigned char* der = nullptr;
  const int issuerSize = f.i2d_X509_NAME(f.X509_get_issuer_name(certificate), &der);
  if (issuerSize > 0) ownId.assign(der, der + issuerSize);
  f.CRYPTO_free(der, __FILE__, __LINE__);
  der = nullptr;
  const int serialSize = f.i2d_ASN1_INTEGER(f.X509_get_serialNumber(certificate), &der);
  if (serialSize > 0) ownId.insert(ownId.end(), der, der + serialSize);
  f.CRYPTO_free(der, __FILE__, __LINE__);
  return ownId;
}

// Collects the entries that could be opened with an RSA key. An entry with an unexpected layout or
// algorithm is passed over, so one foreign recipient does not spoil the file for the others.
std::vector<CCmsEnvelope::CRecipient> CCmsEnvelope::ParseRecipients(const std::vector<uint8_t>& recipients,
                                                                   const std::vector<uint8_t>& ownId) {
  std::vector<CRecipient> candidates;
  DerCursor list(recipients.data(), recipients.size());
  for (Der info; list.Next(info);) {
    if (info.tag != kSequence) continue;  // other kinds of recipient are not ours
    DerCursor fields(info);
    Der version, rid, algorithm, wrapped;
    if (!fields.Expect(kInteger, version) || !fields.Next(rid) || !fields.Expect(kSequence, algorithm) ||
        !fields.Expect(kOctets, wrapped))
      continue;
    CRecipient c;
    // An entry that names its recipient in another way gets an empty id. It stays a candidate but
    // never counts as a match.
    c.id = rid.tag == kSequence ? rid.Content() : Bytes();
    c.wrapped = wrapped.Content();
    DerCursor alg(algorithm);
    Der oid, params;
    if (!alg.Expect(kOid, oid)) continue;
    if (oid.Content() == kRsaEncryption) {
      c.oaep = false;
    } else if (oid.Content() == kRsaesOaep) {
      c.oaep = true;
      c.oaepHash = kSha1;  // the default of RSAES-OAEP-params
      if (alg.Next(params) && params.tag == kSequence) {
        // Only the parameter tagged [0], the hash, is looked at; when it is absent SHA-1 stays in
        // force.
        DerCursor p(params);
        for (Der item; p.Next(item);) {
          if (item.tag != 0xA0) continue;
          DerCursor hashAlg(item);
          Der seq, hashOid;
          if (hashAlg.Expect(kSequence, seq) && DerCursor(seq).Expect(kOid, hashOid)) c.oaepHash = hashOid.Content();
        }
      }
      if (c.oaepHash != kSha1 && c.oaepHash != kSha256) continue;
    } else {
      continue;
    }
    // The entry naming our certificate is tried first.
    if (!ownId.empty() && c.id == ownId) candidates.insert(candidates.begin(), c);
    else candidates.push_back(c);
  }
  return candidates;
}

// Tries the key on each candidate in turn and stops at the first that yields a key of the right
// size. An empty result means that none did.
std::vector<uint8_t> CCmsEnvelope::UnwrapContentKey(EVP_PKEY* key, const std::vector<CRecipient>& candidates) {
  Bytes contentKey;
  for (const CRecipient& c : candidates) {
    auto pctx = OwnSslObject(f.EVP_PKEY_CTX_new(key, nullptr), f.EVP_PKEY_CTX_free);
    if (!pctx || f.EVP_PKEY_decrypt_init(pctx.get()) != 1) continue;
    if (c.oaep) {
      // The same hash serves for OAEP and its mask function, as in the containers Encrypt writes.
      const EVP_MD* md = c.oaepHash == kSha256 ? f.EVP_sha256() : f.EVP_sha1();
      if (f.EVP_PKEY_CTX_set_rsa_padding(pctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
          f.EVP_PKEY_CTX_set_rsa_oaep_md(pctx.get(), md) != 1 || f.EVP_PKEY_CTX_set_rsa_mgf1_md(pctx.get(), md) != 1)
        continue;
    } else if (f.EVP_PKEY_CTX_set_rsa_padding(pctx.get(), RSA_PKCS1_PADDING) != 1) {
      continue;
    }
    size_t size = 0;
    // The first call only asks for the output size; the second deciphers and sets `size` to the
    // real length.
    if (f.EVP_PKEY_decrypt(pctx.get(), nullptr, &size, c.wrapped.data(), c.wrapped.size()) != 1) continue;
    Bytes plain(size);
    // Padding that happens to decipher is not enough: AES-256 needs exactly 32 bytes, and any
    // other length moves on to the next entry.
    if (f.EVP_PKEY_decrypt(pctx.get(), plain.data(), &size, c.wrapped.data(), c.wrapped.size()) == 1 &&
        size == kKeySize) {
      contentKey.assign(plain.begin(), plain.begin() + static_cast<long>(size));
      f.OPENSSL_cleanse(plain.data(), plain.size());
      break;
    }
    // The buffer may hold key bytes even after a failed try, so it is cleared on this path too.
    f.OPENSSL_cleanse(plain.data(), plain.size());
  }
  return contentKey;
}

// Leaves the stream at the content's header. `infoIndefinite` goes back to Decrypt, which has to
// read the matching end mark after the content.
bool CCmsEnvelope::ReadContentAlgorithm(BerStream& ber, bool& infoIndefinite, std::vector<uint8_t>& nonce,
                                        size_t& tagSize) {
  // EncryptedContentInfo: type, algorithm, then the content.
  uint8_t tag;
  size_t length, infoLength;
  bool indefinite;
  Bytes value;
  if (!ber.Header(tag, infoLength, infoIndefinite) || tag != kSequence) return Fail(kDamaged);
  if (!ber.Header(tag, length, indefinite) || tag != kOid || indefinite || !ber.Bytes(length, value))
    return Fail(kDamaged);
  if (!ber.Header(tag, length, indefinite) || tag != kSequence || indefinite || !ber.Bytes(length, value))
    return Fail(kDamaged);
  DerCursor alg(value.data(), value.size());
  Der oid, params, nonceValue, icv;
  if (!alg.Expect(kOid, oid) || oid.Content() != kAes256Gcm)
    return Fail("the file is enciphered with a cipher this program does not read");
  if (!alg.Expect(kSequence, params)) return Fail(kDamaged);
  DerCursor p(params);
  // The nonce comes from the file, so its length is bounded before it is passed on to the cipher.
  if (!p.Expect(kOctets, nonceValue) || nonceValue.size == 0 || nonceValue.size > 64) return Fail(kDamaged);
  nonce = nonceValue.Content();
  // When the length is absent, `tagSize` keeps the caller's default. When present it must be a
  // one-byte INTEGER from 12 to 16.
  if (p.Next(icv)) {
    if (icv.tag != kInteger || icv.size != 1 || icv.data[0] < 12 || icv.data[0] > 16) return Fail(kDamaged);
    tagSize = icv.data[0];
  }
  return true;
}

// Accepts the content as one primitive value or as a row of OCTET STRING pieces, and passes each
// deciphered part on as it comes. The cipher context runs on across the pieces, so their borders
// do not affect the result.
bool CCmsEnvelope::DecipherContent(BerStream& ber, EVP_CIPHER_CTX* ctx, const Sink& out) {
  std::vector<uint8_t> plain(CHUNK + 16);
  // A false from the stream can mean bad input or a failed sink; this flag lets the error text
  // tell them apart.
  bool sinkFailed = false;
  auto decipher = [&](const uint8_t* data, size_t size) {
    int written = 0;
    if (f.EVP_DecryptUpdate(ctx, plain.data(), &written, data, static_cast<int>(size)) != 1) return false;
    // Sets the flag and returns false in one expression, which stops the stream.
    if (!out(plain.data(), static_cast<size_t>(written))) return !(sinkFailed = true);
    return true;
  };
  // Works through a piece of any declared length with one fixed buffer: a piece of two and a half
  // times CHUNK takes three turns.
  auto streamPieces = [&](size_t n) {
    while (n) {
      const size_t take = std::min(n, CHUNK);
      if (!ber.Stream(take, decipher)) return false;
      n -= take;
    }
    return true;
  };
  uint8_t tag;
  size_t length;
  bool indefinite;
  if (!ber.Header(tag, length, indefinite)) return Fail(kDamaged);
  // The primitive form holds all the enciphered bytes directly, without inner headers.
  if (tag == 0x80 && !indefinite) {
    if (!streamPieces(length)) return Fail(sinkFailed ? "the deciphered file could not be written" : kDamaged);
  } else if (tag == 0xA0) {
    // Constructed: OCTET STRING pieces, up to the end mark or the length.
    size_t left = length;
    for (;;) {
      // With a definite length the pieces end when it is used up; otherwise only the end mark
      // tested below stops the loop.
      if (!indefinite && left == 0) break;
      uint8_t pieceTag;
      size_t pieceLength;
      bool pieceIndefinite;
      if (!ber.Header(pieceTag, pieceLength, pieceIndefinite)) return Fail(kDamaged);
      if (indefinite && pieceTag == 0 && pieceLength == 0) break;
      if (pieceTag != kOctets || pieceIndefinite) return Fail(kDamaged);
      if (!indefinite) {
        // A piece of 300 bytes has a 4-byte header: two bytes plus two more, because Length gives
        // three bytes for 300. One of 100 bytes has just two.
        const size_t head = 2 + (pieceLength < 0x80 ? 0 : Length(pieceLength).size() - 1);
        // A piece must not reach past the value around it; the test also keeps `left` from
        // wrapping below zero.
        if (left < head + pieceLength) return Fail(kDamaged);
        left -= head + pieceLength;
      }
      if (!streamPieces(pieceLength)) return Fail(sinkFailed ? "the deciphered file could not be written" : kDamaged);
    }
  } else {
    return Fail(kDamaged);
  }
  return true;
}

// Runs last because GCM can judge the content only after all of it has passed through the context.
// Its result decides whether the whole of Decrypt succeeds.
bool CCmsEnvelope::CheckTag(BerStream& ber, EVP_CIPHER_CTX* ctx, size_t tagSize) {
  uint8_t tag;
  size_t length;
  bool indefinite;
  if (!ber.Header(tag, length, indefinite) || indefinite) return Fail(kDamaged);
  // Such attributes take part in the check value, so skipping them would make every such file look
  // changed.
  if (tag == 0xA1) return Fail("the file carries authenticated attributes, which this program does not read");
  Bytes mac;
  // The length must equal the one announced with the algorithm, so a file cannot state one size
  // and carry another.
  if (tag != kOctets || length != tagSize || !ber.Bytes(length, mac)) return Fail(kDamaged);
  // GCM writes nothing at the end; the buffer is there for the call's contract.
  uint8_t rest[EVP_MAX_BLOCK_LENGTH];
  int last = 0;
  // The expected value is set before the final call, because that call does the comparison and
  // fails on a mismatch.
  if (f.EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), mac.data()) != 1 ||
      f.EVP_DecryptFinal_ex(ctx, rest, &last) != 1) {
    f.ERR_clear_error();
    return Fail("the file was changed after it was enciphered (its check value does not match)");
  }
  return true;
}
