#pragma once
// CRegistryFile: a saved registry file of a backup, read into a tree of keys
// (CKey) with their values (CValue), or built from the registry by
// CWinRegistryBackup and written out.
//
// The file is UTF-8 text, one item a line:
//   OVINDO REGISTRY 1                          first line (a UTF-8 BOM may precede it)
//   ; a comment                                 ignored, as are blank lines
//   [HKEY_CURRENT_USER\Software\Maker] whole    a key; "whole" marks a key saved
//                                               with everything below it
//   "name"=sz:"text"                            a value of the key above
//   @=dword:0000002a                            the key's default value
// Key paths start with a root name and join the key names with '\'; inside
// a name '%', ']', '\' and control characters are written %HH, a lone
// surrogate %uHHHH. Quoted texts escape \\ \" \n \r \t, other control
// characters as \xHH and lone surrogates as \uHHHH.
// Value forms: sz:"t", expand:"t", multi:"a","b" (empty list: multi:),
// dword:8 hex digits, qword:16 hex digits, bin:hex bytes separated by ','
// (REG_BINARY), hex(<type in decimal>):bytes for any other type and for data
// that the typed form would not give back byte for byte (a string without
// its terminator, a DWORD of 3 bytes, ...). Loading and saving are exact:
// every value comes back with its type and every byte of its data. The lines
// are written and read by CRegistryFileFormat.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/Registry.h"
#include "util/KString.h"

class CRegistryFile {
 public:
  // Called while a file is read: `total` bytes to read, `done` of them read.
  // Returning 0 stops the load (it then fails).
  typedef int (*LoadProgressFunc)(void* context, int reserved1, int reserved2, uint64_t total, uint64_t done);

  // The first line of every saved registry file.
  static const char* const FILE_HEADER;

  class CKey;

  class CValue {
   public:
    // "" for the key's default value.
    const KString& GetName() const { return m_strName; }
    DWORD GetType() const { return m_nType; }
    const std::string& GetData() const { return m_Data; }
    DWORD GetSize() const { return static_cast<DWORD>(m_Data.size()); }
    CKey* GetKey() const { return m_pKey; }
    // "name = data" as a user reads it; the default value is named
    // `defaultName` (for example "@"). Long data is cut short with "...".
    KString GetDisplayText(const TCHAR* defaultName) const;
    // Writes the value into the open key. Nonzero on success (the last
    // error tells why not).
    BOOL Save(HKEY key) const;

   private:
    friend class CRegistryFile;
    KString m_strName;
    DWORD m_nType = REG_NONE;
    std::string m_Data;
    CKey* m_pKey = nullptr;
  };

  class CKey {
   public:
    // The key's own name; the root key of a file has none.
    const KString& GetTitle() const { return m_strTitle; }
    CKey* GetParent() const { return m_pParent; }
    // "HKEY_CURRENT_USER\Software\Maker"; "" for the file's root key.
    KString GetPath() const;
    // Saved with everything below it: a restore makes the key exactly so,
    // dropping values and subkeys that were added since.
    BOOL IsWhole() const { return m_bWhole; }
    // Named by a key line of the file (other keys only lie on the way).
    BOOL IsListed() const { return m_bListed; }

    // Subkeys and values in file order. The walks keep their place in the
    // key, so walks of different keys may nest.
    CKey* GetFirstChild();
    CKey* GetNextChild();
    CValue* GetFirstValue();
    CValue* GetNextValue();
    int GetChildCount() const { return static_cast<int>(m_Children.size()); }
    CKey* GetChild(int index) const { return m_Children[index].get(); }
    int GetValueCount() const { return static_cast<int>(m_Values.size()); }
    CValue* GetValue(int index) const { return m_Values[index].get(); }
    // Names compare ignoring case, as the registry does.
    CKey* FindChild(const TCHAR* title) const;
    CValue* FindValue(const TCHAR* name) const;

    // The registry root this top-level key stands for; 0 when its title is
    // no root name.
    HKEY DecodeRoot() const { return DecodeRoot(m_strTitle); }
    // "HKEY_CURRENT_USER" or "HKCU" (ignoring case) and the other roots; 0
    // for anything else.
    static HKEY DecodeRoot(const TCHAR* name);
    // The full name of a root ("HKEY_LOCAL_MACHINE"); "" for another key.
    static KString GetRootName(HKEY root);

   private:
    friend class CRegistryFile;
    KString m_strTitle;
    CKey* m_pParent = nullptr;
    bool m_bWhole = false;
    bool m_bListed = false;
    std::vector<std::unique_ptr<CKey>> m_Children;
    std::vector<std::unique_ptr<CValue>> m_Values;
    std::map<std::u16string, CKey*> m_ChildIndex;    // by upper-case name
    std::map<std::u16string, CValue*> m_ValueIndex;  // by upper-case name
    size_t m_nChildCursor = 0;
    size_t m_nValueCursor = 0;
  };

  CRegistryFile();
  CRegistryFile(const CRegistryFile&) = delete;
  CRegistryFile& operator=(const CRegistryFile&) = delete;

  // Reads a saved registry file, replacing what the object held. The whole
  // file is checked: a file with any bad line is refused as a whole (the
  // object is then empty and GetLastErrorText names the line).
  BOOL Load(const TCHAR* path, LoadProgressFunc progress = nullptr, void* context = nullptr);
  BOOL LoadFromText(const std::string& text, LoadProgressFunc progress = nullptr, void* context = nullptr);
  // The file's text, and the file written whole or not at all.
  std::string ToText() const;
  BOOL Save(const TCHAR* path);
  void Clear();

  // The root of the tree; its children are the registry roots.
  CKey* GetRootKey() { return &m_Root; }
  const CKey* GetRootKey() const { return &m_Root; }
  // Keys (the root of the tree not counted) and values.
  uint64_t GetKeyCount() const { return m_nKeys; }
  uint64_t GetValueCount() const { return m_nValues; }
  // The key of a full path, made with the keys on the way when missing;
  // null when the path does not begin with a root name or has an empty
  // name. The key becomes listed; `whole` marks it (and is never cleared).
  CKey* AddKey(const TCHAR* path, BOOL whole);
  // Adds or replaces the key's value of that name.
  CValue* SetValue(CKey* key, const TCHAR* name, DWORD type, const void* data, size_t size);
  CKey* FindKey(const TCHAR* path) const;

  const KString& GetLastErrorText() const { return m_strError; }

 private:
  CKey* ChildOf(CKey* parent, const std::u16string& title);
  // AddKey by the names on the way (a name may hold any character).
  CKey* AddKey(std::vector<std::u16string> names, BOOL whole);
  BOOL Fail(uint64_t line, const KString& text);

  CKey m_Root;
  uint64_t m_nKeys = 0;
  uint64_t m_nValues = 0;
  KString m_strError;
};
