#pragma once
// CCompoundFileWriter: a storage tree written as a compound file of version 3
// in one pass. Everything is laid out first; then one buffer of the file's
// final size is filled, each stream's bytes copied into it once:
//
//   header | FAT | DIFAT | directory | mini FAT | mini stream | large streams
//
// Sectors are 512 bytes. A stream under 4096 bytes lives in the mini stream
// (64-byte sectors, chained by the mini FAT, itself the root entry's stream);
// a larger one in sectors of its own, chained by the FAT. The FAT's first 109
// sectors are named in the header, the rest in DIFAT sectors (127 each and the
// next one's number). An empty stream has no sector at all.
//
// Directory entries are numbered depth first, the root first. The children of
// each storage form a red-black tree ordered as readers search it: the
// shorter name first, names of one length compared unit by unit in upper
// case. The tree is built balanced, so colouring its deepest level red and
// every other node black keeps every path's count of black nodes the same.
// Times are left zero, as streams require and storages allow.

#include <string>

#include "platform/mapi/CompoundStorage.h"

class CCompoundFileWriter {
 public:
  // False, with `bytes` untouched, when the tree cannot be a compound file:
  // an empty name or one longer than 31 UTF-16 units, two names of one
  // storage that differ only in case, or a file that would pass 2 GiB.
  static bool Write(const CStorageNode& root, std::string& bytes);
};
