/*
 * Finds the title of a property page by trying its sources in turn; a null page gives an empty
 * string.
 */
#include "shell/TreePropertySheet.h"

CString GetPropertyPageTitle(CPropertyPage* page) {
  if (!page) return CString();
  // The flag alone, without a text, does not count.
  if ((page->m_psp.dwFlags & PSP_USETITLE) && page->m_psp.pszTitle) return CString(page->m_psp.pszTitle);
  if (!page->m_strCaption.IsEmpty()) return page->m_strCaption;
  const LPCTSTR name = page->m_psp.pszTemplate ? page->m_psp.pszTemplate : page->m_lpszTemplateName;
  if (const ui::DialogTemplate* t = ui::FindDialogTemplate(name)) return CString(t->caption.c_str());
  return CString();
}
