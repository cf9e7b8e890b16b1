#pragma once
// A shown window holding one tree control of the kind benchmarked, as a
// set's view would hold it.
#include "platform/ui/CommCtrl.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/Wnd.h"

namespace ovbench {

template <typename Tree>
struct TreeBenchHost {
  CWnd parent;
  Tree tree;
  TreeBenchHost() {
    ui::EnsureApplication();
    parent.CreateEx(0, AfxRegisterWndClass(0), u"bench", WS_POPUP, CRect(0, 0, 400, 600), nullptr, 0);
    tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, CRect(0, 0, 400, 600), &parent,
                100);
    parent.ShowWindow(SW_SHOW);
  }
  ~TreeBenchHost() { parent.DestroyWindow(); }
};

}  // namespace ovbench
