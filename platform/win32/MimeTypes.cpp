/*
 * Lists file extensions with their MIME type and description from a shared MIME database folder.
 * ListMimeExtensions reads globs2 line by line, keeps the plain "*.ext" patterns, and has
 * ReadDescription fetch the text from the type's own XML file.
 */
#include "platform/win32/MimeTypes.h"

#include <fstream>
#include <map>
#include <set>

namespace {

// The first <comment> of a type's file without a language attribute.
std::string ReadDescription(const std::string& folder, const std::string& type) {
  std::ifstream in(folder + "/" + type + ".xml");
  std::string line;
  while (std::getline(in, line)) {
    // A translated comment has an attribute before the '>', so it does not match. Both tags must
    // be on one line, otherwise the description is empty.
    const size_t open = line.find("<comment>");
    if (open == std::string::npos) continue;
    const size_t start = open + 9;
    const size_t close = line.find("</comment>", start);
    if (close == std::string::npos) return std::string();
    std::string text = line.substr(start, close - start);
    // The few entities such files use.
    for (const auto& [entity, plain] : {std::pair<std::string, std::string>{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"},
                                        {"&quot;", "\""}, {"&apos;", "'"}}) {
      // The search goes on after the inserted character, so an "&" just produced does not start
      // another match of the same entity.
      for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + plain.size()))
        text.replace(at, entity.size(), plain);
    }
    return text;
  }
  return std::string();
}

// Accepts "*.txt", but not "*.tar.gz", "*.[ch]" or "*.", so what is left after the star is one
// literal extension.
bool IsSimplePattern(const std::string& glob) {
  if (glob.size() < 3 || glob[0] != '*' || glob[1] != '.') return false;
  for (size_t i = 2; i < glob.size(); ++i)
    if (glob[i] == '*' || glob[i] == '?' || glob[i] == '[' || glob[i] == '/' || glob[i] == '.') return false;
  return true;
}

}  // namespace

std::vector<MimeExtension> ListMimeExtensions(const std::string& folder) {
  std::vector<MimeExtension> result;
  std::ifstream globs(folder + "/globs2");
  if (!globs) return result;
  std::set<std::string> seen;
  std::map<std::string, std::string> descriptions;
  std::string line;
  while (std::getline(globs, line)) {
    if (line.empty() || line[0] == '#') continue;
    // weight:type:glob[:flags]
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string type = line.substr(first + 1, second - first - 1);
    std::string glob = line.substr(second + 1);
    const size_t flags = glob.find(':');
    if (flags != std::string::npos) glob.resize(flags);
    // The type becomes part of a file path in ReadDescription, so it needs its slash and may not
    // contain "..".
    if (!IsSimplePattern(glob) || type.find('/') == std::string::npos || type.find("..") != std::string::npos) continue;
    // The dot stays: "50:text/plain:*.TXT" gives ".txt" with type text/plain.
    std::string extension = glob.substr(1);
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The first line for an extension decides. Case is folded before this test, so "*.C" and "*.c"
    // count as the same one.
    if (!seen.insert(extension).second) continue;
    auto known = descriptions.find(type);
    // Each type's XML file is read at most once per call, as empty descriptions are remembered
    // too.
    if (known == descriptions.end()) known = descriptions.emplace(type, ReadDescription(folder, type)).first;
    result.push_back({extension, type, known->second});
  }
  return result;
}
