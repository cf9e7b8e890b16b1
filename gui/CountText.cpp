/*
 * Picks a language text by count; with noneText 0, a count of 0 passes both early returns and is
 * formatted as a number.
 */
#include "gui/CountText.h"

#include "gui/LangManager.h"

KString CountText(uint64_t count, int noneText, int oneText, int manyText) {
  if (count == 0 && noneText) return GetLangText(noneText);
  if (count == 1) return GetLangText(oneText);
  KString number;
  number.FormatBigNumber(count);
  return GetLangText(manyText, number);
}

KString CountUnit(uint64_t count, const KString& one, const KString& many) { return count == 1 ? one : many; }
