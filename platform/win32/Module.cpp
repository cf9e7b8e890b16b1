/*
 * Both loaders turn the given name into a native path and share one dlopen step; a HMODULE here is
 * the dlopen handle itself, which lookup and release hand straight to dlsym and dlclose.
 */
#include "platform/win32/Module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "platform/win32/FileSystem.h"

namespace {

HMODULE Load(const std::string& path) {
  // RTLD_NOW resolves undefined symbols here, so a library that lacks one fails to load instead of
  // failing at a later call.
  HMODULE module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  // dlopen reports its failure as text rather than as an error number, so whether the file exists
  // picks the code.
  if (!module) SetLastError(access(path.c_str(), F_OK) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
  return module;
}

}  // namespace

HMODULE LoadLibraryA(const char* fileName) {
  std::string path;
  if (!fileName || !*fileName || !win32fs::NativePath(fileName, path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return Load(path);
}

HMODULE LoadLibraryW(const WCHAR* fileName) {
  std::string path;
  if (!fileName || !*fileName || !win32fs::NativePath(fileName, path)) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return Load(path);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
  if (!module) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  FARPROC address = name ? dlsym(module, name) : nullptr;
  if (!address) SetLastError(ERROR_PROC_NOT_FOUND);
  return address;
}

BOOL FreeLibrary(HMODULE module) {
  // dlclose counts references: a library loaded twice stays mapped after the first FreeLibrary.
  if (!module || dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}
