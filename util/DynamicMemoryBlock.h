#pragma once
// CDynamicMemoryBlock: a growable byte block for file contents, protocol
// replies, encoded text and filled templates. CMemoryBuffer: a scratch buffer
// on top of one.
//
// The allocation is always a multiple of the grow step (1024 bytes when the
// creator gives 0), and always more than what was asked for: asking for
// exactly a multiple gets one step more. Sizes are 32-bit; a request that
// would pass 4 GiB fails like any failed allocation, leaving the block as it
// was. No locking: the owner of a block locks it.

#include <memory>

#include "platform/win32/WinTypes.h"
#include "util/KString.h"

class KStringArray;

class CDynamicMemoryBlock {
 public:
  CDynamicMemoryBlock(unsigned initialSize = 0, unsigned growStep = 0);
  CDynamicMemoryBlock(const CDynamicMemoryBlock&) = delete;
  CDynamicMemoryBlock& operator=(const CDynamicMemoryBlock&) = delete;
  virtual ~CDynamicMemoryBlock();

  // A fresh allocation for `size` bytes; the contents are dropped (used 0).
  int Alloc(unsigned size);
  // Room for `size` bytes; keeps the first min(used, size) bytes.
  int Realloc(unsigned size);
  void Free();
  int Copy(const CDynamicMemoryBlock& other);

  int Append(const unsigned char* bytes, unsigned count);
  int AppendANSIString(const char* text);
  // The text in the ANSI code page, without terminator.
  int AppendANSIString(const KString& text);
  // UTF-16LE units without terminator.
  int AppendUNICODEString(const WCHAR* text);
  int AppendUNICODEString(const KString& text);
  // Two zero bytes: a UTF-16 terminator.
  int AppendNull();

  // The whole file; nonzero only when all of it was read (else the block is
  // left as it was).
  int AppendFile(const TCHAR* path);
  // Flags of AppendFileWithVariables.
  enum { VALUES_AS_TEXT = 1 };  // a value is never "FILE_BODY_": it is data
  // The file with each "$(NAME)" found in `names` replaced by the value at
  // the same index ("FILE_BODY_<path>" inserts that file, unless the flags
  // say VALUES_AS_TEXT), followed by two zero bytes. Texts are in the ANSI
  // code page. 0 when the file cannot be read (the block is then left as it
  // was).
  int AppendFileWithVariables(const TCHAR* path, const KStringArray& names, const KStringArray& values,
                              int flags = 0);

  unsigned char* GetData() const { return m_pData.get(); }
  unsigned GetSize() const { return m_nUsed; }
  // Sets the number of valid bytes; never beyond the allocation.
  void SetSize(unsigned size);
  unsigned GetAllocatedSize() const { return m_nAllocated; }

  // Appends two zero bytes, then adds one string per line of the UTF-16 text
  // (split at '\n', a trailing '\r' cut); the number of lines added.
  int GetLines(KStringArray& lines);

  // Writes the valid bytes to the file (making missing folders); nonzero when
  // all were written. An existing file is replaced only once the new contents
  // are complete.
  int Save(const TCHAR* path) const;

 private:
  std::unique_ptr<unsigned char[]> m_pData;
  unsigned m_nAllocated = 0;
  unsigned m_nUsed = 0;
  unsigned m_nGrowStep;
};

class CMemoryBuffer {
 public:
  CMemoryBuffer() : m_block(0, 1024) {}
  virtual ~CMemoryBuffer() = default;

  // At least `size` bytes; the contents are not kept when it must grow.
  bool Reserve(unsigned size) { return m_block.GetAllocatedSize() >= size || m_block.Alloc(size); }
  unsigned char* GetBuffer() const { return m_block.GetData(); }
  unsigned GetCapacity() const { return m_block.GetAllocatedSize(); }

 private:
  CDynamicMemoryBlock m_block;
};
