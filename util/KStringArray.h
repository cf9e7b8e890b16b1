#pragma once
// KStringArray: the growable array of KString that carries lists of names,
// paths, lines of text files and command output through the system.
//
// Slots beyond the size are raw memory; every slot below it holds a
// constructed KString. The allocation grows by the grow step, or, when that
// is 0, by an eighth of the size (at least 4, at most 1024 slots), and shrinks
// only through SetSize(0) and FreeExtra().

#include "util/CharSet.h"
#include "util/KString.h"

class KStringArray {
 public:
  KStringArray() = default;
  KStringArray(const KStringArray& other);
  void operator=(const KStringArray& other);
  virtual ~KStringArray();

  int GetSize() const { return m_nSize; }
  // Slots allocated, in use or not.
  int GetAllocatedSize() const { return m_nMaxSize; }
  int GetTotalLength() const;

  // No range checks, as with a plain array.
  KString& operator[](int index) { return m_pData[index]; }
  const KString& operator[](int index) const { return m_pData[index]; }
  KString GetAt(int index) const { return m_pData[index]; }

  // growBy -1 keeps the grow step.
  void SetSize(int newSize, int growBy = -1);
  void RemoveAll() { SetSize(0); }
  void FreeExtra();

  void SetAtGrow(int index, const KString& text);
  void SetAtGrow(int index, const TCHAR* text);
  // The index of the new string.
  int Add(const KString& text);
  int Add(const TCHAR* text);
  // The old size.
  int Append(const KStringArray& other);
  void InsertAt(int index, const KString& text, int count = 1);
  void InsertAt(int index, const TCHAR* text, int count = 1);
  void InsertAt(int index, const KStringArray* other);
  void RemoveAt(int index, int count = 1);

  // Index of the first match at or after `start`, -1 when none.
  int Find(const TCHAR* text, int start = 0) const;
  int FindNoCase(const TCHAR* text, int start = 0) const;
  int FindSubstring(const TCHAR* text, int start = 0) const;

  BOOL operator==(const KStringArray& other) const;
  BOOL operator!=(const KStringArray& other) const { return !(*this == other); }

  // Keeps the first of equal strings; the number removed.
  int RemoveDuplicates(int caseSensitive);
  // Deletes the named files from the last to the first; with dropDeleted the
  // entries whose file was deleted leave the array.
  void RemoveFiles(int deleteFiles, int dropDeleted);
  // caseSensitive: order of the code units (a prefix first); else the
  // case-insensitive order of CompareStringsNoCase.
  void SortLines(int caseSensitive);
  void SortFilenames() { SortLines(0); }

  // Lines of a text file, "\r\n" or "\n" ended; a line longer than maxLine - 1
  // units arrives as several entries. Nonzero when the file was read.
  BOOL ReadFromFile(const TCHAR* path, int maxLine, int clearFirst, CStringCharSetMode mode);
  // Each string followed by "\r\n", no byte-order mark. Nonzero when the
  // whole text was written.
  BOOL SaveToFile(const TCHAR* path, int append, CStringCharSetMode mode) const;

 private:
  void Grow(int newSize);
  void DestroyAll();

  KString* m_pData = nullptr;
  int m_nSize = 0;
  int m_nMaxSize = 0;
  int m_nGrowBy = 0;
};

// Cuts one trailing '\n' and then one trailing '\r' of a byte string in place.
void RemoveLineEnd(char* text);
