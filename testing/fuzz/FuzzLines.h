#pragma once
// For fuzz targets of line protocols: the input cut at "\r\n", each line
// (the last one without its end too) handed over as UTF-8 text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/CharSet.h"
#include "util/KString.h"

namespace ov::fuzz {

template <class Handle>
void ForEachLine(const uint8_t* data, size_t size, Handle handle) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    handle(KString::GetStringFromANSI(bytes.substr(start, end - start).c_str(), CP_UTF8));
    start = end + 2;
  }
}

}  // namespace ov::fuzz
