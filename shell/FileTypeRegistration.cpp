#include "shell/FileTypeRegistration.h"

#include <cstring>
#include <string>
#include <vector>

#include "gui/Globals.h"
#include "gui/HtmlSafeText.h"
#include "gui/LangManager.h"
#include "gui/RegistryKey.h"
#include "platform/win32/Process.h"
#include "platform/win32/KnownFolders.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/ProcessStarter.h"
#include "util/SafeFileWriter.h"

namespace {

// A value of a desktop entry: one line, control characters left out.
KString EntryValue(const KString& text) {
  KString result;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] == '\\') result += _T("\\\\");
    else if (text[i] >= 0x20) result += text[i];
  }
  return result;
}

// Writes the file when its contents differ; 1 written, 0 failed, -1 unchanged.
int WriteIfChanged(const KString& path, const KString& text) {
  const std::string bytes = NativeText(text);
  CDynamicMemoryBlock current;
  if (IsFileExist(path) && current.AppendFile(path) && current.GetSize() == bytes.size() &&
      std::string(reinterpret_cast<const char*>(current.GetData()), current.GetSize()) == bytes)
    return -1;
  CSafeFileWriter writer;
  if (!writer.Open(path) || !writer.Write(bytes.data(), bytes.size())) return 0;
  return writer.Commit() ? 1 : 0;
}

// The value is a string of exactly that text. Every start registers the
// types again, and a value that already holds its text is not written: a
// write is a transaction of the registry's database, whose log the program
// then syncs as it ends.
BOOL HoldsText(HKEY key, const TCHAR* name, const KString& text) {
  const DWORD wanted = static_cast<DWORD>((text.GetLength() + 1) * sizeof(TCHAR));
  // One character more than the text: a longer value does not fit.
  std::vector<BYTE> data(wanted + sizeof(TCHAR));
  DWORD type = 0;
  DWORD size = static_cast<DWORD>(data.size());
  if (RegQueryValueEx(key, name, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) return FALSE;
  return type == REG_SZ && size == wanted && memcmp(data.data(), static_cast<const TCHAR*>(text), wanted) == 0;
}

// A folder of the desktop, ending with '/'; empty when it is not there (and
// not to be made).
KString Folder(int csidl) {
  std::string folder;
  if (FAILED(GetSpecialFolder(csidl, folder)) || folder.empty()) return KString();
  return FromNativeText(folder) + _T("/");
}

}  // namespace

KString CFileTypeRegistration::GetMimeType(const TCHAR* extension) {
  KString name = extension ? extension : _T("");
  name.TrimLeft('.');
  name.MakeLower();
  return KString(_T("application/x-ovindo-")) + name;
}

KString CFileTypeRegistration::QuoteExecArgument(const TCHAR* argument) {
  KString quoted = _T("\"");
  for (const TCHAR* c = argument; c && *c; ++c) {
    if (*c == '"' || *c == '`' || *c == '$' || *c == '\\') quoted += '\\';
    quoted += *c;
  }
  quoted += '"';
  // The key's value is itself a string of the entry, where '\' is escaped.
  quoted.Replace(_T("\\"), _T("\\\\"));
  return quoted;
}

void CFileTypeRegistration::RegisterFileType(const TCHAR* extension, const TCHAR* typeName, int descriptionText,
                                             const TCHAR* programPath, const TCHAR* newFileCommand) {
  const KString description = GetLangText(descriptionText);
  auto write = [](const KString& path, const TCHAR* name, const KString& value) {
    CRegistryKey key;
    key.SetRoot(HKEY_CLASSES_ROOT);
    if (key.OpenPath(path, FALSE, KEY_READ) && HoldsText(key.GetHandle(), name, value)) return;
    if (key.OpenPath(path, TRUE, KEY_ALL_ACCESS)) key.SetStringValue(name, value);
  };
  write(extension, _T(""), typeName);
  if (newFileCommand) write(KString(extension) + _T("\\ShellNew"), _T("Command"), newFileCommand);
  write(typeName, _T(""), description);
  if (programPath) {
    KString command;
    command.Format(_T("%s\\shell\\open\\command"), typeName);
    write(command, _T(""), programPath);
  }

  Type type;
  type.extension = extension;
  type.description = description;
  if (newFileCommand) {
    // The switch sits between the quoted program and "%1".
    KString rest = newFileCommand;
    const int end = rest.Find(_T("\" "));
    rest = end >= 0 ? rest.Mid(end + 2) : KString();
    rest.Replace(_T("%1"), _T(""));
    type.newFileSwitch = rest;
  }
  m_Types.push_back(type);
}

KString CFileTypeRegistration::MakeMimePackage() const {
  KString xml = _T("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n");
  for (const Type& type : m_Types) {
    KString pattern = KString(_T("*")) + type.extension;
    pattern.MakeLower();
    xml += KString(_T("  <mime-type type=\"")) + GetMimeType(type.extension) + _T("\">\n");
    if (!type.description.IsEmpty()) xml += KString(_T("    <comment>")) + MakeHtmlSafeText(type.description) + _T("</comment>\n");
    xml += KString(_T("    <glob pattern=\"")) + MakeHtmlSafeText(pattern) + _T("\"/>\n");
    xml += _T("  </mime-type>\n");
  }
  xml += _T("</mime-info>\n");
  return xml;
}

KString CFileTypeRegistration::MakeOpenEntry() const {
  KString types;
  for (const Type& type : m_Types)
    if (type.newFileSwitch.IsEmpty()) types += GetMimeType(type.extension) + _T(";");
  return KString(_T("[Desktop Entry]\nType=Application\nName=")) + EntryValue(g_strProductName) +
         _T("\nExec=") + QuoteExecArgument(m_strProgram) + _T("\nTerminal=false\nCategories=Utility;Archiving;\n") +
         _T("MimeType=") + types + _T("\n");
}

KString CFileTypeRegistration::MakeNewFileEntry(size_t index) const {
  const Type& type = m_Types[index];
  return KString(_T("[Desktop Entry]\nType=Application\nName=")) + EntryValue(type.description) +
         _T("\nExec=") + QuoteExecArgument(m_strProgram) + _T(" ") + QuoteExecArgument(type.newFileSwitch) +
         _T(" %f\nTerminal=false\nNoDisplay=true\nMimeType=") + GetMimeType(type.extension) + _T(";\n");
}

BOOL CFileTypeRegistration::Publish() {
  const KString data = Folder(CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE);
  const KString applications = Folder(CSIDL_PROGRAMS | CSIDL_FLAG_CREATE);
  if (data.IsEmpty() || applications.IsEmpty()) return FALSE;
  BOOL ok = TRUE;

  const int package = WriteIfChanged(data + _T("mime/packages/ovindo.xml"), MakeMimePackage());
  ok &= package != 0;
  ok &= WriteIfChanged(applications + _T("ovindo.desktop"), MakeOpenEntry()) != 0;

  const KString templates = Folder(CSIDL_TEMPLATES);
  for (size_t i = 0; i < m_Types.size(); ++i) {
    const Type& type = m_Types[i];
    if (type.newFileSwitch.IsEmpty()) continue;
    KString name = type.extension;
    name.TrimLeft('.');
    ok &= WriteIfChanged(applications + _T("ovindo-") + name + _T(".desktop"), MakeNewFileEntry(i)) != 0;
    // The desktop's way of offering "new file of this type".
    if (!templates.IsEmpty() && !type.description.IsEmpty()) {
      const KString placeholder = templates + type.description + type.extension;
      if (!IsFileExist(placeholder)) ok &= WriteIfChanged(placeholder, KString()) != 0;
    }
  }

  if (package == 1) {
    // Without the tool the types still open by their globs once it runs.
    // Nothing here reads the cache it writes, so the start does not wait for
    // it: a silent run would pay for it in full.
    const std::string tool = "/usr/bin/update-mime-database";
    if (IsFileExist(KString::GetStringFromANSI(tool.c_str()))) {
      const KString folder = data + _T("mime");
      KString command = KString::GetStringFromANSI(tool.c_str()) + _T(" ") +
                        QuoteCommandLineArg(std::u16string(folder, static_cast<size_t>(folder.GetLength()))).c_str();
      CProcessStarter::Start(command, 1);
    }
  }
  return ok;
}
