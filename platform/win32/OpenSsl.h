#pragma once
// OpenSSL 3, bound at run time by file name, so that a program starts, and
// its plain features work, where the libraries are missing.
//
// This is the one place that opens the two libraries and resolves their
// functions by name. A user declares a table of function pointers (with the
// types of the OpenSSL headers, which are read for declarations only: nothing
// of OpenSSL is linked) and binds it with OpenSslBind, all or nothing. The TLS
// functions of the sockets are one such table (OpenSslTls below); other parts
// bind their own tables the same way.
//
// A library is opened once per process, by its file name through the
// system's loader ("libssl.so.3", "libcrypto.so.3"), and stays loaded.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstddef>
#include <string>
#include <type_traits>

#include "platform/win32/WinTypes.h"

enum class OpenSslLibrary { Crypto, Ssl };

// The files loaded unless OpenSslUseLibraryFiles names others.
constexpr const char* OPENSSL_SSL_LIBRARY_FILE = "libssl.so.3";
constexpr const char* OPENSSL_CRYPTO_LIBRARY_FILE = "libcrypto.so.3";

// One slot of a table: the exported name and the address of the pointer that
// receives it. Make them with OPENSSL_FUNCTION(table, name).
struct OpenSslFunction {
  const char* name;
  void* slot;
};

template <class F>
constexpr OpenSslFunction OpenSslSlot(const char* name, F** slot) {
  static_assert(std::is_function_v<F>, "a slot holds a function pointer");
  return {name, static_cast<void*>(slot)};
}
#define OPENSSL_FUNCTION(table, function) OpenSslSlot(#function, &(table).function)

// Replaces the file names that are loaded (null keeps the current one); only
// a library that is not loaded yet takes the new name. For a program that
// ships its own copy, and for checking how the system runs without OpenSSL.
void OpenSslUseLibraryFiles(const char* ssl, const char* crypto);

// Loads the library once. FALSE with ERROR_MOD_NOT_FOUND when it cannot be
// loaded; a failed name is not tried again until another name is set.
BOOL OpenSslLoad(OpenSslLibrary library);

// Resolves every function of the table from the library (and the libraries
// it depends on, so that the SSL library also yields the crypto functions it
// was built with). FALSE with ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND,
// and every slot null, when one is missing.
BOOL OpenSslBind(OpenSslLibrary library, const OpenSslFunction* functions, size_t count);

// Why the last load or bind of this thread failed, in words for a log or a
// message ("" after success).
std::string OpenSslLoadError();

// The functions that TLS connections use.
struct OpenSslTlsFunctions {
  decltype(&::OPENSSL_init_ssl) OPENSSL_init_ssl;
  decltype(&::TLS_client_method) TLS_client_method;
  decltype(&::TLS_server_method) TLS_server_method;
  decltype(&::SSL_CTX_new) SSL_CTX_new;
  decltype(&::SSL_CTX_free) SSL_CTX_free;
  decltype(&::SSL_CTX_ctrl) SSL_CTX_ctrl;
  decltype(&::SSL_CTX_set_verify) SSL_CTX_set_verify;
  decltype(&::SSL_CTX_set_default_passwd_cb) SSL_CTX_set_default_passwd_cb;
  decltype(&::SSL_new) SSL_new;
  decltype(&::SSL_free) SSL_free;
  decltype(&::SSL_set_fd) SSL_set_fd;
  decltype(&::SSL_get_fd) SSL_get_fd;
  decltype(&::SSL_connect) SSL_connect;
  decltype(&::SSL_accept) SSL_accept;
  decltype(&::SSL_read) SSL_read;
  decltype(&::SSL_write) SSL_write;
  decltype(&::SSL_shutdown) SSL_shutdown;
  decltype(&::SSL_get_error) SSL_get_error;
  decltype(&::SSL_use_certificate_file) SSL_use_certificate_file;
  decltype(&::SSL_use_PrivateKey_file) SSL_use_PrivateKey_file;
  decltype(&::SSL_check_private_key) SSL_check_private_key;
  decltype(&::SSL_get1_peer_certificate) SSL_get1_peer_certificate;
  decltype(&::X509_free) X509_free;
  decltype(&::X509_cmp) X509_cmp;
  decltype(&::i2d_X509) i2d_X509;
  decltype(&::PEM_read_bio_X509) PEM_read_bio_X509;
  decltype(&::BIO_new_file) BIO_new_file;
  decltype(&::BIO_free) BIO_free;
  decltype(&::ERR_get_error) ERR_get_error;
  decltype(&::ERR_error_string_n) ERR_error_string_n;
  decltype(&::ERR_clear_error) ERR_clear_error;
};

// The TLS functions, bound and OpenSSL initialised once per process; null
// when the SSL library or one of them is missing (OpenSslLoadError tells why
// on the thread that first asked). Later calls give the first result.
const OpenSslTlsFunctions* OpenSslTls();

// The message-digest functions (checksums of backup archives).
struct OpenSslDigestFunctions {
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
  decltype(&::EVP_sha256) EVP_sha256;
  decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
  decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
  decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;
};

// The digest functions, bound once per process from the crypto library;
// null when it or one of them is missing (OpenSslLoadError tells why on the
// thread that first asked). Later calls give the first result.
const OpenSslDigestFunctions* OpenSslDigest();
