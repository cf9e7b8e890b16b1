#pragma once
// CCertificateGenerator: a self-signed TLS certificate with its private key,
// for the network administration console and the agent.
//
// One PEM file (mode 0600, written whole or not at all) holds the private
// key, enciphered with the given password (PKCS #8, AES-256), then the
// certificate. The key is RSA of at least MIN_KEY_BITS bits whatever smaller
// size is asked for, the certificate X.509 v3, signed with SHA-256, with a
// random serial number, valid from now for the given number of days, its
// subject (= issuer) made of the fields that are not empty.
#include "util/KString.h"

class CCertificateGenerator {
 public:
  static constexpr int MIN_KEY_BITS = 3072;
  static constexpr int MAX_KEY_BITS = 16384;

  // Results of Generate: 0, or the number of the step that failed.
  enum {
    OK = 0,
    ERR_KEY_OBJECT = 1,
    ERR_KEY_GENERATION = 2,
    ERR_FILE = 3,
    ERR_KEY_WRITE = 4,
    ERR_CERTIFICATE_OBJECT = 10,
    ERR_VERSION = 11,
    ERR_SIGN = 12,
    ERR_CERTIFICATE_WRITE = 13,
    ERR_COUNTRY = 20,  // 20..26: the subject fields in the order below
    ERR_STATE = 21,
    ERR_LOCALITY = 22,
    ERR_ORGANISATION = 23,
    ERR_UNIT = 24,
    ERR_COMMON_NAME = 25,
    ERR_EMAIL = 26,
    ERR_KEY_SIZE = 27,    // not a number, or below 128
    ERR_NO_OPENSSL = 28,  // OpenSSL's crypto library could not be loaded
    ERR_NO_PASSWORD = 29, // a private key is never written without one
  };

  KString m_strCountry;
  KString m_strState;
  KString m_strLocality;
  KString m_strOrganisation;
  KString m_strUnit;
  KString m_strCommonName;
  KString m_strEmail;
  KString m_strKeySize{u"3072"};
  int m_nDays = 999;
  KString m_strPassword;
  // The key is written without a password: for a server of this program
  // that reads it unattended (the tape-sharing server). The caller keeps
  // the file in a private folder.
  BOOL m_bPlainKey = FALSE;

  int Generate(const TCHAR* path);
  // Why the last Generate failed, in words.
  const KString& GetErrorText() const { return m_strError; }
  // The key size Generate uses for a typed size; 0 when it is refused.
  static int EffectiveKeyBits(const KString& typed);

 private:
  int Fail(int code, const char* text);
  KString m_strError;
};

// The key and certificate that a server of this program presents, in one
// PEM file `fileName` of the folder `folderName` of the per-user data
// folder, made on first use (key without password: the folder is the
// owner's alone, 0700) and kept, since clients pin its fingerprint. Empty,
// with the reason, when it cannot be made.
KString EnsureServerCertificate(const TCHAR* folderName, const TCHAR* fileName, const TCHAR* organisation,
                                KString& error);
