/*
 * Plays a clip of the document in a child animation control. CreateControl makes the window at
 * zero size and records the item's size, Measure loads the clip into it, and Draw then gives the
 * control its place and that size.
 */
#include "gui/AnimationInfo.h"

#include "platform/ui/Resources.h"
#include "platform/ui/WinApi.h"
#include "platform/win32/FileAttributes.h"
#include "util/PathUtil.h"

CAnimationInfo::CAnimationInfo(CFormatTextOutCtrl* owner, const TCHAR* source)
    : CHTMLItem(owner, CFormatTextOutCtrl::kContent), m_strSource(source ? source : u"") {}

CWnd* CAnimationInfo::CreateControl(DWORD style, int cx, int cy, CWnd* parent, UINT) {
  m_cx = cx;
  m_cy = cy;
  if (m_animate.GetSafeHwnd()) return &m_animate;
  // The control id stays 0: hosts find clips by name, not by id.
  if (!m_animate.Create(style, CRect(0, 0, 0, 0), parent, 0)) return nullptr;
  return &m_animate;
}

void CAnimationInfo::Measure(CDC*, const RECT*) {
  if (!m_animate.GetSafeHwnd()) return;
  KString path = GetProgramFolderFileName(m_strSource);
  // This file path is the key even for a clip loaded from a resource, so a repeated layout does
  // not reopen it.
  if (path == m_strOpenedPath) return;
  m_animate.SendMessage(ACM_OPENW, 0, 0);
  std::u16string name;
  DWORD attributes = GetFileAttributesW(path);
  if (!m_strSource.IsEmpty() && attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    name = static_cast<const TCHAR*>(path);
  else if (!m_strSource.IsEmpty())
    name = ui::FindResourceFile(u"AVI", m_strSource);
  if (name.empty()) return;
  // Only a successful open records the path; after a failed one the next Measure tries again.
  if (m_animate.SendMessage(ACM_OPENW, reinterpret_cast<WPARAM>(AfxGetResourceHandle()),
                            reinterpret_cast<LPARAM>(name.c_str())))
    m_strOpenedPath = path;
}

int CAnimationInfo::Draw(CDC*, int x, int y) {
  if (m_animate.GetSafeHwnd()) m_animate.MoveWindow(x, y, m_cx, m_cy, TRUE);
  return m_cy;
}
