/*
 * Holds the show counts as a flat array and moves them to and from a file of fixed-size records.
 * Increment and IsShownEnough both search through Find, which stops at the first match, so a later
 * duplicate of an id is neither raised nor consulted. Load appends without clearing, and Save
 * writes the elements in array order.
 */
#include "gui/AdviseCountArray.h"

#include "engine/base/BackupFileNames.h"
#include "util/FileAPI.h"
#include "util/FileHandle.h"
#include "util/SafeFileWriter.h"

constinit CAdviseCountArray g_AdviseCounts;

KString GetAdviseCountFileName() { return GetFNFromSessionBackupHome(_T("advcnt.dat"), 0); }

namespace {

int32_t ReadLE(const unsigned char* p) {
  // The bytes are widened to unsigned before shifting, as a top byte of 0x80 or more would not fit
  // a signed int. Four bytes of 0xFF give -1.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void WriteLE(unsigned char* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

CAdviseCountArray::CInfo* CAdviseCountArray::Find(int id) const {
  for (INT_PTR i = 0; i < GetSize(); ++i)
    if (GetAt(i)->m_nId == id) return GetAt(i);
  return nullptr;
}

BOOL CAdviseCountArray::Increment(int id) {
  CInfo* info = Find(id);
  if (!info) {
    info = new CInfo(id, 0);
    if (Add(info) < 0) {
      delete info;
      return TRUE;
    }
  }
  ++info->m_nCount;
  return TRUE;
}

BOOL CAdviseCountArray::IsShownEnough(int id) const {
  const CInfo* info = Find(id);
  // With a limit of 3, a count of 2 gives FALSE and 3 gives TRUE; an unknown id gives FALSE.
  return info && m_nLimit != 0 && info->m_nCount >= m_nLimit;
}

BOOL CAdviseCountArray::Load(const TCHAR* path) {
  CAutoCloseFileHandle file = CFileAPI::open(path, _O_RDONLY | _O_BINARY, _SH_DENYNO, 0);
  if (file.IsFailed()) return FALSE;
  unsigned char record[8];
  while (CFileAPI::read(file, record, sizeof record) == static_cast<int>(sizeof record)) {
    auto* info = new CInfo(ReadLE(record), ReadLE(record + 4));
    if (Add(info) < 0) delete info;
  }
  return TRUE;
}

BOOL CAdviseCountArray::Save(const TCHAR* path) const {
  CSafeFileWriter writer;
  if (!writer.Open(path, _SH_DENYNO)) return FALSE;
  for (INT_PTR i = 0; i < GetSize(); ++i) {
    unsigned char record[8];
    WriteLE(record, GetAt(i)->m_nId);
    WriteLE(record + 4, GetAt(i)->m_nCount);
    // Leaving without Commit is what keeps the old file.
    if (!writer.Write(record, sizeof record)) return FALSE;
  }
  return writer.Commit();
}
