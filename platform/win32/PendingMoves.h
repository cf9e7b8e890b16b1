#pragma once
// Moves and deletions put off until the next start: what Windows does at
// restart with MOVEFILE_DELAY_UNTIL_REBOOT. MoveFileEx records them in a list
// in the common data folder (KnownFolders.h); every program of ours carries
// them out at its start, before it opens any file of its own, by calling
// ExecutePendingFileOperations.
//
// The list ("pending-moves" in that folder) holds records of NUL-terminated
// UTF-8 fields: 'M', source, target for a move; 'D', path for a deletion.
// Writers append under an exclusive lock of the list file.

#include <string>

#include "platform/win32/WinTypes.h"

// Records a move of `from` to `*to`, or its deletion when `to` is null. Both
// are native paths; relative ones are made absolute now, as the current
// folder of a later program is another one.
BOOL RecordPendingMove(const std::string& from, const std::string* to);

// Carries out and empties the list of the common data folder and, when it is
// another one, of the per-user data folder: each move replaces an existing
// target (copying across file systems), each deletion removes a file or an
// empty folder, in the order recorded. An entry that fails is dropped, as
// Windows drops it. Returns the number of entries that succeeded.
int ExecutePendingFileOperations();

// The list file of `folder` (for tests and diagnostics).
std::string PendingMovesFile(const std::string& folder);
