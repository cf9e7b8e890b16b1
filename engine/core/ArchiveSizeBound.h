#pragma once
// CArchiveSizeBound: the most bytes an archive of a set's backup (or one
// part of an archive in parts) may have, from the set's catalogs, so that
// a download of it from a server stops where the archive must have ended,
// whatever the server says of its size.
//
// A part holds files of at most the FTP archive size of the advanced
// settings, or one file alone that is larger; an archive of one part the
// files its catalog names. Besides its files an archive holds, for each
// entry, its headers with the name twice and the entry's extra fields
// (times, owner, attributes, holes), and deflate adds a few bytes to what
// does not compress. The bound allows for all of that and for a file that
// grew between the scan and its reading: the archive size (or the files'
// bytes where they are more) plus the largest file, plus each entry's
// share.
#include <cstdint>
#include <map>
#include <string>

#include "util/KString.h"

class CReserveSet;

class CArchiveSizeBound {
 public:
  static constexpr uint64_t UNKNOWN = ~uint64_t(0);
  // What each entry of an archive may add to its file's bytes, besides its
  // name: headers, extra fields, the cipher's salt and code.
  static constexpr uint64_t ENTRY_BYTES = 4096;

  explicit CArchiveSizeBound(const CReserveSet& set) : m_Set(set) {}

  // The bound of the archive `name` in the session folder `session` (a part's
  // own name for a part); UNKNOWN when no readable catalog of the set names
  // it.
  uint64_t Get(const KString& session, const KString& name);

  // The bound of an archive (or part) with `entries` entries holding
  // `bytes` of files in all, the largest `largest` bytes, with names of
  // `nameBytes` in all, written while the FTP archive size was
  // `partSize` at most (0: none).
  static uint64_t Compute(uint64_t partSize, uint64_t bytes, uint64_t largest, uint64_t entries, uint64_t nameBytes);

 private:
  const CReserveSet& m_Set;
  // Each archive (part) of the catalogs read so far: "session/name" ->
  // bound; the catalogs' headers once read, by session folder.
  struct CCatalog {
    KString Path;
    KString ArchiveName;  // of its first part
    uint32_t Parts = 1;
  };
  std::map<std::u16string, uint64_t> m_Bounds;
  std::multimap<std::u16string, CCatalog> m_CatalogsOfSession;
  bool m_bHeadersRead = false;
  // Reads the catalog's records and notes the bound of each of its parts.
  void ReadBounds(const KString& session, const CCatalog& catalog);
};
