// lngpack: turns plain language sources into the shipped form (compressed,
// Base64 lines, optionally scrambled). The sources are joined in the order
// given: the first holds the file's heading, the others add their blocks
// (a block named again continues where it left off). With -v, every
// "@VERSION@" of the texts becomes the given version, so that the texts
// name the version the build gives the programs.
// Usage: lngpack [-s] [-v version] <plain>... <packed>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "gui/LangFile.h"
#include "platform/win32/CodePage.h"

namespace {
constexpr const char* kVersionMark = "@VERSION@";
}  // namespace

int main(int argc, char** argv) {
  bool scramble = false;
  std::string version;
  int first = 1;
  for (; first < argc; ++first) {
    if (strcmp(argv[first], "-s") == 0) {
      scramble = true;
    } else if (strcmp(argv[first], "-v") == 0 && first + 1 < argc) {
      version = argv[++first];
    } else {
      break;
    }
  }
  if (argc - first < 2) {
    fprintf(stderr, "usage: lngpack [-s] [-v version] <plain file>... <packed file>\n");
    return 2;
  }
  const std::string joined = std::string(argv[argc - 1]) + ".plain";
  {
    std::ofstream out(joined, std::ios::binary | std::ios::trunc);
    for (int i = first; i < argc - 1; ++i) {
      std::ifstream in(argv[i], std::ios::binary);
      if (!in) {
        fprintf(stderr, "lngpack: cannot read %s\n", argv[i]);
        return 1;
      }
      std::string text((std::istreambuf_iterator<char>(in)), {});
      if (!version.empty())
        for (size_t at = 0; (at = text.find(kVersionMark, at)) != std::string::npos; at += version.size())
          text.replace(at, strlen(kVersionMark), version);
      if (!text.empty() && text.back() != '\n') text += "\r\n";
      out << text;
    }
    if (!out) {
      fprintf(stderr, "lngpack: cannot write %s\n", joined.c_str());
      return 1;
    }
  }
  KString source(Utf8ToUtf16(joined).c_str());
  KString target(Utf8ToUtf16(argv[argc - 1]).c_str());
  KString error;
  BOOL packed = PackLanguageFile(source, target, scramble ? TRUE : FALSE, error);
  std::remove(joined.c_str());
  if (!packed) {
    std::u16string text(static_cast<const TCHAR*>(error));
    fprintf(stderr, "lngpack: %s\n", Utf16ToUtf8(text).c_str());
    return 1;
  }
  return 0;
}
