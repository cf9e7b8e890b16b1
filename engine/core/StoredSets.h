#pragma once
// The sets whose backups a storage holds. A storage keeps each set's
// backups in a folder of the set's name ("<set>/<session>/<set>_<key>.ovcat",
// see CReserveSet's storage layout): a set made anew on another computer
// finds its old backups only under the old set's name. These functions name
// the sets a storage holds and let a set take one of those names.
#include "util/KStringArray.h"

class CReserveSet;

// The folder names of the sets whose catalogs the set's storage holds,
// sorted; the set's own among them when it has backups there. A folder of
// this computer that is not there (or where a disk is missing) holds none.
// FALSE, with the reasons appended to `errors`, when the storage cannot be
// read.
BOOL ListStoredSets(const CReserveSet& set, KStringArray& names, KStringArray& errors);

// The folder name the set's backups lie under on its storage, also for a
// set not saved yet, whose name its description gives once it is saved.
KString StoredSetNameOf(const CReserveSet& set);

// The set becomes the set whose backups lie under `name`: its name and
// description become that name. FALSE, with why in `why`, when another set
// of the sets database has that name or description (it would keep its
// own, and the backups would not be found).
BOOL TakeStoredSetName(CReserveSet& set, const KString& name, KString& why);
