/*
 * Binds the key, certificate and cipher functions of the crypto library into one table, once per
 * process. OpenSslKeys and OpenSslKeysError both read the same static result through Binding, so
 * whichever is called first does the work and the two always agree. The load and lookup are left
 * to OpenSslBind, which fills all slots or none.
 */
#include "platform/win32/OpenSslKeys.h"

namespace {

// The outcome of the single binding attempt: the table counts only when ready is true, and error
// and failure only when it is false.
struct KeyBinding {
  OpenSslKeyFunctions functions{};
  bool ready = false;
  DWORD error = 0;
  std::string failure;
};

// Runs once, from Binding. The slots point into the local binding while OpenSslBind fills them;
// returning it by value is fine because the fields hold plain addresses inside the library.
KeyBinding BindKeys() {
  KeyBinding binding;
  OpenSslKeyFunctions& f = binding.functions;
  // A function added to OpenSslKeyFunctions needs a line here as well: without one its field stays
  // null while ready still becomes true, and the first call through it crashes. In turn, one name
  // the library lacks makes the whole table unavailable, so an older library without
  // EVP_PKEY_get_bits, for example, is refused entirely.
  const OpenSslFunction table[] = {
      OPENSSL_FUNCTION(f, EVP_PKEY_CTX_new_id),
      OPENSSL_FUNCTION(f, EVP_PKEY_CTX_new),
      OPENSSL_FUNCTION(f, EVP_PKEY_CTX_free),
      OPENSSL_FUNCTION(f, EVP_PKEY_keygen_init),
      OPENSSL_FUNCTION(f, EVP_PKEY_CTX_set_rsa_keygen_bits),
      OPENSSL_FUNCTION(f, EVP_PKEY_keygen),
      OPENSSL_FUNCTION(f, EVP_PKEY_free),
      OPENSSL_FUNCTION(f, EVP_PKEY_get_bits),
      OPENSSL_FUNCTION(f, EVP_PKEY_get_base_id),
      OPENSSL_FUNCTION(f, EVP_PKEY_encrypt_init),
      OPENSSL_FUNCTION(f, EVP_PKEY_encrypt),
      OPENSSL_FUNCTION(f, EVP_PKEY_decrypt_init),
      OPENSSL_FUNCTION(f, EVP_PKEY_decrypt),
      OPENSSL_FUNCTION(f, EVP_PKEY_CTX_set_rsa_padding),
      OPENSSL_FUNCTION(f, EVP_PKEY_CTX_set_rsa_oaep_md),
      OPENSSL_FUNCTION(f, EVP_PKEY_CTX_set_rsa_mgf1_md),
      OPENSSL_FUNCTION(f, EVP_sha256),
      OPENSSL_FUNCTION(f, EVP_sha1),
      OPENSSL_FUNCTION(f, X509_new),
      OPENSSL_FUNCTION(f, X509_free),
      OPENSSL_FUNCTION(f, X509_set_version),
      OPENSSL_FUNCTION(f, X509_set_serialNumber),
      OPENSSL_FUNCTION(f, X509_get_serialNumber),
      OPENSSL_FUNCTION(f, X509_get_subject_name),
      OPENSSL_FUNCTION(f, X509_get_issuer_name),
      OPENSSL_FUNCTION(f, X509_set_subject_name),
      OPENSSL_FUNCTION(f, X509_set_issuer_name),
      OPENSSL_FUNCTION(f, X509_getm_notBefore),
      OPENSSL_FUNCTION(f, X509_getm_notAfter),
      OPENSSL_FUNCTION(f, X509_gmtime_adj),
      OPENSSL_FUNCTION(f, X509_set_pubkey),
      OPENSSL_FUNCTION(f, X509_get0_pubkey),
      OPENSSL_FUNCTION(f, X509_sign),
      OPENSSL_FUNCTION(f, X509_check_private_key),
      OPENSSL_FUNCTION(f, X509_cmp),
      OPENSSL_FUNCTION(f, X509_NAME_new),
      OPENSSL_FUNCTION(f, X509_NAME_free),
      OPENSSL_FUNCTION(f, X509_NAME_add_entry_by_txt),
      OPENSSL_FUNCTION(f, X509_NAME_get_text_by_NID),
      OPENSSL_FUNCTION(f, i2d_X509_NAME),
      OPENSSL_FUNCTION(f, i2d_ASN1_INTEGER),
      OPENSSL_FUNCTION(f, BN_new),
      OPENSSL_FUNCTION(f, BN_free),
      OPENSSL_FUNCTION(f, BN_rand),
      OPENSSL_FUNCTION(f, BN_to_ASN1_INTEGER),
      OPENSSL_FUNCTION(f, BIO_new_file),
      OPENSSL_FUNCTION(f, BIO_new_mem_buf),
      OPENSSL_FUNCTION(f, BIO_s_mem),
      OPENSSL_FUNCTION(f, BIO_new),
      OPENSSL_FUNCTION(f, BIO_ctrl),
      OPENSSL_FUNCTION(f, BIO_free),
      OPENSSL_FUNCTION(f, PEM_write_bio_PKCS8PrivateKey),
      OPENSSL_FUNCTION(f, PEM_write_bio_X509),
      OPENSSL_FUNCTION(f, PEM_read_bio_PrivateKey),
      OPENSSL_FUNCTION(f, PEM_read_bio_X509),
      OPENSSL_FUNCTION(f, EVP_CIPHER_CTX_new),
      OPENSSL_FUNCTION(f, EVP_CIPHER_CTX_free),
      OPENSSL_FUNCTION(f, EVP_CIPHER_CTX_ctrl),
      OPENSSL_FUNCTION(f, EVP_EncryptInit_ex),
      OPENSSL_FUNCTION(f, EVP_EncryptUpdate),
      OPENSSL_FUNCTION(f, EVP_EncryptFinal_ex),
      OPENSSL_FUNCTION(f, EVP_DecryptInit_ex),
      OPENSSL_FUNCTION(f, EVP_DecryptUpdate),
      OPENSSL_FUNCTION(f, EVP_DecryptFinal_ex),
      OPENSSL_FUNCTION(f, EVP_aes_256_gcm),
      OPENSSL_FUNCTION(f, EVP_aes_256_cbc),
      OPENSSL_FUNCTION(f, EVP_aes_128_ecb),
      OPENSSL_FUNCTION(f, EVP_aes_192_ecb),
      OPENSSL_FUNCTION(f, EVP_aes_256_ecb),
      OPENSSL_FUNCTION(f, EVP_CIPHER_CTX_set_padding),
      OPENSSL_FUNCTION(f, RAND_bytes),
      OPENSSL_FUNCTION(f, OPENSSL_cleanse),
      OPENSSL_FUNCTION(f, CRYPTO_free),
      OPENSSL_FUNCTION(f, ERR_get_error),
      OPENSSL_FUNCTION(f, ERR_error_string_n),
      OPENSSL_FUNCTION(f, ERR_clear_error),
  };
  if (!OpenSslBind(OpenSslLibrary::Crypto, table, sizeof(table) / sizeof(table[0]))) {
    // Both are taken at once, while they still describe this failure; the text lives per thread
    // and would be lost to other threads otherwise.
    binding.error = GetLastError();
    binding.failure = OpenSslLoadError();
    return binding;
  }
  binding.ready = true;
  return binding;
}

const KeyBinding& Binding() {
  // Initialised by the first caller while others wait, then only read, so no lock is needed
  // afterwards. A failed result is kept for the life of the process.
  static const KeyBinding binding = BindKeys();
  return binding;
}

}  // namespace

// On failure this sets only the error code and leaves the thread's OpenSslLoadError text alone; a
// caller on a thread that did not do the binding gets the reason from OpenSslKeysError.
const OpenSslKeyFunctions* OpenSslKeys() {
  const KeyBinding& binding = Binding();
  if (!binding.ready) {
    SetLastError(binding.error);
    return nullptr;
  }
  return &binding.functions;
}

// May itself trigger the binding, so it gives a true answer even when OpenSslKeys has not been
// called yet.
std::string OpenSslKeysError() {
  const KeyBinding& binding = Binding();
  return binding.ready ? std::string() : binding.failure;
}
