/*
 * Reserves the control's height on the line in Draw, which also creates the real window the first
 * time a check box is drawn on a live owner window; later draws only move that window.
 */
#include "gui/InputInfo.h"

#include "gui/HTMLControlItemList.h"
#include "gui/HTMLTag.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/Thread.h"
#include "util/CaseTables.h"

CInputInfo::CInputInfo(CFormatTextOutCtrl* owner, const CHTMLTag& tag)
    : CHTMLItem(owner, CFormatTextOutCtrl::kContent),
      m_strName(tag.GetAttribute(u"NAME")),
      m_strType(tag.GetAttribute(u"TYPE")),
      m_strChecked(tag.GetAttribute(u"CHECKED")) {
  tag.GetSize(&m_nControlWidth, &m_nControlHeight);
}

CInputInfo::~CInputInfo() {
  // The hook goes first, then the list entry, then the window, so the list does not name a
  // destroyed window.
  if (m_hHook) UnhookWindowsHookEx(m_hHook);
  m_hHook = nullptr;
  RemoveControlItem(this);
  if (m_button.GetSafeHwnd()) m_button.DestroyWindow();
}

int CInputInfo::Draw(CDC*, int x, int y) {
  CRect rect(x, y, x + m_nControlWidth, y + m_nControlHeight);
  // A box refused by the limit still takes its height and tries again at the next draw.
  if (!m_button.GetSafeHwnd() && CompareStringsNoCase(m_strType, u"CHECKBOX") == 0 && m_pOwner &&
      m_pOwner->GetSafeHwnd() && g_HTMLControlItems.m_items.GetSize() < CHTMLControlItemList::kMaxLiveCheckBoxes) {
    UINT id = static_cast<UINT>(NextControlId());
    if (m_button.Create(u"BUTTON", u"", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, rect, m_pOwner, id)) {
      AddControlItem(this);
      m_button.SendMessage(BM_SETCHECK, m_strChecked.IsEmpty() ? 0 : 1);
      m_hHook = SetWindowsHookExW(WH_CALLWNDPROC, ControlMessageHook, nullptr, GetCurrentThreadId());
    }
  }
  if (m_button.GetSafeHwnd()) m_button.MoveWindow(rect, TRUE);
  return m_nControlHeight;
}
