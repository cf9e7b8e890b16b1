/*
 * Stores start-up tasks as desktop entry files in the autostart folder and reads them back.
 * Writing goes from Create or CreateEntry through Write, which builds the whole text in memory,
 * makes the folder and then commits the file. Reading goes through ReadKey and SplitExec, which
 * undo in reverse order the two layers of escaping that QuoteExecArgument applies. The class keeps
 * nothing in memory: the files are the state, and a task is found again because GetFile gives the
 * same path for the same name.
 */
#include "engine/schedule/AutostartTask.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "platform/win32/KnownFolders.h"
#include "util/CharSet.h"
#include "util/SafeFileWriter.h"

namespace {

constexpr const char* kPrefix = "ovindo-task-";
constexpr const char* kTaskKey = "X-Ovindo-Task=";

// The autostart folder; made when missing only for writing.
std::string Folder(bool create = false) {
  std::string folder;
  if (FAILED(GetSpecialFolder(CSIDL_STARTUP | (create ? CSIDL_FLAG_CREATE : CSIDL_FLAG_DONT_VERIFY), folder)))
    return std::string();
  return folder;
}

// A NUL would cut the text short where the desktop reads it.
bool HasLineBreak(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; }

// A value of a Desktop Entry key: backslash, and the line breaks, escaped.
std::string EscapeValue(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

std::string UnescapeValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept; in an unknown escape such as
    // "\;" the backslash is dropped.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Takes the first line that begins with the key. A file that cannot be opened, a missing key and
// an empty value all give an empty string, so callers cannot tell them apart.
std::string ReadKey(const std::string& file, const char* key) {
  std::ifstream in(file);
  const std::string prefix = key;
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) return UnescapeValue(line.substr(prefix.size()));
  return std::string();
}

}  // namespace

std::string CAutostartTask::GetFile(const std::string& task) {
  std::string name = kPrefix;
  // The unsigned type keeps bytes above 127 positive, so "%02X" prints two digits and fits into
  // hex with the '%' and the NUL: "a b" becomes "a%20b". As '%' itself turns into "%25", two
  // different names cannot share a file.
  for (unsigned char c : task) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      name += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      name += hex;
    }
  }
  return Folder() + "/" + name + ".desktop";
}

// The quoting of the Exec line comes first, the string escape and the doubled '%' after it. The
// argument a"b% is "a\"b%" after the first layer and "a\\"b%%" after the second.
std::string CAutostartTask::QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // The Exec value is a string too, and '%' starts a field code there.
  std::string out;
  for (char c : EscapeValue(quoted)) out += c == '%' ? std::string("%%") : std::string(1, c);
  return out;
}

// Expects a value whose string escapes ReadKey has already removed. inWord is kept apart from
// current so that "" yields an empty argument instead of none.
std::vector<std::string> CAutostartTask::SplitExec(const std::string& value) {
  std::vector<std::string> args;
  std::string current;
  bool inWord = false, quoted = false;
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
      current += '%';
      ++i;
      inWord = true;
    } else if (quoted && c == '\\' && i + 1 < value.size()) {
      current += value[++i];
    } else if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) args.push_back(current);
      current.clear();
      inWord = false;
    } else {
      current += c;
      inWord = true;
    }
  }
  if (inWord) args.push_back(current);
  return args;
}

std::string CAutostartTask::GetEntryFile(const std::string& entry) { return Folder() + "/" + entry + ".desktop"; }

bool CAutostartTask::Write(const std::string& file, const std::string& name, const std::string& program,
                           const std::vector<std::string>& arguments, const std::string& extraLines) {
  if (name.empty() || HasLineBreak(name) || HasLineBreak(program)) return false;
  std::string exec = QuoteExecArgument(program);
  // Arguments are checked while the line is built, so a bad one returns before the folder or the
  // file is touched.
  for (const std::string& argument : arguments) {
    if (HasLineBreak(argument)) return false;
    exec += " " + QuoteExecArgument(argument);
  }
  const std::string text =
      "[Desktop Entry]\nType=Application\nName=" + EscapeValue(name) + "\nExec=" + exec + "\nTerminal=false\n" + extraLines;
  if (Folder(true).empty()) return false;
  CSafeFileWriter writer;
  return writer.Open(KString::GetStringFromANSI(file.c_str(), CP_UTF8)) && writer.Write(text.data(), text.size()) &&
         writer.Commit();
}

bool CAutostartTask::Create(const std::string& task, const std::string& program, const std::vector<std::string>& arguments) {
  if (HasLineBreak(task)) return false;
  return Write(GetFile(task), task, program, arguments, kTaskKey + EscapeValue(task) + "\n");
}

bool CAutostartTask::CreateEntry(const std::string& entry, const std::string& name, const std::string& program,
                                 const std::vector<std::string>& arguments) {
  // A '/' would lead out of the folder, and the task prefix is refused so that such an entry
  // cannot land on the file of a task.
  if (entry.empty() || entry.find('/') != std::string::npos || entry.rfind(kPrefix, 0) == 0) return false;
  return Write(GetEntryFile(entry), name, program, arguments, std::string());
}

bool CAutostartTask::Remove(const std::string& file) { return unlink(file.c_str()) == 0; }

bool CAutostartTask::Delete(const std::string& task) { return Remove(GetFile(task)); }

std::vector<std::string> CAutostartTask::List() {
  std::vector<std::string> names;
  const std::string folder = Folder();
  DIR* dir = folder.empty() ? nullptr : opendir(folder.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string file = entry->d_name;
    if (file.rfind(kPrefix, 0) != 0) continue;
    const std::string task = ReadKey(folder + "/" + file, kTaskKey);
    // Rebuilding the path from the stored name leaves out a renamed or copied file, since Delete
    // and GetCommand would look for its task under another path.
    if (!task.empty() && GetFile(task) == folder + "/" + file) names.push_back(task);
  }
  closedir(dir);
  return names;
}

std::vector<std::string> CAutostartTask::GetCommand(const std::string& task) { return ReadCommand(GetFile(task)); }

std::vector<std::string> CAutostartTask::ReadCommand(const std::string& file) {
  if (access(file.c_str(), R_OK) != 0) return {};
  return SplitExec(ReadKey(file, "Exec="));
}
