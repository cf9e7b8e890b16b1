#include "engine/BackedFilesTree.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "engine/BackupFileNames.h"
#include "engine/ProcessObject.h"

namespace {

struct CLevel {
  std::u16string_view Name;  // the folder's name, viewing a file name of the list
  CBackedFileTreeItem* Item;
  CBackedFileTreeItem* LastChild;
};

}  // namespace

CBackedFileTreeItem* CBackedFilesTree::NewItem(const TCHAR* title, int length, CBackedUpFileInfo* file) {
  CBackedFileTreeItem& item = m_Items.emplace_back();
  // Copied straight from the path: titles are a million small strings.
  TCHAR* buffer = item.m_strTitle.GetBufferSetLength(length);
  std::copy(title, title + length, buffer);
  item.m_strTitle.ReleaseBuffer(length);
  item.m_pFile = file;
  return &item;
}

CBackedFilesTree::CBackedFilesTree(CBackedFilesList& list, IProcessMessageController* controller) {
  NewItem(_T("/"), 1, nullptr);
  NewItem(_T(""), 0, nullptr);
  const int count = list.GetSize();
  if (controller) controller->ProcessMessage(PM_TREE_TOTAL, ProcessMessageValue(count));

  // The list is sorted by name, so each folder's files come together and a
  // stack of the open folders is all the building needs.
  struct CRootState {
    std::vector<CLevel> Stack;
    TCHAR Separator;
  } roots[2] = {{{{std::u16string_view(), &m_Items[0], nullptr}}, TCHAR('/')},
                {{{std::u16string_view(), &m_Items[1], nullptr}}, TCHAR('\\')}};
  int lastPercent = -1;
  for (int i = 0; i < count; ++i) {
    CBackedUpFileInfo* file = list.GetAt(i);
    const KString& name = file->GetFileName();
    const std::u16string_view path(static_cast<const TCHAR*>(name), static_cast<size_t>(name.GetLength()));
    CRootState& root = roots[CBackupFileNames::IsRegPath(name) ? 1 : 0];
    std::vector<CLevel>& stack = root.Stack;

    // Split into components, skipping empty ones (a leading '/').
    size_t depth = 1;
    size_t start = 0;
    while (true) {
      while (start < path.size() && path[start] == root.Separator) ++start;
      if (start >= path.size()) break;
      size_t end = path.find(root.Separator, start);
      if (end == std::u16string_view::npos) end = path.size();
      const std::u16string_view component = path.substr(start, end - start);
      const bool last = end >= path.size() || path.find_first_not_of(root.Separator, end) == std::u16string_view::npos;
      if (last) {
        stack.resize(depth);
        CLevel& parent = stack.back();
        CBackedFileTreeItem* item = NewItem(component.data(), static_cast<int>(component.size()), file);
        (parent.LastChild ? parent.LastChild->m_pNext : parent.Item->m_pFirstChild) = item;
        parent.LastChild = item;
        if (end < path.size()) {
          // A folder saved for itself ("<path>/"): it sorts before what
          // later backups found in it, which joins it.
          item->m_bFolder = true;
          stack.push_back({component, item, nullptr});
        }
        break;
      }
      if (depth < stack.size() && stack[depth].Name == component) {
        ++depth;
      } else {
        stack.resize(depth);
        CLevel& parent = stack.back();
        CBackedFileTreeItem* item = NewItem(component.data(), static_cast<int>(component.size()), nullptr);
        (parent.LastChild ? parent.LastChild->m_pNext : parent.Item->m_pFirstChild) = item;
        parent.LastChild = item;
        stack.push_back({component, item, nullptr});
        ++depth;
      }
      start = end;
    }
    if (controller) {
      controller->ProcessMessage(PM_TREE_ITEM, nullptr);
      const int percent = static_cast<int>(static_cast<int64_t>(i + 1) * 100 / count);
      if (percent != lastPercent) {
        lastPercent = percent;
        controller->ProcessMessage(PM_ACTION, ProcessMessageValue(percent));
      }
    }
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
    CBackedFileTreeItem* child = item->GetFirstChildItem();
    // A folder and a file may share a name (one replaced the other between
    // backups): a path that goes on needs the folder.
    const bool more = text.find_first_not_of(separator, end) != std::u16string_view::npos;
    CBackedFileTreeItem* match = nullptr;
    for (; child; child = child->GetNextItem()) {
      const KString& title = child->GetTitle();
      if (std::u16string_view(static_cast<const TCHAR*>(title), static_cast<size_t>(title.GetLength())) != component)
        continue;
      if (!more || child->IsDirectory()) {
        match = child;
        if (!more || child->IsDirectory()) break;
      }
    }
    if (!match) return nullptr;
    item = match;
    start = end;
  }
}
