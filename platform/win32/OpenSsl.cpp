/*
 * Loads the SSL and crypto libraries with dlopen and fills tables of function pointers from them
 * with dlsym. A load goes through one LibraryState for each library, guarded by g_lock, which
 * remembers the handle or the failure. OpenSslBind builds on that load, and OpenSslTls and
 * OpenSslDigest each run it once over their own table and keep the outcome in a function-local
 * static. New file names must therefore be set before the first load, and before the first call of
 * those two. Failures leave a text in t_error for the calling thread and a code in SetLastError.
 */
#include "platform/win32/OpenSsl.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace {

struct LibraryState {
  explicit LibraryState(const char* name) : file(name) {}
  std::string file;
  // Never passed to dlclose, so function pointers taken from it stay valid.
  void* handle = nullptr;
  bool failed = false;  // `file` could not be loaded; not tried again
  std::string failure;
};

// Guards both LibraryState objects; t_error needs no lock because each thread has its own.
std::mutex g_lock;
thread_local std::string t_error;

// Made on first use: the program's own static initialisers load the
// libraries, and must never find this state unmade (or see it made again
// over what they loaded).
LibraryState& State(OpenSslLibrary library) {
  // The order matters: crypto is index 0 and SSL index 1, as the return below selects them.
  static LibraryState libraries[2] = {LibraryState(OPENSSL_CRYPTO_LIBRARY_FILE),
                                      LibraryState(OPENSSL_SSL_LIBRARY_FILE)};
  return libraries[library == OpenSslLibrary::Ssl ? 1 : 0];
}

// Caller holds g_lock.
void* LoadLocked(OpenSslLibrary library) {
  LibraryState& state = State(library);
  // A remembered failure returns null here without touching the disk again.
  if (state.handle || state.failed) return state.handle;
  // Clears an older loader error, so that the text read below belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols from satisfying those of libraries loaded later.
  state.handle = dlopen(state.file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!state.handle) {
    const char* why = dlerror();
    state.failed = true;
    state.failure = "OpenSSL 3 is not available: cannot load " + state.file + (why ? std::string(" (") + why + ")" : "");
  }
  return state.handle;
}

void SetName(OpenSslLibrary library, const char* file) {
  LibraryState& state = State(library);
  // Setting the same name again keeps the failed mark, so it does not cause a new attempt; a
  // different name clears it.
  if (!file || state.handle || state.file == file) return;
  state.file = file;
  state.failed = false;
  state.failure.clear();
}

}  // namespace

void OpenSslUseLibraryFiles(const char* ssl, const char* crypto) {
  std::lock_guard lock(g_lock);
  SetName(OpenSslLibrary::Ssl, ssl);
  SetName(OpenSslLibrary::Crypto, crypto);
}

BOOL OpenSslLoad(OpenSslLibrary library) {
  std::lock_guard lock(g_lock);
  if (LoadLocked(library)) {
    t_error.clear();
    return TRUE;
  }
  t_error = State(library).failure;
  SetLastError(ERROR_MOD_NOT_FOUND);
  return FALSE;
}

// Works in two steps: the library is loaded under the lock, then the names are looked up without
// it, since the handle stays open. With a count of 0 the result depends on the load alone.
BOOL OpenSslBind(OpenSslLibrary library, const OpenSslFunction* functions, size_t count) {
  void* handle;
  {
    std::lock_guard lock(g_lock);
    handle = LoadLocked(library);
    // Copied while the lock is held, because SetName on another thread may clear the text.
    if (!handle) t_error = State(library).failure;
  }
  auto clear = [&] {
    // The slots have different function pointer types behind void*, so they are zeroed as bytes.
    for (size_t i = 0; i < count; ++i) std::memset(functions[i].slot, 0, sizeof(void*));
  };
  if (!handle) {
    clear();
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  for (size_t i = 0; i < count; ++i) {
    void* address = dlsym(handle, functions[i].name);
    if (!address) {
      // Also undoes the slots filled before this one: if the third name is missing, the first two
      // become null again.
      clear();
      t_error = std::string("OpenSSL 3 is not usable: the function ") + functions[i].name + " is missing";
      SetLastError(ERROR_PROC_NOT_FOUND);
      return FALSE;
    }
    // A function pointer and a data pointer have the same size and
    // representation on every platform with dlsym.
    std::memcpy(functions[i].slot, &address, sizeof(void*));
  }
  t_error.clear();
  return TRUE;
}

std::string OpenSslLoadError() { return t_error; }

namespace {

struct TlsBinding {
  OpenSslTlsFunctions functions{};
  bool ready = false;
  DWORD error = 0;
  std::string failure;
};

// Keeps the error code and text inside the result, since the thread's own copies are overwritten
// by later calls. The table's slots point into the local binding, which is then returned by value
// with the resolved addresses.
TlsBinding BindTls() {
  TlsBinding binding;
  OpenSslTlsFunctions& f = binding.functions;
  const OpenSslFunction table[] = {
      OPENSSL_FUNCTION(f, OPENSSL_init_ssl),
      OPENSSL_FUNCTION(f, TLS_client_method),
      OPENSSL_FUNCTION(f, TLS_server_method),
      OPENSSL_FUNCTION(f, SSL_CTX_new),
      OPENSSL_FUNCTION(f, SSL_CTX_free),
      OPENSSL_FUNCTION(f, SSL_CTX_ctrl),
      OPENSSL_FUNCTION(f, SSL_CTX_set_verify),
      OPENSSL_FUNCTION(f, SSL_CTX_set_default_passwd_cb),
      OPENSSL_FUNCTION(f, SSL_new),
      OPENSSL_FUNCTION(f, SSL_free),
      OPENSSL_FUNCTION(f, SSL_set_fd),
      OPENSSL_FUNCTION(f, SSL_get_fd),
      OPENSSL_FUNCTION(f, SSL_connect),
      OPENSSL_FUNCTION(f, SSL_accept),
      OPENSSL_FUNCTION(f, SSL_read),
      OPENSSL_FUNCTION(f, SSL_write),
      OPENSSL_FUNCTION(f, SSL_shutdown),
      OPENSSL_FUNCTION(f, SSL_get_error),
      OPENSSL_FUNCTION(f, SSL_use_certificate_file),
      OPENSSL_FUNCTION(f, SSL_use_PrivateKey_file),
      OPENSSL_FUNCTION(f, SSL_check_private_key),
      OPENSSL_FUNCTION(f, SSL_get1_peer_certificate),
      OPENSSL_FUNCTION(f, X509_free),
      OPENSSL_FUNCTION(f, X509_cmp),
      OPENSSL_FUNCTION(f, i2d_X509),
      OPENSSL_FUNCTION(f, PEM_read_bio_X509),
      OPENSSL_FUNCTION(f, BIO_new_file),
      OPENSSL_FUNCTION(f, BIO_free),
      OPENSSL_FUNCTION(f, ERR_get_error),
      OPENSSL_FUNCTION(f, ERR_error_string_n),
      OPENSSL_FUNCTION(f, ERR_clear_error),
  };
  if (!OpenSslBind(OpenSslLibrary::Ssl, table, sizeof(table) / sizeof(table[0]))) {
    binding.error = GetLastError();
    binding.failure = OpenSslLoadError();
    return binding;
  }
  // Returns 0 on failure. The slots are filled by then, but ready stays false, so OpenSslTls does
  // not hand them out.
  if (!f.OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr)) {
    binding.error = ERROR_DLL_INIT_FAILED;
    binding.failure = "OpenSSL 3 could not be initialised";
    return binding;
  }
  binding.ready = true;
  return binding;
}

}  // namespace

const OpenSslTlsFunctions* OpenSslTls() {
  // The static runs BindTls once, and threads arriving meanwhile wait for it. A failure is final
  // too: naming another library file afterwards does not bring a new attempt.
  static const TlsBinding binding = BindTls();
  if (!binding.ready) {
    // Repeated on each failing call, so a thread that did not run the binding also gets the
    // reason.
    t_error = binding.failure;
    SetLastError(binding.error);
    return nullptr;
  }
  return &binding.functions;
}

namespace {

struct DigestBinding {
  OpenSslDigestFunctions functions{};
  bool ready = false;
  DWORD error = 0;
  std::string failure;
};

DigestBinding BindDigest() {
  DigestBinding binding;
  OpenSslDigestFunctions& f = binding.functions;
  const OpenSslFunction table[] = {
      OPENSSL_FUNCTION(f, EVP_MD_CTX_new),    OPENSSL_FUNCTION(f, EVP_MD_CTX_free),
      OPENSSL_FUNCTION(f, EVP_sha256),        OPENSSL_FUNCTION(f, EVP_DigestInit_ex),
      OPENSSL_FUNCTION(f, EVP_DigestUpdate),  OPENSSL_FUNCTION(f, EVP_DigestFinal_ex),
  };
  if (!OpenSslBind(OpenSslLibrary::Crypto, table, sizeof(table) / sizeof(table[0]))) {
    binding.error = GetLastError();
    binding.failure = OpenSslLoadError();
    return binding;
  }
  binding.ready = true;
  return binding;
}

}  // namespace

// Follows the pattern of OpenSslTls, but needs only the crypto library and makes no initialisation
// call after binding. The table belongs to the static, so callers must not free it.
const OpenSslDigestFunctions* OpenSslDigest() {
  static const DigestBinding binding = BindDigest();
  if (!binding.ready) {
    t_error = binding.failure;
    SetLastError(binding.error);
    return nullptr;
  }
  return &binding.functions;
}
