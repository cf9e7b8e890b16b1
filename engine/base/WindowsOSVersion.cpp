/*
 * Builds the one-line system description in two steps. GetString collects the raw material, the
 * first os-release file that opens and the kernel release from uname, and FormatString turns it
 * into text without asking the system. A source that cannot be read leads to a fallback or a
 * shorter line, not to an error.
 */
#include "engine/base/WindowsOSVersion.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>
#include <string>

#include "util/CharSet.h"

namespace {

// The value of KEY=value in os-release, with its quotes and backslash
// escapes taken off (the file's shell-like quoting).
std::string OsReleaseValue(const std::string& text, const std::string& key) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The compared length takes in the '=', so the key NAME does not match a line NAME_X=1. The
    // first matching line wins.
    if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
    std::string value = line.substr(key.size() + 1), out;
    const char quote = !value.empty() && (value[0] == '"' || value[0] == '\'') ? value[0] : 0;
    for (size_t i = quote ? 1 : 0; i < value.size(); ++i) {
      if (quote && value[i] == quote) break;
      // Only double quotes know escapes: "a\"b" gives a"b.
      if (value[i] == '\\' && quote == '"' && i + 1 < value.size()) ++i;
      // A control character has no place in a one-line text.
      out += static_cast<unsigned char>(value[i]) < 0x20 ? ' ' : value[i];
    }
    return out;
  }
  return std::string();
}

}  // namespace

KString CWindowsOSVersion::FormatString(const char* osRelease, const char* kernelRelease) {
  const std::string text = osRelease ? osRelease : "";
  std::string name = OsReleaseValue(text, "PRETTY_NAME");
  if (name.empty()) {
    name = OsReleaseValue(text, "NAME");
    const std::string version = OsReleaseValue(text, "VERSION");
    // "Debian" and "12" give "Debian 12"; a version alone gets no leading space.
    if (!version.empty()) name += (name.empty() ? "" : " ") + version;
  }
  if (name.empty()) name = "Linux";
  if (kernelRelease && *kernelRelease) name += std::string(", kernel ") + kernelRelease;
  return KString::GetStringFromANSI(name.c_str(), CP_UTF8);
}

KString CWindowsOSVersion::GetString() {
  std::string text;
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    std::ifstream file(path);
    if (!file) continue;
    std::stringstream content;
    content << file.rdbuf();
    text = content.str();
    break;
  }
  struct utsname system {};
  const char* kernel = uname(&system) == 0 ? system.release : "";
  return FormatString(text.c_str(), kernel);
}
