/*
 * Reads the hot-key database line by line into the caller's list.
 */
#include "shell/HotKeyList.h"

#include "engine/base/BackupFileNames.h"
#include "engine/base/DBParser.h"
#include "util/RegUtil.h"

int LoadHotKeyList(ClassLinkList2<CLangManager::CKeyInfo>& keys) {
  CDBParser parser(CBackupFileNames::GetHotKeyDB(), CHARSET_ANSI);
  if (!parser.Parse(CDBParser::PARSE_FIELDS)) return 0;
  while (parser.GetNextLine()) {
    if (parser.GetFieldCount() != 2) continue;
    // The key comes first here: "32804&577" gives key 577 (0x241, Ctrl+A) and command 32804.
    keys.InsertAfter(new CLangManager::CKeyInfo(ruTextToInt(parser.GetField(1)), ruTextToInt(parser.GetField(0))));
  }
  return 1;
}
