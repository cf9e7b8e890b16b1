#pragma once
// CRestoredFolderTimes: the times of the folders a restore makes.
//
// A restore reads one archive after another (the full backup's, then each
// later one's, the files made again from their patches, the links last),
// and each gives the folders it made the times of its own entries as it
// ends. A later archive then writes into folders an earlier one made and
// finished (moving their times to the time of the restore), and its own,
// newer entries of those folders are not used, as the folders were there
// already. So the restore notes, before it writes anything, which folders
// are missing, and once everything is written gives each of them the times
// of its entry in the newest archive of the restore that holds one (an
// archive holds an entry for each folder on the way to what it stores).
#include <set>
#include <string>
#include <vector>

#include "util/KString.h"

class CRestoredFolderTimes {
 public:
  // `folder`: the restore folder ("/" for the original place).
  explicit CRestoredFolderTimes(const KString& folder);

  // Before the restore: notes the folders below the restore folder on the
  // way to the restored path `path` (as backed up) that are not there, and
  // the folder itself when `path` names one (with a final '/').
  void Note(const KString& path);

  // After the restore: gives each noted folder that is now one (never a
  // link) the times of its entry in the first of `archives` (the archives
  // the restore read, the newest first) that holds one; a folder that none
  // holds keeps the time it has. The deepest first.
  void Apply(const std::vector<KString>& archives) const;

 private:
  bool IsMissing(const std::string& folder) const;

  std::string m_strPrefix;  // the restore folder, ending with '/'
  // The folders' paths as backed up, each once (missing or not).
  std::set<std::string> m_Seen;
  std::set<std::string> m_Missing;
};
