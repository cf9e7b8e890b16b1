/*
 * Holds registry keys and values as a tree in memory and converts it to and from a line-based text
 * form. Reading splits the text into lines, lets CRegistryFileFormat parse them and builds the
 * tree through AddKey and SetValue; writing walks the tree in the order things were added. Each
 * key owns its children and values, while its indexes hold plain pointers under case-folded names.
 * Clear frees the whole tree, and both loading and a failed load call it, so CKey and CValue
 * pointers obtained earlier must not be used afterwards.
 */
#include "engine/registry/RegistryFile.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "engine/registry/RegistryFileFormat.h"
#include "util/CaseTables.h"
#include "util/CharSet.h"
#include "util/SafeFileWriter.h"

// ToText writes this line and LoadFromText compares it exactly, so changing it makes files already
// saved unreadable.
const char* const CRegistryFile::FILE_HEADER = "OVINDO REGISTRY 1";

namespace {

// The result is the lookup form of a name. Whatever goes into or searches m_ChildIndex or
// m_ValueIndex has to pass through here, or names differing only in case would become separate
// entries.
std::u16string Fold(const std::u16string& text) {
  std::u16string upper = text;
  MapCase(upper.data(), static_cast<int>(upper.size()), TRUE);
  return upper;
}

std::u16string U16(const KString& text) {
  return std::u16string(static_cast<const TCHAR*>(text), static_cast<size_t>(text.GetLength()));
}

KString FromU16(const std::u16string& text) {
  KString result;
  if (text.empty()) return result;
  TCHAR* buffer = result.GetBufferSetLength(static_cast<int>(text.size()));
  std::memcpy(buffer, text.data(), text.size() * sizeof(TCHAR));
  result.ReleaseBuffer(static_cast<int>(text.size()));
  return result;
}

// Writes a key before its children. A key that exists only as a step in a longer path gets no
// line, but its children are still visited: after adding just HKCU\A\B, one key line comes out,
// for HKEY_CURRENT_USER, A, B. The nameless root is never listed, since AddKey needs a name and
// SetValue refuses it.
void AppendKey(std::string& out, const CRegistryFile::CKey& key) {
  if (key.IsListed()) {
    std::vector<std::u16string> names;
    // The climb stops at the root, which has no parent, and collects names leaf first; the reverse
    // iterators below restore path order.
    for (const CRegistryFile::CKey* k = &key; k->GetParent(); k = k->GetParent()) names.push_back(U16(k->GetTitle()));
    CRegistryFileFormat::AppendKeyLine(out, std::vector<std::u16string>(names.rbegin(), names.rend()), key.IsWhole());
    for (int i = 0; i < key.GetValueCount(); ++i) {
      const CRegistryFile::CValue& value = *key.GetValue(i);
      CRegistryFileFormat::AppendValueLine(out, U16(value.GetName()), value.GetType(), value.GetData());
    }
  }
  for (int i = 0; i < key.GetChildCount(); ++i) AppendKey(out, *key.GetChild(i));
}

}  // namespace

// --- Keys and values ---

KString CRegistryFile::CValue::GetDisplayText(const TCHAR* defaultName) const {
  constexpr size_t kShownBytes = 64;
  const std::u16string name = m_strName.IsEmpty() ? std::u16string(defaultName ? defaultName : u"") : U16(m_strName);
  const std::string text = CRegistryFileFormat::DisplayName(name) + " = " +
                           CRegistryFileFormat::DisplayData(m_nType, m_Data, kShownBytes);
  return KString::GetStringFromANSI(text.c_str(), CP_UTF8);
}

BOOL CRegistryFile::CValue::Save(HKEY key) const {
  const LONG error = RegSetValueExW(key, m_strName, 0, m_nType, reinterpret_cast<const BYTE*>(m_Data.data()),
                                    static_cast<DWORD>(m_Data.size()));
  // RegSetValueExW returns its error instead of setting the last error, so it is stored here for
  // callers that use GetLastError.
  SetLastError(static_cast<DWORD>(error));
  return error == ERROR_SUCCESS;
}

// Builds the path from the leaf upwards: B, then A\B, then HKEY_CURRENT_USER\A\B. The root itself
// gives an empty path.
KString CRegistryFile::CKey::GetPath() const {
  KString path;
  for (const CKey* key = this; key->m_pParent; key = key->m_pParent)
    path = path.IsEmpty() ? key->m_strTitle : key->m_strTitle + _T("\\") + path;
  return path;
}

// The position is kept in the key itself, so two walks over the same key's children at once would
// disturb each other. Walks over different keys are independent.
CRegistryFile::CKey* CRegistryFile::CKey::GetFirstChild() {
  m_nChildCursor = 0;
  return GetNextChild();
}

CRegistryFile::CKey* CRegistryFile::CKey::GetNextChild() {
  return m_nChildCursor < m_Children.size() ? m_Children[m_nChildCursor++].get() : nullptr;
}

CRegistryFile::CValue* CRegistryFile::CKey::GetFirstValue() {
  m_nValueCursor = 0;
  return GetNextValue();
}

CRegistryFile::CValue* CRegistryFile::CKey::GetNextValue() {
  return m_nValueCursor < m_Values.size() ? m_Values[m_nValueCursor++].get() : nullptr;
}

CRegistryFile::CKey* CRegistryFile::CKey::FindChild(const TCHAR* title) const {
  const auto it = m_ChildIndex.find(Fold(title ? title : u""));
  return it == m_ChildIndex.end() ? nullptr : it->second;
}

// A null name is looked up as the empty name, which is how the unnamed value is found.
CRegistryFile::CValue* CRegistryFile::CKey::FindValue(const TCHAR* name) const {
  const auto it = m_ValueIndex.find(Fold(name ? name : u""));
  return it == m_ValueIndex.end() ? nullptr : it->second;
}

namespace {

struct CRootName {
  const TCHAR* Name;
  const TCHAR* Short;
  HKEY Root;
};

const CRootName kRoots[] = {
    {_T("HKEY_CURRENT_USER"), _T("HKCU"), HKEY_CURRENT_USER},
    {_T("HKEY_LOCAL_MACHINE"), _T("HKLM"), HKEY_LOCAL_MACHINE},
    {_T("HKEY_CLASSES_ROOT"), _T("HKCR"), HKEY_CLASSES_ROOT},
    {_T("HKEY_USERS"), _T("HKU"), HKEY_USERS},
};

}  // namespace

// Accepts the long or short spelling in either case. The null result for other names also serves
// AddKey and LoadFromText as their validity test.
HKEY CRegistryFile::CKey::DecodeRoot(const TCHAR* name) {
  if (!name) return nullptr;
  for (const CRootName& root : kRoots)
    if (CompareStringsNoCase(name, root.Name) == 0 || CompareStringsNoCase(name, root.Short) == 0) return root.Root;
  return nullptr;
}

KString CRegistryFile::CKey::GetRootName(HKEY key) {
  for (const CRootName& root : kRoots)
    if (root.Root == key) return root.Name;
  return KString();
}

// --- The file ---

CRegistryFile::CRegistryFile() = default;

void CRegistryFile::Clear() {
  m_Root.m_Children.clear();
  m_Root.m_Values.clear();
  m_Root.m_ChildIndex.clear();
  m_Root.m_ValueIndex.clear();
  m_Root.m_nChildCursor = m_Root.m_nValueCursor = 0;
  m_nKeys = m_nValues = 0;
  m_strError.Empty();
}

// Finds or creates one level of a path. It does not mark the key as listed; AddKey does that for
// the last name only.
CRegistryFile::CKey* CRegistryFile::ChildOf(CKey* parent, const std::u16string& title) {
  const std::u16string folded = Fold(title);
  const auto it = parent->m_ChildIndex.find(folded);
  if (it != parent->m_ChildIndex.end()) return it->second;
  auto key = std::make_unique<CKey>();
  // Root names are kept in their full form whichever way they were given.
  key->m_strTitle = parent == &m_Root ? CKey::GetRootName(CKey::DecodeRoot(FromU16(title))) : FromU16(title);
  key->m_pParent = parent;
  // Taken before the move empties the unique_ptr. The key stays at this address when the vector
  // grows, so the index can keep the pointer.
  CKey* added = key.get();
  parent->m_Children.push_back(std::move(key));
  parent->m_ChildIndex.emplace(parent == &m_Root ? Fold(U16(added->m_strTitle)) : folded, added);
  ++m_nKeys;
  return added;
}

CRegistryFile::CKey* CRegistryFile::AddKey(const TCHAR* path, BOOL whole) {
  if (!path) return nullptr;
  const std::u16string text(path);
  std::vector<std::u16string> names;
  size_t start = 0;
  while (start <= text.size()) {
    size_t stop = text.find(u'\\', start);
    if (stop == std::u16string::npos) stop = text.size();
    names.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return AddKey(names, whole);
}

CRegistryFile::CKey* CRegistryFile::AddKey(std::vector<std::u16string> names, BOOL whole) {
  // The root and all names are checked before anything is created, so a refused path leaves the
  // tree unchanged.
  if (names.empty() || !CKey::DecodeRoot(FromU16(names[0]))) return nullptr;
  for (const std::u16string& name : names)
    if (name.empty()) return nullptr;
  // A root's other spelling is the same key.
  names[0] = U16(CKey::GetRootName(CKey::DecodeRoot(FromU16(names[0]))));
  CKey* key = &m_Root;
  for (const std::u16string& name : names) key = ChildOf(key, name);
  key->m_bListed = true;
  // Only ever switched on: adding the same key again without whole does not undo it.
  if (whole) key->m_bWhole = true;
  return key;
}

CRegistryFile::CKey* CRegistryFile::FindKey(const TCHAR* path) const {
  if (!path) return nullptr;
  const std::u16string text(path);
  const CKey* key = &m_Root;
  size_t start = 0;
  while (key && start <= text.size()) {
    size_t stop = text.find(u'\\', start);
    if (stop == std::u16string::npos) stop = text.size();
    std::u16string name = text.substr(start, stop - start);
    // An unknown root becomes an empty name here, which no child has, so the search ends with
    // null.
    if (key == &m_Root) name = U16(CKey::GetRootName(CKey::DecodeRoot(FromU16(name))));
    key = key->FindChild(FromU16(name));
    start = stop + 1;
  }
  return const_cast<CKey*>(key);
}

// Setting an existing name replaces its type and data but keeps its place and the spelling it was
// first given. The key must belong to this object, because the value count kept here is raised.
CRegistryFile::CValue* CRegistryFile::SetValue(CKey* key, const TCHAR* name, DWORD type, const void* data, size_t size) {
  if (!key || key == &m_Root) return nullptr;
  const std::u16string folded = Fold(name ? name : u"");
  CValue* value = nullptr;
  const auto it = key->m_ValueIndex.find(folded);
  if (it != key->m_ValueIndex.end()) {
    value = it->second;
  } else {
    auto added = std::make_unique<CValue>();
    added->m_strName = name ? name : u"";
    added->m_pKey = key;
    value = added.get();
    key->m_Values.push_back(std::move(added));
    key->m_ValueIndex.emplace(folded, value);
    ++m_nValues;
  }
  value->m_nType = type;
  value->m_Data.assign(static_cast<const char*>(data), size);
  // A key so far present only as part of a path must now be written, or its values would be lost
  // on saving.
  key->m_bListed = true;
  return value;
}

BOOL CRegistryFile::Fail(uint64_t line, const KString& text) {
  Clear();
  if (line)
    m_strError.Format(_T("The registry file is damaged at line %I64u: %s"), line, static_cast<const TCHAR*>(text));
  else
    m_strError = text;
  return FALSE;
}

BOOL CRegistryFile::Load(const TCHAR* path, LoadProgressFunc progress, void* context) {
  Clear();
  std::ifstream in(std::string(CImmutableANSIString(path ? path : u"", CP_UTF8)), std::ios::binary);
  if (!in) return Fail(0, KString(_T("The registry file cannot be opened: ")) + (path ? path : _T("")));
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Fail(0, KString(_T("The registry file cannot be read: ")) + (path ? path : _T("")));
  return LoadFromText(text, progress, context);
}

BOOL CRegistryFile::LoadFromText(const std::string& text, LoadProgressFunc progress, void* context) {
  Clear();
  const uint64_t total = text.size();
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  uint64_t number = 0;
  CKey* current = nullptr;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    // Without a final newline this ends one past the text size, which is why the progress call
    // below clamps it to total.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    // Reports once every 256 lines; a zero result from the callback abandons the load.
    if (progress && (number & 255) == 0 && !progress(context, 0, 0, total, pos < total ? pos : total))
      return Fail(0, _T("Reading the registry file was stopped."));
    // Checked before blank lines and comments are skipped, so the header has to be the very first
    // line.
    if (number == 1) {
      if (line != FILE_HEADER) return Fail(0, _T("The file is not a saved registry file."));
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      std::vector<std::u16string> names;
      bool whole = false;
      if (const char16_t* wrong = CRegistryFileFormat::ParseKeyLine(line, names, whole)) return Fail(number, wrong);
      if (!CKey::DecodeRoot(FromU16(names[0]))) return Fail(number, _T("the key does not begin with a root key."));
      current = AddKey(names, whole);
      if (!current) return Fail(number, _T("the key name is not well formed."));
      continue;
    }
    if (!current) return Fail(number, _T("a value comes before any key."));
    std::u16string name;
    DWORD type = REG_NONE;
    std::string data;
    if (const char16_t* wrong = CRegistryFileFormat::ParseValueLine(line, name, type, data)) return Fail(number, wrong);
    if (data.size() > 0xFFFFFFFFu) return Fail(number, _T("the value is too large."));
    // SetValue would silently overwrite, so repeats are caught first. Case is ignored, and a key
    // listed twice is the same key, so a repeat under its second heading is found too.
    if (current->FindValue(FromU16(name))) return Fail(number, _T("the value is given twice."));
    SetValue(current, FromU16(name), type, data.data(), data.size());
  }
  // Reached with no lines read when the text is empty or holds only the byte order mark.
  if (number == 0) return Fail(0, _T("The file is not a saved registry file."));
  if (progress) progress(context, 0, 0, total, total);
  return TRUE;
}

std::string CRegistryFile::ToText() const {
  std::string out = FILE_HEADER;
  out += "\n";
  AppendKey(out, m_Root);
  return out;
}

// Commit runs only after the whole text was written. A failure sets the message directly instead
// of calling Fail, which would discard the tree.
BOOL CRegistryFile::Save(const TCHAR* path) {
  const std::string text = ToText();
  CSafeFileWriter writer;
  if (!writer.Open(path) || !writer.Write(text.data(), text.size()) || !writer.Commit()) {
    m_strError = KString(_T("The registry file cannot be written: ")) + path;
    return FALSE;
  }
  return TRUE;
}
