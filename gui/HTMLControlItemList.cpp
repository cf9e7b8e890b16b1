#include "gui/HTMLControlItemList.h"

#include "gui/RegisteredMessages.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/WindowHooks.h"

CHTMLControlItemList g_HTMLControlItems;

namespace {
// Set while this thread reports a message. A host that asks the box for its
// state while handling a report sends the box messages again; reporting
// those too would recurse until the stack ran out.
thread_local bool t_reporting = false;
}  // namespace

int NextControlId() {
  CLockGuard<CLockSemaphore> guard(g_HTMLControlItems.m_lock);
  return g_HTMLControlItems.m_nNextControlId++;
}

void AddControlItem(CFormatTextOutCtrl::CHTMLControlItem* item) {
  CLockGuard<CLockSemaphore> guard(g_HTMLControlItems.m_lock);
  g_HTMLControlItems.m_items.InsertAfter(item);
}

void RemoveControlItem(CFormatTextOutCtrl::CHTMLControlItem* item) {
  CLockGuard<CLockSemaphore> guard(g_HTMLControlItems.m_lock);
  g_HTMLControlItems.m_items.Remove(g_HTMLControlItems.m_items.FindNode(item), FALSE);
}

CFormatTextOutCtrl::CHTMLControlItem* FindControlItem(HWND hwnd) {
  if (!hwnd) return nullptr;
  CLockGuard<CLockSemaphore> guard(g_HTMLControlItems.m_lock);
  for (auto* node = g_HTMLControlItems.m_items.GetHeadNode(); node; node = node->pNext)
    if (node->pItem && node->pItem->GetWindow() == hwnd) return node->pItem;
  return nullptr;
}

int DispatchControlMessage(HWND hwnd, UINT message, LPARAM lParam, WPARAM wParam) {
  if (!hwnd || t_reporting) return 0;
  CLockGuard<CLockSemaphore> guard(g_HTMLControlItems.m_lock);
  // Nodes rather than the list's cursor: a report may add or remove items.
  for (auto* node = g_HTMLControlItems.m_items.GetHeadNode(); node; node = node->pNext) {
    CFormatTextOutCtrl::CHTMLControlItem* item = node->pItem;
    if (!item || item->GetWindow() != hwnd) continue;
    CHTMLControlEvent event{item->GetName(), hwnd, message, wParam, lParam, {0, 0, 0}};
    CFormatTextOutCtrl* owner = item->GetOwner();
    HWND parent = owner && owner->GetSafeHwnd() ? ::GetParent(owner->GetSafeHwnd()) : nullptr;
    if (parent) {
      t_reporting = true;
      ::SendMessageW(parent, FormatTextOutCtrl_CONTROL_MESSAGE,
                     reinterpret_cast<WPARAM>(static_cast<const TCHAR*>(event.strName)),
                     reinterpret_cast<LPARAM>(&event));
      t_reporting = false;
    }
    return 1;
  }
  return 0;
}

LRESULT CALLBACK ControlMessageHook(int code, WPARAM wParam, LPARAM lParam) {
  if (const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(lParam))
    DispatchControlMessage(cwp->hwnd, cwp->message, cwp->lParam, cwp->wParam);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
