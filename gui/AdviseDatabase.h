#pragma once
// CAdviseDatabase: the texts of the adviser. Advice pages are the *.htm
// files of a folder tree (UTF-8); an advice begins at a marker, either
// <A NAME="ADVISE_n"></A> or <!--ADVISE n-->, and its text runs to the next
// "<!--" or to the end of the page. Ids of 1000000 and above are language
// messages (id - 1000000) rather than page texts.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/DynArray.h"
#include "util/KString.h"

class CLangManager;

class CAdviseDatabase {
 public:
  static constexpr unsigned kLanguageIdBase = 1000000;

  // One indexed page and the ids found in it, in page order.
  class CDatabaseFileInfo {
   public:
    explicit CDatabaseFileInfo(const KString& path) : m_strPath(path) {}
    virtual ~CDatabaseFileInfo() = default;
    BOOL Contains(unsigned id) const;
    KString m_strPath;
    std::vector<DWORD> m_Ids;
  };

  // One step of a page scan: the advice found and where the next step
  // starts (npos: the page ended).
  struct CParsedAdvice {
    int32_t id = 0;
    std::string_view text;
    BOOL anchorForm = FALSE;
    size_t next = std::string_view::npos;
  };

  CAdviseDatabase() = default;
  virtual ~CAdviseDatabase() = default;
  CAdviseDatabase(const CAdviseDatabase&) = delete;
  CAdviseDatabase& operator=(const CAdviseDatabase&) = delete;

  // Indexes the pages below `folder` (subfolders first); FALSE when a page
  // could not be read, with the pages before it indexed.
  BOOL Load(const TCHAR* folder, CLangManager* lang);
  BOOL Reload();
  // The advice's text with line breaks made blanks, "" when there is none.
  // A page text gives its page and marker form; a language text gives the
  // form FALSE and leaves the page alone.
  KString GetAdvice(unsigned id, KString* pagePath = nullptr, BOOL* anchorForm = nullptr) const;

  BOOL ScanFolder(const TCHAR* folder, const TCHAR* mask);
  BOOL IndexFile(const TCHAR* path);
  // The first advice at or after `from`; FALSE when no complete marker is
  // left. A marker that starts at the "<!--" ending the previous text is
  // found, and the last advice of a page runs to its end.
  static BOOL ParseNextAdvice(std::string_view page, size_t from, CParsedAdvice& advice);

  INT_PTR GetPageCount() const { return m_Index.GetSize(); }
  CDatabaseFileInfo* GetPage(INT_PTR index) const { return static_cast<CDatabaseFileInfo*>(m_Index.GetAt(index)); }
  const KString& GetFolder() const { return m_strFolder; }

 private:
  CDynArray m_Index;  // of CDatabaseFileInfo, in scan order
  // The first page holding each id, so that a lookup does not walk the index.
  std::unordered_map<DWORD, INT_PTR> m_PageOfId;
  CLangManager* m_pLangManager = nullptr;
  KString m_strFolder;
};
