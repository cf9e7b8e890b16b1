#include "gui/MailProgram.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"
#include "platform/win32/Process.h"
#include "util/ProcessStarter.h"

namespace {

constexpr const char* kMailto = "x-scheme-handler/mailto";

std::string Env(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// A list of XDG folders (colon separated); the default when it is unset.
// A home staged by OVINDO_HOME (a sample user's) has its system below it,
// as the known folders have.
std::vector<std::string> FolderList(const char* variable, const char* fallback) {
  const std::string staged = Env("OVINDO_HOME");
  std::string value = staged.empty() ? Env(variable) : std::string();
  if (value.empty()) value = fallback;
  if (!staged.empty()) {
    std::string prefixed;
    std::istringstream parts(value);
    for (std::string part; std::getline(parts, part, ':');) prefixed += (prefixed.empty() ? "" : ":") + staged + part;
    value = prefixed;
  }
  std::vector<std::string> folders;
  std::istringstream parts(value);
  for (std::string part; std::getline(parts, part, ':');)
    if (!part.empty() && part[0] == '/') folders.push_back(part);
  return folders;
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The general escapes of a desktop file's string values.
std::string Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: out += '\\', out += value[i]; break;
    }
  }
  return out;
}

// The keys of one group of a desktop or mimeapps file.
std::vector<std::pair<std::string, std::string>> ReadGroup(const std::string& path, const std::string& group) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::ifstream in(path);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inside = line == "[" + group + "]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!inside || equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    size_t start = equals + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    keys.emplace_back(key, line.substr(start));
  }
  return keys;
}

std::string Value(const std::vector<std::pair<std::string, std::string>>& keys, const std::string& name) {
  for (const auto& key : keys)
    if (key.first == name) return key.second;
  return std::string();
}

std::vector<std::string> SplitList(const std::string& value) {
  std::vector<std::string> items;
  std::istringstream parts(value);
  for (std::string part; std::getline(parts, part, ';');)
    if (!part.empty()) items.push_back(part);
  return items;
}

// The folders that hold the desktop entries, the user's first.
std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> folders;
  std::string own;
  if (GetSpecialFolder(CSIDL_LOCAL_APPDATA | CSIDL_FLAG_DONT_VERIFY, own) == S_OK && !own.empty())
    folders.push_back(own + "/applications");
  for (const std::string& folder : FolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    folders.push_back(folder + "/applications");
  return folders;
}

// An entry that can be started: an application with an Exec line, not
// hidden, whose TryExec program (when named) is there.
bool IsUsableEntry(const std::string& path) {
  const auto keys = ReadGroup(path, "Desktop Entry");
  if (keys.empty() || Value(keys, "Hidden") == "true" || Unescape(Value(keys, "Exec")).empty()) return false;
  const std::string type = Value(keys, "Type");
  if (!type.empty() && type != "Application") return false;
  const std::string tryExec = Unescape(Value(keys, "TryExec"));
  if (tryExec.empty()) return true;
  if (tryExec[0] == '/') return access(tryExec.c_str(), X_OK) == 0;
  std::istringstream programFolders(Env("PATH"));
  for (std::string folder; std::getline(programFolders, folder, ':');)
    if (!folder.empty() && access((folder + "/" + tryExec).c_str(), X_OK) == 0) return true;
  return false;
}

// The path of a desktop id ("vendor-mail.desktop" may also lie in the
// subfolder "vendor/mail.desktop"); empty when no usable entry has it.
std::string FindEntry(const std::string& id) {
  if (id.find('/') != std::string::npos || id.size() < 9 || id.compare(id.size() - 8, 8, ".desktop") != 0)
    return std::string();
  for (const std::string& folder : ApplicationFolders()) {
    std::string path = folder + "/" + id;
    if (IsFile(path)) return IsUsableEntry(path) ? path : std::string();
    const size_t dash = id.find('-');
    if (dash != std::string::npos) {
      path = folder + "/" + id.substr(0, dash) + "/" + id.substr(dash + 1);
      if (IsFile(path)) return IsUsableEntry(path) ? path : std::string();
    }
  }
  return std::string();
}

// The mimeapps.list files in the order they count: the configuration
// folders before the data folders, in each the desktop's own list first.
std::vector<std::string> AssociationLists() {
  std::vector<std::string> desktops;
  std::istringstream names(Env("XDG_CURRENT_DESKTOP"));
  for (std::string name; std::getline(names, name, ':');) {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!name.empty()) desktops.push_back(name);
  }
  std::vector<std::string> folders;
  const std::string config = UserConfigFolder();
  if (!config.empty()) folders.push_back(config);
  for (const std::string& folder : FolderList("XDG_CONFIG_DIRS", "/etc/xdg")) folders.push_back(folder);
  for (const std::string& folder : ApplicationFolders()) folders.push_back(folder);
  std::vector<std::string> lists;
  for (const std::string& folder : folders) {
    for (const std::string& desktop : desktops) lists.push_back(folder + "/" + desktop + "-mimeapps.list");
    lists.push_back(folder + "/mimeapps.list");
  }
  return lists;
}

}  // namespace

std::string CMailProgram::FindDesktopEntry() {
  const std::vector<std::string> lists = AssociationLists();
  // A default names the mail program the user chose.
  for (const std::string& list : lists)
    for (const std::string& id : SplitList(Value(ReadGroup(list, "Default Applications"), kMailto)))
      if (std::string path = FindEntry(id); !path.empty()) return path;
  // Without one: a program added for such links, not removed again...
  std::vector<std::string> removed;
  for (const std::string& list : lists)
    for (const std::string& id : SplitList(Value(ReadGroup(list, "Removed Associations"), kMailto)))
      removed.push_back(id);
  auto allowed = [&](const std::string& id) { return std::find(removed.begin(), removed.end(), id) == removed.end(); };
  for (const std::string& list : lists)
    for (const std::string& id : SplitList(Value(ReadGroup(list, "Added Associations"), kMailto)))
      if (allowed(id))
        if (std::string path = FindEntry(id); !path.empty()) return path;
  // ...else the first installed one that says it takes them, by name.
  for (const std::string& folder : ApplicationFolders()) {
    std::vector<std::string> ids;
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) ids.push_back(name);
      }
      closedir(dir);
    }
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
      const std::vector<std::string> types = SplitList(Value(ReadGroup(folder + "/" + id, "Desktop Entry"), "MimeType"));
      if (allowed(id) && std::find(types.begin(), types.end(), kMailto) != types.end() &&
          IsUsableEntry(folder + "/" + id))
        return folder + "/" + id;
    }
  }
  return std::string();
}

std::vector<std::string> CMailProgram::ExecArguments(const std::string& exec, const std::string& address) {
  // The words of the line: blanks separate them, double quotes hold a word
  // in which \", \`, \$ and \\ stand for the character.
  std::vector<std::string> words;
  std::vector<bool> quoted;
  std::string word;
  bool inWord = false, inQuotes = false, wordQuoted = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (inQuotes) {
      if (c == '"') {
        inQuotes = false;
      } else if (c == '\\' && i + 1 < exec.size() && std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
        word += exec[++i];
      } else {
        word += c;
      }
    } else if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word), quoted.push_back(wordQuoted);
      word.clear();
      inWord = wordQuoted = false;
    } else if (c == '"') {
      inQuotes = inWord = wordQuoted = true;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inQuotes) return {};
  if (inWord) words.push_back(word), quoted.push_back(wordQuoted);
  // The field codes: a word that is %u (and the like) alone becomes the
  // address; inside a word they are replaced as text.
  std::vector<std::string> arguments;
  bool given = false;
  for (size_t w = 0; w < words.size(); ++w) {
    const std::string& text = words[w];
    if (!quoted[w] && (text == "%u" || text == "%U" || text == "%f" || text == "%F")) {
      if (!given) arguments.push_back(address);
      given = true;
      continue;
    }
    std::string out;
    bool dropped = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%' || i + 1 == text.size()) {
        out += text[i];
        continue;
      }
      const char code = text[++i];
      if (code == '%') {
        out += '%';
      } else if (std::string("uUfF").find(code) != std::string::npos) {
        out += address;
        given = true;
      } else {
        dropped = true;  // %i, %c, %k and the deprecated codes
      }
    }
    if (!out.empty() || !dropped) arguments.push_back(out);
  }
  if (arguments.empty()) return {};
  if (!given) arguments.push_back(address);
  return arguments;
}

BOOL CMailProgram::Open(const KString& address) {
  const std::string entry = FindDesktopEntry();
  if (entry.empty()) return FALSE;
  const std::vector<std::string> arguments =
      ExecArguments(Unescape(Value(ReadGroup(entry, "Desktop Entry"), "Exec")), Utf16ToUtf8(static_cast<const TCHAR*>(address)));
  if (arguments.empty()) return FALSE;
  // Each word one quoted argument: the address never becomes a command of
  // its own, nor an option.
  std::u16string commandLine;
  for (const std::string& argument : arguments) {
    if (!commandLine.empty()) commandLine += u' ';
    commandLine += QuoteCommandLineArg(Utf8ToUtf16(argument), true);
  }
  return CProcessStarter::Start(commandLine.c_str(), 0) != 0;
}
