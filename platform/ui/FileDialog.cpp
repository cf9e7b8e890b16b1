// File dialogs over Qt's, or over the test hook when one is set.

#include "platform/ui/FileDialog.h"

#include <QFileDialog>
#include <QStringList>

#include "platform/ui/Core.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/KnownFolders.h"

namespace ui {
namespace {
// While this is empty DoModal shows the real dialog; setting an empty hook brings that back.
FileDialogHook g_hook;
}
void SetFileDialogHook(FileDialogHook hook) { g_hook = std::move(hook); }
}  // namespace ui

using namespace ui::detail;

namespace {
// "desc|pat;pat|desc|pat||" into pairs; a trailing description without
// patterns is dropped.
std::vector<std::pair<std::u16string, std::u16string>> ParseFilter(LPCTSTR filter) {
  // "Text|*.txt|All|*.*||" splits into Text, *.txt, All, *.* and an empty part, which gives two
  // pairs; the odd last part has no partner and is left over.
  std::vector<std::pair<std::u16string, std::u16string>> out;
  if (!filter) return out;
  std::vector<std::u16string> parts;
  std::u16string cur;
  for (const char16_t* p = filter; *p; ++p) {
    if (*p == u'|') parts.push_back(cur), cur.clear();
    else cur += *p;
  }
  // Keeps the last pattern of a filter that does not end in a bar.
  if (!cur.empty()) parts.push_back(cur);
  for (size_t i = 0; i + 1 < parts.size(); i += 2)
    if (!parts[i].empty() && !parts[i + 1].empty()) out.emplace_back(parts[i], parts[i + 1]);
  return out;
}

// Makes a folder written with backslashes usable as a path here, where "/" is the separator.
std::u16string Slashes(std::u16string s) {
  for (auto& c : s)
    if (c == u'\\') c = u'/';
  return s;
}

// Where a dialog opens that its caller placed nowhere: the folder of a
// file name given with one, else the user's home. Never the current folder,
// which is the program's own (the application starts there).
std::u16string StartFolder(const std::u16string& initialDir, const std::u16string& fileName) {
  if (!initialDir.empty()) return initialDir;
  const size_t slash = fileName.find_last_of(u'/');
  // "/a/b.txt" opens in "/a" and "/b.txt" in "/". A relative name says nothing about a place and
  // falls through to the home folder.
  if (slash != std::u16string::npos && fileName[0] == u'/') return slash == 0 ? u"/" : fileName.substr(0, slash);
  return Utf8ToUtf16(UserHomeFolder());
}
}  // namespace

// Null texts are stored as empty ones. The parent is only pointed to and is used in DoModal, so it
// must still exist then.
CFileDialog::CFileDialog(BOOL open, LPCTSTR defExt, LPCTSTR fileName, DWORD flags, LPCTSTR filter, CWnd* parent)
    : m_dwFlags(flags), m_bOpen(open), m_strDefExt(defExt ? defExt : u""), m_strFileName(fileName ? fileName : u""),
      m_pParent(parent), m_filters(ParseFilter(filter)) {}

// Hook and Qt dialog both answer by filling m_paths and index, and the steps after them are
// shared. A cancel leaves m_paths empty and the filter index as it was.
INT_PTR CFileDialog::DoModal() {
  ui::FileDialogRequest req;
  req.open = m_bOpen;
  req.multiple = m_bOpen && (m_dwFlags & OFN_ALLOWMULTISELECT);
  req.title = m_strTitle.GetString();
  req.fileName = m_strFileName.GetString();
  req.initialDir = StartFolder(Slashes(m_strInitialDir.GetString()), req.fileName);
  req.defaultExt = m_strDefExt.GetString();
  req.filters = m_filters;
  // Cleared first, so that a cancelled second run does not report the files of the first.
  m_paths.clear();
  int index = m_nFilterIndex;
  if (ui::g_hook) {
    m_paths = ui::g_hook(req, &index);
  } else {
    ui::EnsureApplication();
    QStringList filters;
    // Qt wants the patterns in brackets and parted by spaces: "Logs" with "*.txt;*.log" becomes
    // "Logs (*.txt *.log)".
    for (auto& [desc, pat] : m_filters) filters << ToQ(desc) + " (" + ToQ(pat).replace(';', ' ') + ")";
    QFileDialog dlg(m_pParent && m_pParent->m_hWnd ? Lookup(m_pParent->m_hWnd)->widget.data() : nullptr,
                    ToQ(req.title), ToQ(req.initialDir));
    dlg.setNameFilters(filters);
    dlg.setAcceptMode(m_bOpen ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Saving needs AnyFile, since the name usually does not exist yet; opening insists on an
    // existing file only when the flags ask for it or several may be chosen.
    dlg.setFileMode(req.multiple ? QFileDialog::ExistingFiles
                    : (m_bOpen && (m_dwFlags & OFN_FILEMUSTEXIST)) ? QFileDialog::ExistingFile
                                                                   : QFileDialog::AnyFile);
    if (!(m_dwFlags & OFN_OVERWRITEPROMPT)) dlg.setOption(QFileDialog::DontConfirmOverwrite);
    if (!req.defaultExt.empty()) dlg.setDefaultSuffix(ToQ(req.defaultExt));
    if (!req.fileName.empty()) dlg.selectFile(ToQ(req.fileName));
    if (dlg.exec() == QDialog::Accepted) {
      for (const QString& f : dlg.selectedFiles()) m_paths.push_back(ToU16(f));
      // The list counts from 0 and the filter index from 1.
      index = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    }
  }
  if (m_paths.empty()) return IDCANCEL;
  // A hook may return several paths even for a single choice; the first one counts.
  if (!req.multiple) m_paths.resize(1);
  m_nFilterIndex = index;
  // A saved name without an extension gets the default one.
  if (!m_bOpen && !m_strDefExt.IsEmpty()) {
    std::u16string& p = m_paths[0];
    size_t slash = p.find_last_of(u"/\\");
    size_t dot = p.find_last_of(u'.');
    // A dot counts only after the last slash. With "txt" as default, "/a.b/c" becomes
    // "/a.b/c.txt", while "/a/c.dat" stays as it is.
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) p += u"." + req.defaultExt;
  }
  return IDOK;
}

CString CFileDialog::GetPathName() const { return m_paths.empty() ? CString() : CString(m_paths[0].c_str()); }

CString CFileDialog::GetFileName() const {
  if (m_paths.empty()) return CString();
  size_t slash = m_paths[0].find_last_of(u"/\\");
  return CString(m_paths[0].substr(slash == std::u16string::npos ? 0 : slash + 1).c_str());
}

CString CFileDialog::GetFileExt() const {
  std::u16string name = GetFileName().GetString();
  size_t dot = name.find_last_of(u'.');
  // The part after the last dot, without the dot: "a.tar.gz" gives "gz".
  return dot == std::u16string::npos ? CString() : CString(name.substr(dot + 1).c_str());
}

CString CFileDialog::GetFolderPath() const {
  if (m_paths.empty()) return CString();
  size_t slash = m_paths[0].find_last_of(u"/\\");
  // The cut is made before the slash, so "/a/b.txt" gives "/a" with no slash at its end.
  return slash == std::u16string::npos ? CString() : CString(m_paths[0].substr(0, slash).c_str());
}
