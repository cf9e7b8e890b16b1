#pragma once
// CBackupExternalCommandTags: programs of a set's external commands that are
// no program but an action of the engine itself.
#include "util/KString.h"

class CBackupExternalCommandTags {
 public:
  // Copies the text file named by the command's parameters into the set's
  // log (a virus scanner's report, say).
  static constexpr const TCHAR* READ_FILE_IN_LOG = u"#READ_FILE_IN_LOG";
};
