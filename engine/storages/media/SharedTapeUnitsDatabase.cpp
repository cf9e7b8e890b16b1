/*
 * Keeps the shared tape units and the server port in one text file, with no copy in memory: each
 * lookup reads the file again, and each write builds all its lines from the caller's values. Names
 * and passwords travel as two parallel arrays, joined only by their index. A caller that changes
 * one unit must therefore read first and pass everything back.
 */
#include "engine/storages/media/SharedTapeUnitsDatabase.h"

#include <filesystem>

#include "engine/base/BackupFileNames.h"
#include "engine/base/TabFieldText.h"
#include "engine/base/TextDatabaseFile.h"
#include "util/CharSet.h"

KString CSharedTapeUnitsDatabase::GetFileName() { return GetFNFromSessionBackupHome(_T("tapeshare.dat"), 0); }

BOOL CSharedTapeUnitsDatabase::Read(KStringArray& names, KStringArray& passwords, int& port) {
  names.RemoveAll();
  passwords.RemoveAll();
  port = -1;
  const KString file = GetFileName();
  std::error_code error;
  if (!std::filesystem::exists(std::string(CImmutableANSIString(file, CP_UTF8)), error)) return TRUE;
  KStringArray lines;
  if (!ReadTextDatabase(file, lines)) return FALSE;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const KString& line = lines[i];
    if (line.Left(5) == _T("Port=")) {
      const KString value = line.Mid(5);
      int number = 0;
      bool valid = !value.IsEmpty();
      for (int c = 0; c < value.GetLength() && valid; ++c) {
        // The bound is tested before the multiplication, so the number stays at 999999 or less and
        // cannot overflow an int however many digits follow. "70000" passes here and is refused by
        // the range check below, which gives -1.
        valid = value[c] >= '0' && value[c] <= '9' && number < 100000;
        number = number * 10 + (value[c] - '0');
      }
      port = valid && number >= 1 && number <= 65535 ? number : -1;
      continue;
    }
    if (line.Left(5) != _T("Unit\t")) continue;
    const int tab = line.Find(TCHAR('\t'), 5);
    if (tab < 0) continue;
    const KString name = UnescapeTabField(line.Mid(5, tab - 5));
    // The first entry of a name wins. Skipping a duplicate before either Add keeps both arrays the
    // same length, which FindUnit relies on when it indexes the passwords.
    if (name.IsEmpty() || names.Find(name) >= 0) continue;
    names.Add(name);
    passwords.Add(UnescapeTabField(line.Mid(tab + 1)));
  }
  return TRUE;
}

BOOL CSharedTapeUnitsDatabase::Write(const KStringArray& names, const KStringArray& passwords, int port) {
  KStringArray lines;
  lines.Add(_T("# Ovindo shared tape units"));
  lines.Add(_T("Format=1"));
  KString line;
  line.Format(_T("Port=%d"), port >= 1 && port <= 65535 ? port : -1);
  lines.Add(line);
  // A name without a matching password is written with an empty field, so its line keeps the
  // second tab that Read requires.
  for (int i = 0; i < names.GetSize(); ++i)
    lines.Add(KString(_T("Unit\t")) + EscapeTabField(names[i]) + _T("\t") +
              EscapeTabField(i < passwords.GetSize() ? passwords[i] : KString()));
  return WriteTextDatabase(GetFileName(), lines, TRUE);
}

// `password` is left untouched when FALSE is returned, which covers an unreadable database as well
// as a unit that is not shared.
BOOL CSharedTapeUnitsDatabase::FindUnit(const KString& name, KString& password) {
  KStringArray names, passwords;
  int port = -1;
  if (!Read(names, passwords, port)) return FALSE;
  const int index = names.Find(name);
  if (index < 0) return FALSE;
  password = passwords[index];
  return TRUE;
}

BOOL OpenSharedTapeUnitsDatabase(KStringArray& names, KStringArray& passwords, int& port, int mode) {
  return mode == 1 ? CSharedTapeUnitsDatabase::Read(names, passwords, port)
                   : CSharedTapeUnitsDatabase::Write(names, passwords, port);
}
