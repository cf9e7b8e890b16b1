#pragma once
// CFileTypesUtil: extension lists of file types. A list is masks separated
// by ';' (or ','), as the type wizard writes it: "*.doc;*.docx;". Blanks
// around a mask are dropped; a mask given as ".ext" means "*.ext".
#include "util/KStringArray.h"

class CFileTypesUtil {
 public:
  // Splits the list into its masks, without duplicates (ignoring case), in
  // their order. Non-zero when the text is a valid list: at least one mask,
  // and no mask holding '/' (a path, not a file name) or a control
  // character. On FALSE the array holds the masks read before the bad one.
  static BOOL GetExtsList(KStringArray& masks, const TCHAR* text);
  // The list text of masks: each mask followed by ';'.
  static KString MakeExtsList(const KStringArray& masks);
  // The two texts name the same masks, in any order and case.
  static BOOL IsSameExtsList(const TCHAR* a, const TCHAR* b);
};
