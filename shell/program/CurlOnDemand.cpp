// OVShell's own definitions of the transfer library's functions that the
// engine calls (FTP and mail storages, downloads). Each one loads the
// library on its first call and forwards to it. Linked at start, the
// library and the two dozen libraries it needs in turn would be mapped and
// relocated on every start, a silent run's too, although most starts make
// no transfer. The program is linked with --as-needed, so with these
// definitions it does not name the library at all.
#include <dlfcn.h>

#include <cstdarg>
#include <string>

// The definitions below must not meet the header's type-checking macros,
// and they stay the program's own: exported, they would also take the calls
// the library makes to its own functions.
#define CURL_DISABLE_TYPECHECK
#define CURL_STATICLIB
#include <curl/curl.h>

#define OV_OWN __attribute__((visibility("hidden")))

#define OV_CURL_FUNCTIONS(X)                                                                                      \
  X(curl_global_init)                                                                                            \
  X(curl_easy_init)                                                                                              \
  X(curl_easy_setopt)                                                                                            \
  X(curl_easy_perform)                                                                                           \
  X(curl_easy_getinfo)                                                                                           \
  X(curl_easy_reset)                                                                                             \
  X(curl_easy_cleanup)                                                                                           \
  X(curl_easy_strerror)                                                                                          \
  X(curl_slist_append)                                                                                           \
  X(curl_slist_free_all)                                                                                         \
  X(curl_mime_init)                                                                                              \
  X(curl_mime_free)                                                                                              \
  X(curl_mime_addpart)                                                                                           \
  X(curl_mime_data)                                                                                              \
  X(curl_mime_filedata)                                                                                          \
  X(curl_mime_filename)                                                                                          \
  X(curl_mime_type)                                                                                              \
  X(curl_mime_encoder)

namespace {

constexpr char kLibrary[] = "libcurl.so.4";

struct CCurlLibrary {
#define OV_CURL_POINTER(name) decltype(&::name) name = nullptr;
  OV_CURL_FUNCTIONS(OV_CURL_POINTER)
#undef OV_CURL_POINTER
  // Why it could not be loaded; empty when it was.
  std::string error;
};

// Loaded once, by whichever thread asks first; never unloaded.
const CCurlLibrary& Library() {
  static const CCurlLibrary library = [] {
    CCurlLibrary loaded;
    void* handle = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* reason = dlerror();
      loaded.error = std::string("the transfer library ") + kLibrary + " cannot be loaded: " + (reason ? reason : "");
      return loaded;
    }
#define OV_CURL_LOOKUP(name) loaded.name = reinterpret_cast<decltype(loaded.name)>(dlsym(handle, #name));
    OV_CURL_FUNCTIONS(OV_CURL_LOOKUP)
#undef OV_CURL_LOOKUP
    return loaded;
  }();
  return library;
}

// Calls the library's function, or answers `missing` without the library.
template <class Pointer, class Result, class... Args>
Result Call(Pointer CCurlLibrary::*function, Result missing, Args... args) {
  const Pointer call = Library().*function;
  return call ? call(args...) : missing;
}

template <class Pointer, class... Args>
void CallIfLoaded(Pointer CCurlLibrary::*function, Args... args) {
  if (const Pointer call = Library().*function) call(args...);
}

}  // namespace

extern "C" {

OV_OWN CURLcode curl_global_init(long flags) { return Call(&CCurlLibrary::curl_global_init, CURLE_FAILED_INIT, flags); }

OV_OWN CURL* curl_easy_init() { return Call(&CCurlLibrary::curl_easy_init, static_cast<CURL*>(nullptr)); }

// The library's declarations put an enumeration before the variable
// arguments, which the language leaves undefined for va_start; on this
// platform's calling convention (System V, x86-64) the arguments are found
// in the register save area whatever the last named one is, as the library's
// own definitions rely on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"

OV_OWN CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  const auto call = Library().curl_easy_setopt;
  if (!call) return CURLE_FAILED_INIT;
  // The option's number tells the type of its one argument, as the library
  // itself reads it.
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT)
    result = call(curl, option, va_arg(args, long));
  else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
    result = call(curl, option, va_arg(args, curl_off_t));
  else
    result = call(curl, option, va_arg(args, void*));  // data, callbacks and blobs go as pointers
  va_end(args);
  return result;
}

OV_OWN CURLcode curl_easy_perform(CURL* curl) { return Call(&CCurlLibrary::curl_easy_perform, CURLE_FAILED_INIT, curl); }

OV_OWN CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  const auto call = Library().curl_easy_getinfo;
  if (!call) return CURLE_FAILED_INIT;
  // Every item is answered through a pointer.
  va_list args;
  va_start(args, info);
  const CURLcode result = call(curl, info, va_arg(args, void*));
  va_end(args);
  return result;
}

#pragma GCC diagnostic pop

OV_OWN void curl_easy_reset(CURL* curl) { CallIfLoaded(&CCurlLibrary::curl_easy_reset, curl); }

OV_OWN void curl_easy_cleanup(CURL* curl) { CallIfLoaded(&CCurlLibrary::curl_easy_cleanup, curl); }

OV_OWN const char* curl_easy_strerror(CURLcode code) {
  const CCurlLibrary& library = Library();
  if (!library.curl_easy_strerror) return library.error.empty() ? "the transfer library has no error texts" : library.error.c_str();
  return library.curl_easy_strerror(code);
}

OV_OWN curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return Call(&CCurlLibrary::curl_slist_append, static_cast<curl_slist*>(nullptr), list, text);
}

OV_OWN void curl_slist_free_all(curl_slist* list) { CallIfLoaded(&CCurlLibrary::curl_slist_free_all, list); }

OV_OWN curl_mime* curl_mime_init(CURL* curl) { return Call(&CCurlLibrary::curl_mime_init, static_cast<curl_mime*>(nullptr), curl); }

OV_OWN void curl_mime_free(curl_mime* mime) { CallIfLoaded(&CCurlLibrary::curl_mime_free, mime); }

OV_OWN curl_mimepart* curl_mime_addpart(curl_mime* mime) {
  return Call(&CCurlLibrary::curl_mime_addpart, static_cast<curl_mimepart*>(nullptr), mime);
}

OV_OWN CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
  return Call(&CCurlLibrary::curl_mime_data, CURLE_FAILED_INIT, part, data, size);
}

OV_OWN CURLcode curl_mime_filedata(curl_mimepart* part, const char* file) {
  return Call(&CCurlLibrary::curl_mime_filedata, CURLE_FAILED_INIT, part, file);
}

OV_OWN CURLcode curl_mime_filename(curl_mimepart* part, const char* name) {
  return Call(&CCurlLibrary::curl_mime_filename, CURLE_FAILED_INIT, part, name);
}

OV_OWN CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
  return Call(&CCurlLibrary::curl_mime_type, CURLE_FAILED_INIT, part, type);
}

OV_OWN CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding) {
  return Call(&CCurlLibrary::curl_mime_encoder, CURLE_FAILED_INIT, part, encoding);
}

}  // extern "C"
