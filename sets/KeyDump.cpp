#include "sets/KeyDump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/archive/CompressFile.h"
#include "engine/core/DirInfo.h"
#include "engine/core/DirInfoDatabase.h"
#include "engine/keys/SecurityProvider.h"
#include "gui/LangManager.h"
#include "gui/LinkCtrl.h"
#include "gui/MessageBoxes.h"
#include "gui/TextMessageBox.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/TextPrinter.h"
#include "platform/win32/KnownFolders.h"
#include "resources/sets.h"
#include "sets/KeyDumpTextDlg.h"
#include "util/FileUtil.h"
#include "util/NativeText.h"
#include "util/TempFileName.h"
#include "util/UUEncoder.h"

namespace {

constexpr int kHeaderText = 2784;
constexpr int kDumpFailedText = 2393;
constexpr int kNoProviderText = 2786;

// Temporary files that are removed when they go out of scope.
class CTempFiles {
 public:
  ~CTempFiles() {
    for (const KString& file : m_Files)
      if (!file.IsEmpty()) RemoveFile(file);
  }
  KString Make() {
    KString name = GenerateTempFileName(nullptr);
    m_Files.push_back(name);
    return name;
  }
  void Add(const KString& file) { m_Files.push_back(file); }

 private:
  std::vector<KString> m_Files;
};

// Dumps opened in the text editor, deleted when the program ends.
class CPendingDumps {
 public:
  ~CPendingDumps() {
    for (const KString& file : m_Files) RemoveFile(file);
  }
  void Add(const KString& file) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Files.push_back(file);
  }

 private:
  std::mutex m_Lock;
  std::vector<KString> m_Files;
};

CPendingDumps& PendingDumps() {
  static CPendingDumps dumps;
  return dumps;
}

BOOL OpenWithDesktop(const KString& textFile) {
  return KLinkCtrl::OpenLinkTarget(CString(static_cast<const TCHAR*>(textFile)));
}

KeyDumpOpener& Opener() {
  static KeyDumpOpener opener = &OpenWithDesktop;
  return opener;
}

BOOL ReadTextFile(const TCHAR* path, std::string& text) {
  std::ifstream in(NativeText(path), std::ios::binary);
  if (!in) return FALSE;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return TRUE;
}

}  // namespace

void SetKeyDumpOpener(KeyDumpOpener opener) { Opener() = opener ? opener : &OpenWithDesktop; }

KString MakeDumpTextFileName(const TCHAR* tempFile) {
  KString name = tempFile ? tempFile : _T("");
  const int slash = name.ReverseFind(_T('/'));
  const int dot = name.ReverseFind(_T('.'));
  if (dot > slash && name.Mid(dot) == _T(".tmp")) name = name.Left(dot);
  name += _T(".txt");
  return name;
}

BOOL MakeKeyDumpText(const TCHAR* keyName, KString& text, KString& error) {
  CTempFiles temp;
  const KString keyFile = temp.Make(), compressed = temp.Make(), encoded = temp.Make();
  if (!keyName || !*keyName || keyFile.IsEmpty() || compressed.IsEmpty() || encoded.IsEmpty()) {
    error = _T("");
    return FALSE;
  }
  CReserveCryptProvider provider;
  if (!provider.IsAvailable()) {
    error = g_pLangManager ? g_pLangManager->GetMessage(kNoProviderText) : KString();
    return FALSE;
  }
  if (!provider->ExportKey(keyName, keyFile, 1)) {
    error = provider->GetLastErrorText();
    return FALSE;
  }
  std::string body;
  if (!CompressFile(keyFile, compressed, nullptr) || !CUUEncoder::EncodeFileEx(CUUEncoder::BASE64, compressed, encoded, 0) ||
      !ReadTextFile(encoded, body)) {
    error = _T("");
    return FALSE;
  }
  const KString header = g_pLangManager ? g_pLangManager->GetMessage(kHeaderText, keyName) : KString(keyName);
  std::string all = NativeText(header);
  if (!all.empty() && all.back() != '\n') all += "\r\n";
  all += body;
  if (!body.empty() && body.back() != '\n') all += "\r\n";
  text = FromNativeText(all);
  return TRUE;
}

BOOL WriteKeyDump(const TCHAR* keyName, const TCHAR* path, KString& error) {
  KString dump;
  if (!MakeKeyDumpText(keyName, dump, error)) return FALSE;
  const std::string text = NativeText(dump);
  // The dump is written privately and whole: a file that could not be
  // finished is removed.
  const std::string target = NativeText(path);
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool written = fd >= 0 && ::fchmod(fd, 0600) == 0;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) written = false;
    else done += static_cast<size_t>(n);
  }
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    RemoveFile(path);
    error = fd < 0 ? KString::GetStringFromANSI(std::strerror(errno)) : KString();
    return FALSE;
  }
  return TRUE;
}

namespace {

bool IsBase64Text(const std::string& text) {
  if (text.empty()) return false;
  for (char ch : text)
    if (!(isalnum(static_cast<unsigned char>(ch)) || ch == '+' || ch == '/' || ch == '=')) return false;
  return true;
}

// The Base64 text of a line as keys printed by earlier versions of the
// program show it: a line number before it and a check code after it.
// False for any other line.
bool ReadNumberedLine(const std::string& line, std::string& text) {
  std::istringstream in(line);
  std::string digits, code, rest;
  if (!(in >> digits >> text >> code) || (in >> rest)) return false;
  if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  if (code.size() != 4 || code.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) return false;
  return IsBase64Text(text);
}

}  // namespace

BOOL ImportKeyDumpText(const KString& pasted, KString& error) {
  // Only the Base64 lines count: a header line that was pasted along is
  // dropped (it holds characters outside the alphabet, such as blanks).
  // A key printed by an earlier version numbered its lines and put a check
  // code after each: typed in from that paper, only the Base64 text counts.
  std::string body;
  std::string text = NativeText(pasted);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    std::string numbered;
    if (ReadNumberedLine(line, numbered))
      body += numbered;
    else if (IsBase64Text(line))
      body += line;
  }
  CTempFiles temp;
  const KString textFile = temp.Make(), decoded = temp.Make(), keyFile = temp.Make();
  CReserveCryptProvider provider;
  if (!provider.IsAvailable()) {
    error = g_pLangManager ? g_pLangManager->GetMessage(kNoProviderText) : KString();
    return FALSE;
  }
  {
    std::ofstream out(NativeText(textFile), std::ios::binary | std::ios::trunc);
    out << body;
  }
  if (body.empty() || !CUUEncoder::DecodeFile(CUUEncoder::BASE64, textFile, decoded) ||
      !UnCompressFile(decoded, keyFile, nullptr) || !provider->ImportKey(keyFile)) {
    error = provider->GetLastErrorText();
    if (error.IsEmpty() && g_pLangManager) error = g_pLangManager->GetMessage(kNoProviderText);
    return FALSE;
  }
  return TRUE;
}

KString GetKeyDumpFolder() {
  // The copy of a key is kept away from this computer: it never starts in
  // a folder that a set backs up, where the next run would carry it into
  // the backups it opens. The documents folder when no set saves it, else
  // the first folder above it that none saves.
  std::vector<std::unique_ptr<CDirInfo>> sets;
  CDirInfoDatabase database(0);
  for (CDirInfo* set = database.GetNext(); set; set = database.GetNext()) sets.emplace_back(set);
  std::string folder;
  for (int place : {CSIDL_PERSONAL, CSIDL_PROFILE}) {
    struct stat status {};
    if (GetSpecialFolder(place, folder) == S_OK && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      break;
    folder.clear();
  }
  if (folder.empty()) return KString();
  std::filesystem::path place = std::filesystem::path(folder).lexically_normal();
  if (!place.has_filename() && place != place.root_path()) place = place.parent_path();
  for (;;) {
    const KString candidate = FromNativeText(place.string());
    const bool saved = std::any_of(sets.begin(), sets.end(), [&](const auto& set) { return set->BacksUpFolder(candidate); });
    if (!saved || place == place.root_path()) return candidate;
    place = place.parent_path();
  }
}

namespace {

KString Message(int number, const TCHAR* first, const TCHAR* second = nullptr) {
  if (!g_pLangManager) return KString(first ? first : _T(""));
  return second ? g_pLangManager->GetMessage(number, first, second) : g_pLangManager->GetMessage(number, first);
}

// A file name the user chooses, in the folder KeyDumpFolder gives; empty
// when the choice was cancelled.
KString ChooseFile(const TCHAR* keyName, const TCHAR* extension, int filterText, CWnd* parent) {
  const std::string folder = NativeText(GetKeyDumpFolder());
  KString name = Message(IDS_KEY_DUMP_FILE_NAME, keyName) + _T(".") + extension;
  if (!folder.empty()) name = FromNativeText(folder + "/") + name;
  const KString filter = g_pLangManager ? g_pLangManager->GetMessage(filterText) : KString();
  CFileDialog dialog(FALSE, extension, CString(static_cast<const TCHAR*>(name)),
                     OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR,
                     filter.IsEmpty() ? nullptr : static_cast<const TCHAR*>(filter), parent);
  if (!folder.empty())
    dialog.m_strInitialDir = CString(static_cast<const TCHAR*>(FromNativeText(folder)));
  if (dialog.DoModal() != IDOK) return KString();
  return KString(dialog.GetPathName().GetString());
}

// The dump's text, or 0 after saying that it cannot be made.
BOOL DumpTextOrSay(const TCHAR* keyName, KString& text) {
  KString error;
  if (keyName && MakeKeyDumpText(keyName, text, error)) return TRUE;
  ShowInfoMessage(kDumpFailedText, 0);
  return FALSE;
}

}  // namespace

int PrintKeyDump(const TCHAR* keyName, CWnd* parent) {
  KString text;
  if (!DumpTextOrSay(keyName, text)) return 0;
  const std::u16string wide = static_cast<const WCHAR*>(text);
  const std::u16string title = static_cast<const WCHAR*>(Message(IDS_KEY_DUMP_FILE_NAME, keyName));
  if (ui::HasPrinter()) {
    if (ui::PrintPlainText(title, wide)) return 1;
    ShowInfoMessage(IDS_KEY_DUMP_PRINT_FAILED, 0);
    return 0;
  }
  // Without a printer the paper is a PDF file, printed elsewhere.
  const KString pdf = ChooseFile(keyName, _T("pdf"), IDS_KEY_DUMP_PDF_TYPES, parent);
  if (pdf.IsEmpty()) return 0;
  if (!ui::PrintPlainText(title, wide, static_cast<const WCHAR*>(pdf))) {
    ShowTextMessage(Message(IDS_KEY_DUMP_SAVE_FAILED, pdf, _T("")), MB_ICONINFORMATION);
    return 0;
  }
  chmod(NativeText(pdf).c_str(), 0600);
  ShowTextMessage(Message(IDS_KEY_DUMP_PDF_WRITTEN, pdf), MB_ICONINFORMATION);
  return 1;
}

int SaveKeyDump(const TCHAR* keyName, CWnd* parent) {
  KString text;
  if (!DumpTextOrSay(keyName, text)) return 0;
  const KString path = ChooseFile(keyName, _T("txt"), IDS_KEY_DUMP_FILE_TYPES, parent);
  if (path.IsEmpty()) return 0;
  KString error;
  if (!WriteKeyDump(keyName, path, error)) {
    ShowTextMessage(Message(IDS_KEY_DUMP_SAVE_FAILED, path, error), MB_ICONINFORMATION);
    return 0;
  }
  ShowTextMessage(Message(IDS_KEY_DUMP_SAVED, path), MB_ICONINFORMATION);
  return 1;
}

int OpenKeyDump(const TCHAR* keyName, CWnd* parent) {
  KString text;
  if (!DumpTextOrSay(keyName, text)) return 0;
  CTempFiles temp;
  const KString base = temp.Make();
  const KString textFile = MakeDumpTextFileName(base);
  KString error;
  if (!base.IsEmpty() && WriteKeyDump(keyName, textFile, error) && Opener()(textFile)) {
    PendingDumps().Add(textFile);
    return 1;
  }
  RemoveFile(textFile);
  // No program of the desktop took it: it is shown here.
  CKeyDumpTextDlg window(keyName, text, parent);
  window.DoModal();
  return 1;
}

int ExportKeyDump(const TCHAR* keyName, const TCHAR* verb) {
  if (verb && KString(verb) == _T("print")) return PrintKeyDump(keyName, nullptr);
  return OpenKeyDump(keyName, nullptr);
}
