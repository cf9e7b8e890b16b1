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

// Leaves out of `names` those another set of this computer has (its name
// or description): their backups are that set's, and a set cannot take its
// name (TakeStoredSetName refuses it).
void LeaveOutSetsOfThisComputer(const CReserveSet& set, KStringArray& names);

// The one set among `names` whose backups hold the files of the set's own
// folders: every file its catalogs on the set's storage name lies in one
// of the set's folders, and each of them holds some. A path in a home
// folder is compared from the home on ("/home/anna/Pictures/" is
// `home` + "Pictures/" here: the old computer's user had another name).
// Empty when none or more than one set does, or the storage is not a
// folder of this computer, whose catalogs can be read in place.
KString FindStoredSetOfFolders(const CReserveSet& set, const KStringArray& names, const KString& home);

// The folder name the set's backups lie under on its storage, also for a
// set not saved yet, whose name its description gives once it is saved.
KString StoredSetNameOf(const CReserveSet& set);

// The set becomes the set whose backups lie under `name`: its name and
// description become that name. FALSE, with why in `why`, when another set
// of the sets database has that name or description (it would keep its
// own, and the backups would not be found).
BOOL TakeStoredSetName(CReserveSet& set, const KString& name, KString& why);
