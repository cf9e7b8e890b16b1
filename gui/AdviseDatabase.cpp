/*
 * Finds advice texts by id in a tree of HTML pages. Load walks the folders through ScanFolder, and
 * IndexFile notes for each page which ids it holds; the texts themselves are not kept. GetAdvice
 * asks the language manager first for high ids, then takes the page from m_PageOfId and parses
 * that file again. ParseNextAdvice serves both indexing and lookup, so the two agree on what a
 * marker is.
 */
#include "gui/AdviseDatabase.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/LangManager.h"
#include "util/CaseTables.h"
#include "util/FileAPI.h"
#include "util/FileHandle.h"
#include "util/NativeText.h"

namespace {

constexpr std::string_view kAnchorOpen = "<A NAME=\"ADVISE_";
constexpr std::string_view kAnchorClose = "\"></A>";
constexpr std::string_view kCommentOpen = "<!--ADVISE ";
constexpr std::string_view kCommentClose = "-->";
constexpr std::string_view kCommentStart = "<!--";

// On a read error the result is false and out may already hold the first part of the file, so
// callers must not use it then.
bool ReadWholeFile(const TCHAR* path, std::string& out) {
  out.clear();
  CAutoCloseFileHandle file = CFileAPI::open(path, _O_RDONLY | _O_BINARY, _SH_DENYNO, 0);
  if (file.IsFailed()) return false;
  char buffer[16384];
  for (;;) {
    const int got = CFileAPI::read(file, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    out.append(buffer, static_cast<size_t>(got));
  }
}

// "*.ext" masks, compared without case as the pages' names were written for
// a file system that ignores case.
bool MatchesMask(const std::string& name, const KString& mask) {
  const std::string pattern = NativeText(mask);
  if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
  // The star counts only at the front: "*.htm" accepts "INDEX.HTM" but not "index.html". A mask
  // without it has to equal the name, case included.
  if (pattern[0] != '*') return name == pattern;
  const std::string suffix = pattern.substr(1);
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

BOOL CAdviseDatabase::CDatabaseFileInfo::Contains(unsigned id) const {
  return std::find(m_Ids.begin(), m_Ids.end(), static_cast<DWORD>(id)) != m_Ids.end();
}

BOOL CAdviseDatabase::ParseNextAdvice(std::string_view page, size_t from, CParsedAdvice& advice) {
  if (from >= page.size()) return FALSE;
  const size_t anchor = page.find(kAnchorOpen, from);
  const size_t comment = page.find(kCommentOpen, from);
  if (anchor == std::string_view::npos && comment == std::string_view::npos) return FALSE;
  // Whichever marker starts first is taken, so advices come out in page order even when a page
  // mixes both forms.
  const bool anchorForm = comment == std::string_view::npos || (anchor != std::string_view::npos && anchor < comment);
  const size_t open = anchorForm ? anchor + kAnchorOpen.size() : comment + kCommentOpen.size();
  const std::string_view close = anchorForm ? kAnchorClose : kCommentClose;
  const size_t end = page.find(close, open);
  if (end == std::string_view::npos) return FALSE;

  const std::string number(page.substr(open, end - open));
  advice.id = static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10));
  const size_t textStart = end + close.size();
  const size_t textEnd = page.find(kCommentStart, textStart);
  // The text is a view into page, so the page must outlive the advice. For advice 7 in comment
  // form at offset 0, followed by "Hi" and another comment, the number is at 11, the text runs
  // from 15 to 17, and next is 17.
  advice.text = page.substr(textStart, textEnd == std::string_view::npos ? std::string_view::npos : textEnd - textStart);
  advice.anchorForm = anchorForm ? TRUE : FALSE;
  advice.next = textEnd;
  return TRUE;
}

BOOL CAdviseDatabase::Load(const TCHAR* folder, CLangManager* lang) {
  // The index and the map are emptied together, because the map holds positions in the index.
  m_Index.RemoveAll(TRUE);
  m_PageOfId.clear();
  m_pLangManager = lang;
  m_strFolder = KString(folder ? folder : _T(""));
  return ScanFolder(m_strFolder, _T("*.htm"));
}

BOOL CAdviseDatabase::Reload() {
  const KString folder = m_strFolder;
  return Load(folder, m_pLangManager);
}

BOOL CAdviseDatabase::ScanFolder(const TCHAR* folder, const TCHAR* mask) {
  std::vector<std::filesystem::path> folders, files;
  std::error_code error;
  for (std::filesystem::directory_iterator it(std::filesystem::path(NativeText(folder)), error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory(error))
      folders.push_back(it->path());
    else if (MatchesMask(it->path().filename().string(), KString(mask ? mask : _T("*"))))
      files.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the scan repeatable, and with it the choice of
  // page when two pages hold the same id.
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  for (const auto& sub : folders)
    if (!ScanFolder(FromNativeText(sub.native()), mask)) return FALSE;
  for (const auto& file : files)
    if (!IndexFile(FromNativeText(file.native()))) return FALSE;
  return TRUE;
}

BOOL CAdviseDatabase::IndexFile(const TCHAR* path) {
  std::string page;
  if (!ReadWholeFile(path, page)) return FALSE;
  auto* info = new CDatabaseFileInfo(KString(path));
  CParsedAdvice advice;
  for (size_t from = 0; ParseNextAdvice(page, from, advice); from = advice.next) {
    info->m_Ids.push_back(static_cast<DWORD>(advice.id));
    if (advice.next == std::string_view::npos) break;
  }
  // A page without advice is left out of the index but is no failure, so the scan goes on.
  if (info->m_Ids.empty()) {
    delete info;
    return TRUE;
  }
  const INT_PTR index = m_Index.Add(info);
  if (index < 0) {
    delete info;
    return TRUE;
  }
  // emplace leaves an existing entry alone, so the page scanned first keeps an id that a later
  // page repeats.
  for (DWORD id : info->m_Ids) m_PageOfId.emplace(id, index);
  return TRUE;
}

KString CAdviseDatabase::GetAdvice(unsigned id, KString* pagePath, BOOL* anchorForm) const {
  if (id >= kLanguageIdBase && m_pLangManager) {
    // Id 1000005 asks for message 5. An empty message is not final: the search goes on in the
    // pages.
    KString text = m_pLangManager->GetMessage(static_cast<int>(id - kLanguageIdBase));
    if (!text.IsEmpty()) {
      if (anchorForm) *anchorForm = FALSE;
      return text;
    }
  }
  const auto found = m_PageOfId.find(static_cast<DWORD>(id));
  if (found == m_PageOfId.end()) return KString();
  const CDatabaseFileInfo* info = GetPage(found->second);
  std::string page;
  // The page is read afresh, so an edited text shows without a Reload, while an id removed since
  // indexing gives "".
  if (!ReadWholeFile(info->m_strPath, page)) return KString();
  CParsedAdvice advice;
  for (size_t from = 0; ParseNextAdvice(page, from, advice); from = advice.next) {
    if (static_cast<DWORD>(advice.id) == static_cast<DWORD>(id)) {
      if (pagePath) *pagePath = info->m_strPath;
      if (anchorForm) *anchorForm = advice.anchorForm;
      KString text = FromNativeText(advice.text);
      // Carriage returns are dropped rather than blanked, so a CR LF pair becomes one blank and
      // not two.
      text.Replace(_T("\r"), _T(""));
      text.Replace('\n', ' ');
      return text;
    }
    if (advice.next == std::string_view::npos) break;
  }
  return KString();
}
