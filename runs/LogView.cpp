/*
 * Keeps a set's log tree current inside a panel, reading on a timer only what lies past the length
 * seen at the last refresh. The first Refresh creates the tree, later ones load into it. Commands
 * within the tree's id range are passed on to the tree.
 */
#include "runs/LogView.h"

#include "platform/ui/MessageMap.h"
#include "util/FileAPI.h"

namespace {
// The buttons of "LOG_TOOLBAR" in resource order, separators included.
constexpr CListToolBar::CButtonText kLogToolBar[] = {
    {1335, 32782}, {0, 0}, {2454, CLogViewTreeCtrl::ID_LOG_PRINT_ITEM},   {0, 0},
    {2558, CLogViewTreeCtrl::ID_LOG_OPEN_ITEM},    {0, 0}, {2490, CLogViewTreeCtrl::ID_LOG_SAVE_ITEM_AS}, {0, 0},
    {3127, CLogViewTreeCtrl::ID_LOG_DELETE_LOG},   {0, 0}, {0, 0}};

// The log's length, -1 when it cannot be examined.
int64_t LogLength(const KString& path) {
  _stat64 st{};
  if (CFileAPI::stat(path, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}
}  // namespace

CLogView::CLogView() = default;
CLogView::~CLogView() = default;

const MessageMap* CLogView::GetMessageMap() const {
  static const MessageMap map =
      MessageMapBuilder<CLogView>(CBasePanelView::GetMessageMap()).On(WM_SIZE, &CLogView::OnSize);
  return &map;
}

BOOL CLogView::NeedsRefresh() {
  return m_pSet && IsFileChangedSinceRefresh(m_pSet->GetLogFileName()) ? TRUE : FALSE;
}

BOOL CLogView::Refresh(BOOL bTimer) {
  if (!m_pSet) return FALSE;
  // With 5000 bytes remembered, a timer refresh at 6200 loads from 5000. A length of 3000 or -1,
  // or a refresh not made by the timer, loads from 0.
  const int64_t length = LogLength(m_pSet->GetLogFileName());
  // A log that shrank (deleted, cut) is read again from its start.
  const int64_t offset = bTimer && length >= m_nLastLength ? m_nLastLength : 0;
  if (m_Tree.GetSafeHwnd())
    m_Tree.LoadLog(m_pSet, offset, TRUE);
  else
    m_Tree.CreateAndLoad(this, kTreeId, m_pSet, 0, TRUE);
  // A failed examination counts as 0, so a log that appears later is read whole.
  m_nLastLength = length < 0 ? 0 : length;
  Layout();
  return TRUE;
}

void CLogView::OnSize(UINT, int, int) { Layout(); }

void CLogView::Layout() {
  CreateToolBar(_T("LOG_TOOLBAR"), kLogToolBar);
  if (m_Tree.GetSafeHwnd()) {
    const CRect area = GetContentRect();
    m_Tree.MoveWindow(area);
  }
}

BOOL CLogView::ForwardCommand(UINT id) {
  // Relies on the mail and delete ids being the lowest and highest of the tree's commands.
  if (id < CLogViewTreeCtrl::ID_LOG_MAIL_ITEM || id > CLogViewTreeCtrl::ID_LOG_DELETE_LOG) return FALSE;
  if (m_Tree.GetSafeHwnd()) m_Tree.SendMessage(WM_COMMAND, id, 0);
  return TRUE;
}

BOOL CLogView::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == 0 && ForwardCommand(LOWORD(wParam))) return TRUE;
  return CBasePanelView::OnCommand(wParam, lParam);
}
