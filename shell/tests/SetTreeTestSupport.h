#pragma once
// What the tests of the main window share: finding a set in the sets tree
// and selecting it there, as a click does.
#include <vector>

#include "engine/core/DirInfo.h"
#include "shell/FoldersView.h"

namespace shelltest {

// Selects the item of the set of that description; null when the tree
// holds no such set.
inline CDirInfo* SelectSet(CFoldersView& tree, const char16_t* description) {
  for (CDirInfo* set = tree.GetFirstSetEntry(); set; set = tree.GetNextSetEntry()) {
    if (set->m_strDescription != description) continue;
    CTreeCtrl& items = tree.GetTreeCtrl();
    std::vector<HTREEITEM> pending{items.GetRootItem()};
    while (!pending.empty()) {
      HTREEITEM item = pending.back();
      pending.pop_back();
      if (tree.IsSetItem(item) && reinterpret_cast<CDirInfo*>(items.GetItemData(item)) == set) {
        tree.SelectItem(item, TRUE);
        return set;
      }
      for (HTREEITEM child = items.GetChildItem(item); child; child = items.GetNextSiblingItem(child))
        pending.push_back(child);
    }
  }
  return nullptr;
}

}  // namespace shelltest
