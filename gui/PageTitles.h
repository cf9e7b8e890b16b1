#pragma once
// Tab titles of property pages. A page keeps only a pointer to its title,
// so every title lives in one pool for the life of the program (the GUI
// foundation's g_PageTitles): texts equal but for case share one entry.

#include "platform/ui/PropertySheet.h"
#include "util/KStringArray.h"

// The pooled copy of `text` (looked up ignoring case, added when missing).
// It is never freed or moved while the program runs.
LPCTSTR InternPageTitle(KStringArray& pool, const TCHAR* text);
// Makes the pooled text the page's title (PSP_USETITLE).
void SetPageTitle(CPropertyPage* page, LPCTSTR title);
// Titles the page with language text `textNumber`, pooled, and adds it to
// the sheet.
void AddPageWithTitle(KStringArray& pool, CPropertySheet* sheet, CPropertyPage* page, int textNumber);
