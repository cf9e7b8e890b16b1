#pragma once
// The OpenSSL functions of keys, certificates and enciphered files, bound at
// run time from the crypto library like the other tables of OpenSsl.h.
#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

#include "platform/win32/OpenSsl.h"

struct OpenSslKeyFunctions {
  // keys
  decltype(&::EVP_PKEY_CTX_new_id) EVP_PKEY_CTX_new_id;
  decltype(&::EVP_PKEY_CTX_new) EVP_PKEY_CTX_new;
  decltype(&::EVP_PKEY_CTX_free) EVP_PKEY_CTX_free;
  decltype(&::EVP_PKEY_keygen_init) EVP_PKEY_keygen_init;
  decltype(&::EVP_PKEY_CTX_set_rsa_keygen_bits) EVP_PKEY_CTX_set_rsa_keygen_bits;
  decltype(&::EVP_PKEY_keygen) EVP_PKEY_keygen;
  decltype(&::EVP_PKEY_free) EVP_PKEY_free;
  decltype(&::EVP_PKEY_get_bits) EVP_PKEY_get_bits;
  decltype(&::EVP_PKEY_get_base_id) EVP_PKEY_get_base_id;
  decltype(&::EVP_PKEY_encrypt_init) EVP_PKEY_encrypt_init;
  decltype(&::EVP_PKEY_encrypt) EVP_PKEY_encrypt;
  decltype(&::EVP_PKEY_decrypt_init) EVP_PKEY_decrypt_init;
  decltype(&::EVP_PKEY_decrypt) EVP_PKEY_decrypt;
  decltype(&::EVP_PKEY_CTX_set_rsa_padding) EVP_PKEY_CTX_set_rsa_padding;
  decltype(&::EVP_PKEY_CTX_set_rsa_oaep_md) EVP_PKEY_CTX_set_rsa_oaep_md;
  decltype(&::EVP_PKEY_CTX_set_rsa_mgf1_md) EVP_PKEY_CTX_set_rsa_mgf1_md;
  decltype(&::EVP_sha256) EVP_sha256;
  decltype(&::EVP_sha1) EVP_sha1;
  // certificates
  decltype(&::X509_new) X509_new;
  decltype(&::X509_free) X509_free;
  decltype(&::X509_set_version) X509_set_version;
  decltype(&::X509_set_serialNumber) X509_set_serialNumber;
  decltype(&::X509_get_serialNumber) X509_get_serialNumber;
  decltype(&::X509_get_subject_name) X509_get_subject_name;
  decltype(&::X509_get_issuer_name) X509_get_issuer_name;
  decltype(&::X509_set_subject_name) X509_set_subject_name;
  decltype(&::X509_set_issuer_name) X509_set_issuer_name;
  decltype(&::X509_getm_notBefore) X509_getm_notBefore;
  decltype(&::X509_getm_notAfter) X509_getm_notAfter;
  decltype(&::X509_gmtime_adj) X509_gmtime_adj;
  decltype(&::X509_set_pubkey) X509_set_pubkey;
  decltype(&::X509_get0_pubkey) X509_get0_pubkey;
  decltype(&::X509_sign) X509_sign;
  decltype(&::X509_check_private_key) X509_check_private_key;
  decltype(&::X509_cmp) X509_cmp;
  decltype(&::X509_NAME_new) X509_NAME_new;
  decltype(&::X509_NAME_free) X509_NAME_free;
  decltype(&::X509_NAME_add_entry_by_txt) X509_NAME_add_entry_by_txt;
  decltype(&::X509_NAME_get_text_by_NID) X509_NAME_get_text_by_NID;
  decltype(&::i2d_X509_NAME) i2d_X509_NAME;
  decltype(&::i2d_ASN1_INTEGER) i2d_ASN1_INTEGER;
  decltype(&::BN_new) BN_new;
  decltype(&::BN_free) BN_free;
  decltype(&::BN_rand) BN_rand;
  decltype(&::BN_to_ASN1_INTEGER) BN_to_ASN1_INTEGER;
  // PEM files and memory
  decltype(&::BIO_new_file) BIO_new_file;
  decltype(&::BIO_new_mem_buf) BIO_new_mem_buf;
  decltype(&::BIO_s_mem) BIO_s_mem;
  decltype(&::BIO_new) BIO_new;
  decltype(&::BIO_ctrl) BIO_ctrl;
  decltype(&::BIO_free) BIO_free;
  decltype(&::PEM_write_bio_PKCS8PrivateKey) PEM_write_bio_PKCS8PrivateKey;
  decltype(&::PEM_write_bio_X509) PEM_write_bio_X509;
  decltype(&::PEM_read_bio_PrivateKey) PEM_read_bio_PrivateKey;
  decltype(&::PEM_read_bio_X509) PEM_read_bio_X509;
  // ciphers
  decltype(&::EVP_CIPHER_CTX_new) EVP_CIPHER_CTX_new;
  decltype(&::EVP_CIPHER_CTX_free) EVP_CIPHER_CTX_free;
  decltype(&::EVP_CIPHER_CTX_ctrl) EVP_CIPHER_CTX_ctrl;
  decltype(&::EVP_EncryptInit_ex) EVP_EncryptInit_ex;
  decltype(&::EVP_EncryptUpdate) EVP_EncryptUpdate;
  decltype(&::EVP_EncryptFinal_ex) EVP_EncryptFinal_ex;
  decltype(&::EVP_DecryptInit_ex) EVP_DecryptInit_ex;
  decltype(&::EVP_DecryptUpdate) EVP_DecryptUpdate;
  decltype(&::EVP_DecryptFinal_ex) EVP_DecryptFinal_ex;
  decltype(&::EVP_aes_256_gcm) EVP_aes_256_gcm;
  decltype(&::EVP_aes_256_cbc) EVP_aes_256_cbc;
  // the counter mode of AES entries in ZIP archives, made of single blocks
  decltype(&::EVP_aes_128_ecb) EVP_aes_128_ecb;
  decltype(&::EVP_aes_192_ecb) EVP_aes_192_ecb;
  decltype(&::EVP_aes_256_ecb) EVP_aes_256_ecb;
  decltype(&::EVP_CIPHER_CTX_set_padding) EVP_CIPHER_CTX_set_padding;
  decltype(&::RAND_bytes) RAND_bytes;
  decltype(&::OPENSSL_cleanse) OPENSSL_cleanse;
  decltype(&::CRYPTO_free) CRYPTO_free;
  // errors
  decltype(&::ERR_get_error) ERR_get_error;
  decltype(&::ERR_error_string_n) ERR_error_string_n;
  decltype(&::ERR_clear_error) ERR_clear_error;
};

// An object of the library owned with the library function that frees it
// (a function of OpenSslKeyFunctions, or a lambda over one).
template <class T, class D>
std::unique_ptr<T, D> OwnSslObject(T* p, D d) {
  return std::unique_ptr<T, D>(p, d);
}

// The key functions, bound once per process from the crypto library; null
// when it or one of them is missing (OpenSslLoadError tells why on the
// thread that first asked, OpenSslKeysError on any thread). Later calls
// give the first result.
const OpenSslKeyFunctions* OpenSslKeys();
// Why OpenSslKeys gives null, in words; empty when it does not.
std::string OpenSslKeysError();
