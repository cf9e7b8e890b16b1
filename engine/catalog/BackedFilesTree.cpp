#include "engine/catalog/BackedFilesTree.h"

#include <string_view>

#include "engine/base/BackupFileNames.h"
#include "engine/base/ProcessObject.h"
#include "util/NativeText.h"

namespace {

// Registry keys are told by their first characters ("HKEY_", "HKCU\", ...),
// all ASCII: those are handed to the one test of them. A full path of a
// file starts with its separator, which no key does: most names need no
// more than that (the test ignores case, and a million of it were a third of
// making a tree).
bool IsRegistryName(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  TCHAR head[8] = {};
  for (size_t i = 0; i < name.size() && i + 1 < std::size(head); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte == 0 || byte >= 0x80) break;
    head[i] = static_cast<TCHAR>(byte);
  }
  return CBackupFileNames::IsRegPath(head) != FALSE;
}

}  // namespace

CBackedFileTreeItem* CBackedFileTreeItem::GetFirstChildItem() const {
  if (m_nEnd > m_nFirst) m_pTree->Fill(const_cast<CBackedFileTreeItem&>(*this));
  return m_pFirstChild;
}

BOOL CBackedFileTreeItem::HasChildren() const { return m_pFirstChild != nullptr || m_nEnd > m_nFirst; }

CBackedFileTreeItem* CBackedFilesTree::NewItem(std::string_view title, CBackedUpFileInfo* file, bool registry) {
  CBackedFileTreeItem& item = m_Items.emplace_back();
  item.m_strTitle = FromNativeText(title);
  item.m_pFile = file;
  item.m_pTree = this;
  item.m_bRegistry = registry;
  return &item;
}

CBackedFilesTree::CBackedFilesTree(CBackedFilesList& list, IProcessMessageController* controller) : m_List(list) {
  NewItem("/", nullptr, false);
  NewItem("", nullptr, true);
  const int count = list.GetSize();
  if (controller) controller->ProcessMessage(PM_TREE_TOTAL, ProcessMessageValue(count));
  m_Roots[0].reserve(static_cast<size_t>(count));
  int lastPercent = -1;
  for (int i = 0; i < count; ++i) {
    m_Roots[IsRegistryName(list.GetAt(i)->GetNativeName()) ? 1 : 0].push_back(static_cast<uint32_t>(i));
    if (controller) {
      controller->ProcessMessage(PM_TREE_ITEM, nullptr);
      const int percent = static_cast<int>(static_cast<int64_t>(i + 1) * 100 / count);
      if (percent != lastPercent) {
        lastPercent = percent;
        controller->ProcessMessage(PM_ACTION, ProcessMessageValue(percent));
      }
    }
  }
  for (int root = 0; root < 2; ++root) {
    m_Items[static_cast<size_t>(root)].m_nEnd = static_cast<uint32_t>(m_Roots[root].size());
    m_Offsets[root].assign(m_Roots[root].size(), 0);
  }
}

// The run of a folder's files, in list order, is split into its entries: a
// file whose name ends at its entry is a file item (or, ending with the
// separator, the record of a folder saved for itself, which the files below
// it that follow join); the files that go on below an entry make one folder
// item with them. Empty components (a leading or doubled separator) are
// skipped. A file and a folder may share a name (one replaced the other
// between backups): they stay two items.
void CBackedFilesTree::Fill(CBackedFileTreeItem& folder) {
  const int root = folder.m_bRegistry ? 1 : 0;
  const CHugeVector<uint32_t>& files = m_Roots[root];
  CHugeVector<uint32_t>& offsets = m_Offsets[root];
  const char separator = folder.m_bRegistry ? '\\' : '/';
  const uint32_t end = folder.m_nEnd;
  uint32_t i = folder.m_nFirst;
  folder.m_nFirst = folder.m_nEnd = 0;  // made once
  // The entry of file `at` in this folder: where it starts and ends, and
  // whether the name goes on below it.
  struct CEntry {
    std::string_view Path;
    size_t Start, Stop;
    bool More;
  };
  const auto entry = [&](uint32_t at) {
    CEntry e;
    e.Path = m_List.GetAt(static_cast<int>(files[at]))->GetNativeName();
    e.Start = std::min(e.Path.find_first_not_of(separator, offsets[at]), e.Path.size());
    e.Stop = std::min(e.Path.find(separator, e.Start), e.Path.size());
    e.More = e.Path.find_first_not_of(separator, e.Stop) != std::string_view::npos;
    return e;
  };
  CBackedFileTreeItem* last = nullptr;
  while (i < end) {
    const CEntry first = entry(i);
    if (first.Start == first.Path.size()) {  // nothing below this folder: never put in one
      ++i;
      continue;
    }
    const std::string_view title = first.Path.substr(first.Start, first.Stop - first.Start);
    CBackedUpFileInfo* file = first.More ? nullptr : m_List.GetAt(static_cast<int>(files[i]));
    CBackedFileTreeItem* item = NewItem(title, file, folder.m_bRegistry);
    (last ? last->m_pNext : folder.m_pFirstChild) = item;
    last = item;
    if (!first.More && first.Stop == first.Path.size()) {  // a file
      ++i;
      continue;
    }
    item->m_bFolder = !first.More;
    // Its files: those that follow with the same entry and go on below it.
    uint32_t next = first.More ? i : i + 1;
    const uint32_t begin = next;
    for (; next < end; ++next) {
      const CEntry other = next == i ? first : entry(next);
      if (!other.More || other.Path.substr(other.Start, other.Stop - other.Start) != title) break;
      offsets[next] = static_cast<uint32_t>(other.Stop);
    }
    item->m_nFirst = begin;
    item->m_nEnd = next;
    i = next;
  }
}

CBackedFileTreeItem* CBackedFilesTree::FindItem(const TCHAR* path) {
  if (!path) return nullptr;
  const bool registry = CBackupFileNames::IsRegPath(path);
  const TCHAR separator = registry ? TCHAR('\\') : TCHAR('/');
  CBackedFileTreeItem* item = registry ? GetRootRegistryItem() : GetRootFileItem();
  const std::u16string_view text(path);
  size_t start = 0;
  while (true) {
    while (start < text.size() && text[start] == separator) ++start;
    if (start >= text.size()) return item;
    size_t end = text.find(separator, start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view component = text.substr(start, end - start);
    // A folder and a file may share a name (one replaced the other between
    // backups): a path that goes on needs the folder.
    const bool more = text.find_first_not_of(separator, end) != std::u16string_view::npos;
    CBackedFileTreeItem* match = nullptr;
    for (CBackedFileTreeItem* child = item->GetFirstChildItem(); child; child = child->GetNextItem()) {
      const KString& title = child->GetTitle();
      if (std::u16string_view(static_cast<const TCHAR*>(title), static_cast<size_t>(title.GetLength())) != component)
        continue;
      if (!more || child->IsDirectory()) {
        match = child;
        break;
      }
    }
    if (!match) return nullptr;
    item = match;
    start = end;
  }
}
