/*
 * Keeps certificate fingerprints in two parallel arrays, read from the file on each call and
 * written back whole after a change. Remember and Forget give up when ReadTrust returns FALSE,
 * since writing the arrays back would then lose the entries that were not read.
 */
#include "engine/storages/media/TapeSharingTrust.h"

#include <filesystem>

#include "engine/base/BackupFileNames.h"
#include "engine/base/TabFieldText.h"
#include "engine/base/TextDatabaseFile.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/KStringArray.h"

namespace {

// "NAS01" with port 9000 gives "nas01:9000": the case of the name does not matter, but another
// port is another entry.
KString TrustKey(const KString& server, unsigned port) {
  KString key = server;
  key.MakeLower();
  KString text;
  text.Format(_T("%s:%u"), static_cast<const TCHAR*>(key), port);
  return text;
}

BOOL ReadTrust(KStringArray& keys, KStringArray& fingerprints) {
  const KString file = CTapeSharingTrust::GetFileName();
  std::error_code error;
  if (!std::filesystem::exists(std::string(CImmutableANSIString(file, CP_UTF8)), error)) return TRUE;
  KStringArray lines;
  if (!ReadTextDatabase(file, lines)) return FALSE;
  for (int i = 0; i < lines.GetSize(); ++i) {
    const int tab = lines[i].Find(TCHAR('\t'));
    // Passes over lines without a tab, such as Format=1, and those with an empty key. The tab is
    // tested first, so an empty line is not indexed. In a line with key "srv:9000" the tab is at
    // 8.
    if (tab <= 0 || lines[i][0] == '#') continue;
    keys.Add(UnescapeTabField(lines[i].Left(tab)));
    fingerprints.Add(UnescapeTabField(lines[i].Mid(tab + 1)));
  }
  return TRUE;
}

BOOL WriteTrust(const KStringArray& keys, const KStringArray& fingerprints) {
  KStringArray lines;
  lines.Add(_T("# Ovindo tape-sharing computers"));
  lines.Add(_T("Format=1"));
  for (int i = 0; i < keys.GetSize(); ++i) lines.Add(EscapeTabField(keys[i]) + _T("\t") + EscapeTabField(fingerprints[i]));
  return WriteTextDatabase(CTapeSharingTrust::GetFileName(), lines, FALSE);
}

}  // namespace

KString CTapeSharingTrust::GetFileName() { return GetFNFromSessionBackupHome(_T("tapeservers.dat"), 0); }

BOOL CTapeSharingTrust::Find(const KString& server, unsigned port, KString& fingerprint) {
  KStringArray keys, fingerprints;
  ReadTrust(keys, fingerprints);
  const int index = keys.Find(TrustKey(server, port));
  if (index < 0) return FALSE;
  fingerprint = fingerprints[index];
  return TRUE;
}

BOOL CTapeSharingTrust::Remember(const KString& server, unsigned port, const KString& fingerprint) {
  KStringArray keys, fingerprints;
  if (!ReadTrust(keys, fingerprints)) return FALSE;
  const KString key = TrustKey(server, port);
  const int index = keys.Find(key);
  // A known fingerprint is replaced without comparison, so a caller that must notice a change asks
  // Find first.
  if (index >= 0) fingerprints[index] = fingerprint;
  else {
    keys.Add(key);
    fingerprints.Add(fingerprint);
  }
  return WriteTrust(keys, fingerprints);
}

BOOL CTapeSharingTrust::Forget(const KString& server, unsigned port) {
  KStringArray keys, fingerprints;
  if (!ReadTrust(keys, fingerprints)) return FALSE;
  const int index = keys.Find(TrustKey(server, port));
  if (index < 0) return TRUE;
  // The same index leaves both arrays, so that the remaining keys keep their own fingerprints.
  keys.RemoveAt(index);
  fingerprints.RemoveAt(index);
  return WriteTrust(keys, fingerprints);
}
