// The list view: a view whose window is a list control; its notifications
// come back to it reflected by its frame.

#include "platform/ui/ListView.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/ui/TestHelper.h"

namespace {

// Puts a list view into a frame and checks that the notifications its window sends to the frame
// come back to the view's own handlers. LogList takes two codes through reflected entries in its
// message map and records them. The test has the frame create the view from a creation context,
// fills it through GetListCtrl and double-clicks one row.
class LogList : public CListView {
 public:
  std::vector<UINT> reflected;
  std::vector<int> changedRows;
  void OnItemChanged(NMHDR* hdr, LRESULT*) {
    reflected.push_back(hdr->code);
    auto* n = reinterpret_cast<NMLISTVIEW*>(hdr);
    // A row that loses its selection is reported by the same code, so the filter keeps only rows
    // that end up selected.
    if (n->uNewState & LVIS_SELECTED) changedRows.push_back(n->iItem);
  }
  void OnDblClk(NMHDR* hdr, LRESULT*) { reflected.push_back(hdr->code); }
  const MessageMap* GetMessageMap() const override {
    static const MessageMap map = MessageMapBuilder<LogList>(CListView::GetMessageMap())
                                      .NotifyReflect(LVN_ITEMCHANGED, &LogList::OnItemChanged)
                                      .NotifyReflect(NM_DBLCLK, &LogList::OnDblClk);
    return &map;
  }
};

TEST(ListViewTest, AFramesListViewHearsItsOwnNotifications) {
  CCreateContext context;
  context.m_pNewViewClass = RUNTIME_CLASS(LogList);
  CFrameWnd frame;
  ASSERT_TRUE(frame.Create(nullptr, u"f", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300), nullptr, nullptr, 0, &context));
  // The frame made the view itself, so the test finds it by the id of the first pane.
  auto* view = dynamic_cast<LogList*>(frame.GetDlgItem(AFX_IDW_PANE_FIRST));
  ASSERT_NE(view, nullptr);
  frame.InitialUpdateFrame();
  CListCtrl& list = view->GetListCtrl();
  EXPECT_EQ(list.m_hWnd, view->m_hWnd);
  list.InsertColumn(0, u"Time", LVCFMT_LEFT, 100);
  list.InsertColumn(1, u"Event", LVCFMT_LEFT, 200);
  for (int i = 0; i < 3; ++i) list.InsertItem(i, i == 1 ? u"12:01" : u"12:00");
  list.SetItemText(1, 1, u"Backup started");
  EXPECT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(list.GetItemText(1, 1), CString(u"Backup started"));

  CRect row;
  ASSERT_TRUE(list.GetItemRect(1, &row, LVIR_BOUNDS));
  ASSERT_TRUE(ui::test::ClickAt(*view, CPoint(row.left + 10, row.CenterPoint().y), false, true));
  // Exactly one entry: the first click selects row 1, and the second changes nothing.
  EXPECT_EQ(view->changedRows, std::vector<int>{1});
  EXPECT_NE(std::find(view->reflected.begin(), view->reflected.end(), static_cast<UINT>(NM_DBLCLK)),
            view->reflected.end());
  EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 1);
}

}  // namespace
