// lngpack: turns a plain language file into the shipped form (compressed,
// Base64 lines, optionally scrambled). Usage: lngpack [-s] <plain> <packed>
#include <cstdio>
#include <cstring>

#include "gui/LangFile.h"
#include "platform/win32/CodePage.h"

int main(int argc, char** argv) {
  bool scramble = argc == 4 && strcmp(argv[1], "-s") == 0;
  if (argc != (scramble ? 4 : 3)) {
    fprintf(stderr, "usage: lngpack [-s] <plain file> <packed file>\n");
    return 2;
  }
  KString source(Utf8ToUtf16(argv[argc - 2]).c_str());
  KString target(Utf8ToUtf16(argv[argc - 1]).c_str());
  KString error;
  if (!PackLanguageFile(source, target, scramble ? TRUE : FALSE, error)) {
    std::u16string text(static_cast<const TCHAR*>(error));
    fprintf(stderr, "lngpack: %s: %s\n", argv[argc - 2], Utf16ToUtf8(text).c_str());
    return 1;
  }
  return 0;
}
