#pragma once
// CNAAssociatedDisksDatabase: a set template's volume list ("<T>.dat.dsk"),
// the volumes that the set wizard offers while it edits the template's sets
// in the console, where the console's own volumes mean nothing to the
// managed computers.
//
// The store keeps one record of eight fields per slot, the slots keyed "A:\"
// to "Z:\" (field 0) as the list has always been kept; field 1 is the
// slot's text, on this platform the mount point on the managed computers
// that the slot stands for ("/", "/home", "/srv/data"); an empty text: the
// slot offers nothing. Every change is saved at once (atomically).
#include "engine/base/StructuredDatabase.h"

class CNAAssociatedDisksDatabase : public CStructuredDatabase {
 public:
  enum { FIELD_ROOT = 0, FIELD_TEXT = 1, ITEM_WIDTH = 8, SLOTS = 26 };

  // Opens "<templatePath>.dsk" and adds every slot it lacks, with an empty
  // text, in the order A to Z.
  explicit CNAAssociatedDisksDatabase(const TCHAR* templatePath);

  // The index of the first record whose key begins with the same three
  // characters as `root` (the letter compared ignoring case); -1 when none.
  int FindDisk(const TCHAR* root) const;
  // Sets a slot's text (a new record for a slot not yet kept) and saves the
  // store; the result of the save.
  BOOL SetDisk(const TCHAR* root, const TCHAR* text);
  // The slot key of a letter ("C:\").
  static KString MakeRoot(TCHAR letter);
  // The text of a record, empty past the end.
  KString GetText(int index) const;
  KString GetRoot(int index) const;
};
