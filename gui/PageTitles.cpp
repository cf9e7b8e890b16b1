#include "gui/PageTitles.h"

#include <mutex>

#include "gui/LangManager.h"

namespace {
// Sheets are built on the GUI thread, but the engine's questions open
// wizards from worker threads too.
std::mutex& PoolLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

LPCTSTR InternPageTitle(KStringArray& pool, const TCHAR* text) {
  std::lock_guard<std::mutex> guard(PoolLock());
  const TCHAR* wanted = text ? text : _T("");
  int index = pool.FindNoCase(wanted);
  if (index < 0) index = pool.Add(wanted);
  // The array may move its KStrings, never their character buffers, which
  // no one writes to after this.
  return pool[index];
}

void SetPageTitle(CPropertyPage* page, LPCTSTR title) {
  if (!page) return;
  page->m_psp.pszTitle = title;
  page->m_psp.dwFlags |= PSP_USETITLE;
}

void AddPageWithTitle(KStringArray& pool, CPropertySheet* sheet, CPropertyPage* page, int textNumber) {
  const KString text = g_pLangManager ? g_pLangManager->GetMessage(textNumber) : KString();
  SetPageTitle(page, InternPageTitle(pool, text));
  if (sheet && page) sheet->AddPage(page);
}
