#pragma once
// CBigBlockStringArray: an append-only list of texts for very long lists
// (the lines of a big log block, the names of a large file list).
//
// The characters of all texts are packed, each with its terminator, into
// blocks of the size given to the constructor (in characters); a text longer
// than a block gets a block of its own. Apart from the blocks only one
// pointer per text is kept, so n texts cost their characters plus 8 bytes
// each, in a handful of allocations. Texts never move once added: the
// pointers handed out stay valid until RemoveAll or destruction.
#include <memory>
#include <vector>

#include "platform/win32/WinTypes.h"

class CBigBlockStringArray {
 public:
  explicit CBigBlockStringArray(int blockSize = 60000);
  CBigBlockStringArray(const CBigBlockStringArray&) = delete;
  CBigBlockStringArray& operator=(const CBigBlockStringArray&) = delete;
  virtual ~CBigBlockStringArray();

  // Appends a copy of the text (null counts as empty); the index of the new
  // entry.
  int Add(const TCHAR* text);
  // The same for a text of the given length (it need not be terminated).
  int Add(const TCHAR* text, int length);
  // A copy of the text that belongs to this array but is not listed.
  const TCHAR* Store(const TCHAR* text, int length);

  int GetSize() const { return static_cast<int>(m_Items.size()); }
  // No range check, as with a plain array.
  const TCHAR* GetAt(int index) const { return m_Items[static_cast<size_t>(index)]; }
  const TCHAR* operator[](int index) const { return GetAt(index); }
  void RemoveAll();
  // The blocks allocated so far (each of the block size, or one long text).
  size_t GetBlockCount() const { return m_Blocks.size(); }

 private:
  size_t m_nBlockSize;
  std::vector<std::unique_ptr<TCHAR[]>> m_Blocks;
  TCHAR* m_pFree = nullptr;  // the unused end of the last normal block
  size_t m_nFree = 0;
  std::vector<const TCHAR*> m_Items;
};
