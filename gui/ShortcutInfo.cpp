/*
 * Turns a CShortcutInfo into the text of a desktop entry and stores it through a safe file writer.
 * CreateShortcut settles the file's path first, takes the entry's name from it, adds one line per
 * key and hands the finished text to Write. Texts pass through EscapeValue so that each key stays
 * on its own line. The command gets two layers, quoting for each argument and then the value
 * escapes over the whole, and that order matters.
 */
#include "gui/ShortcutInfo.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/ui/Resources.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Process.h"
#include "util/PathUtil.h"
#include "util/SafeFileWriter.h"

namespace {

constexpr const char16_t* kEnding = u".desktop";

bool EndsWith(const std::u16string& text, std::u16string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Only `text` is folded, and only A to Z, so `end` must be given in lower case.
bool EndsWithNoCase(const std::u16string& text, std::u16string_view end) {
  if (text.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    char16_t a = text[text.size() - end.size() + i], b = end[i];
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a - u'A' + u'a');
    if (a != b) return false;
  }
  return true;
}

// A value of type string: backslash and the control characters escaped.
std::u16string EscapeValue(const std::u16string& text) {
  // A raw line break would end the key's line, and the rest of the value would be read as a line
  // of its own.
  std::u16string out;
  for (char16_t c : text) {
    switch (c) {
      case u'\\': out += u"\\\\"; break;
      case u'\n': out += u"\\n"; break;
      case u'\t': out += u"\\t"; break;
      case u'\r': out += u"\\r"; break;
      default: out += c;
    }
  }
  // A value keeps leading blanks only as escapes.
  if (!out.empty() && out[0] == u' ') out.replace(0, 1, u"\\s");
  return out;
}

// One argument of Exec in double quotes.
std::u16string QuoteExecArgument(const std::u16string& argument) {
  std::u16string out = u"\"";
  for (char16_t c : argument) {
    // These four stay special inside double quotes, so a$b becomes "a\$b" here. EscapeValue later
    // doubles that backslash, and the file holds "a\\$b".
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') out += u'\\';
    if (c == u'%') out += u'%';  // a field code begins with one
    out += c;
  }
  return out + u"\"";
}

// The icon a desktop can show: a picture file as it is; for any other file
// (a program, whose pictures a desktop cannot read) the program's own icon.
std::u16string IconOf(const CShortcutInfo& info) {
  // The caller's picture is used only with its flag set, one of the four endings in any case, and
  // a path from the root. A relative path gets the program's own icon.
  if ((info.dwFlags & SHORTCUT_ICON) && info.lpszIconPath) {
    const std::u16string path = info.lpszIconPath;
    for (const char16_t* ending : {u".png", u".svg", u".svgz", u".xpm"})
      if (EndsWithNoCase(path, ending) && !path.empty() && path[0] == u'/') return path;
  }
  return ui::FindResourceFile(u"PNG", u"IDI_DESKTOP_ENTRY");
}

bool FolderExists(const std::u16string& path) {
  const size_t slash = path.rfind(u'/');
  // A bare file name is looked up in the working folder ("a.desktop" gives "."), and a file
  // directly below the root keeps "/" instead of an empty folder name.
  const std::string folder = Utf16ToUtf8(slash == std::u16string::npos ? u"." : slash == 0 ? u"/" : path.substr(0, slash));
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

HRESULT Write(const std::u16string& path, const std::u16string& text) {
  if (!FolderExists(path)) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  CSafeFileWriter writer;
  const KString target(path.c_str());
  const std::string bytes = Utf16ToUtf8(text);
  // Each step runs only if the one before it succeeded, so Commit is never reached after a failed
  // or partial write.
  if (!writer.Open(target) || !writer.Write(bytes.data(), bytes.size()) || !writer.Commit()) {
    const int error = writer.GetError();
    return HRESULT_FROM_WIN32(error == 13 ? ERROR_ACCESS_DENIED : error == 2 ? ERROR_PATH_NOT_FOUND : ERROR_WRITE_FAULT);
  }
  // File managers start a launcher on the desktop only when it is executable.
  ::chmod(Utf16ToUtf8(path).c_str(), 0755);
  return S_OK;
}

}  // namespace

std::u16string DesktopEntryPath(const std::u16string& linkPath) {
  if (EndsWith(linkPath, kEnding)) return linkPath;
  // Cuts the four characters of ".lnk" in any case: both "App.lnk" and "App.LNK" become
  // "App.desktop".
  if (EndsWithNoCase(linkPath, u".lnk")) return linkPath.substr(0, linkPath.size() - 4) + kEnding;
  return linkPath + kEnding;
}

std::u16string DesktopEntryExec(const std::u16string& program, const std::u16string& arguments) {
  // The program is quoted like any argument: /opt/my app with the argument 50% gives "/opt/my app"
  // "50%%". The value escapes must come last, since they also have to cover the backslashes the
  // quoting added.
  std::u16string exec = QuoteExecArgument(program);
  for (const std::u16string& argument : SplitCommandLineArgs(arguments)) exec += u" " + QuoteExecArgument(argument);
  return EscapeValue(exec);
}

HRESULT CreateShortcut(const WCHAR* linkPath, const CShortcutInfo* info, HWND owner, const WCHAR* errorText) {
  // This result stands when the link path, the record or the target is missing or empty; the
  // message box below reports that case too.
  HRESULT result = E_INVALIDARG;
  if (linkPath && *linkPath && info && info->lpszTarget && *info->lpszTarget) {
    const std::u16string path = DesktopEntryPath(linkPath);
    const size_t slash = path.rfind(u'/');
    std::u16string name = path.substr(slash == std::u16string::npos ? 0 : slash + 1);
    // DesktopEntryPath guarantees the ending, so the subtraction cannot go below zero.
    // "/d/Notes.desktop" leaves "Notes"; "/d/.lnk" leaves nothing, and the entry is then named
    // "Shortcut".
    name.resize(name.size() - std::u16string(kEnding).size());
    std::u16string text = u"[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += u"Name=" + EscapeValue(name.empty() ? std::u16string(u"Shortcut") : name) + u"\n";
    // An optional pointer is read only after its flag is found set, so a caller may leave fields
    // without a flag unfilled.
    if ((info->dwFlags & SHORTCUT_DESCRIPTION) && info->lpszDescription && *info->lpszDescription)
      text += u"Comment=" + EscapeValue(info->lpszDescription) + u"\n";
    const std::u16string arguments =
        (info->dwFlags & SHORTCUT_ARGUMENTS) && info->lpszArguments ? info->lpszArguments : u"";
    text += u"Exec=" + DesktopEntryExec(info->lpszTarget, arguments) + u"\n";
    const std::u16string icon = IconOf(*info);
    if (!icon.empty()) text += u"Icon=" + EscapeValue(icon) + u"\n";
    if ((info->dwFlags & SHORTCUT_WORKING_DIR) && info->lpszWorkingDir && *info->lpszWorkingDir)
      text += u"Path=" + EscapeValue(info->lpszWorkingDir) + u"\n";
    text += u"Terminal=false\n";
    result = Write(path, text);
  }
  if (errorText && FAILED(result)) MessageBoxW(owner, errorText, u"Create shortcut error", MB_OK | MB_ICONERROR);
  return result;
}
