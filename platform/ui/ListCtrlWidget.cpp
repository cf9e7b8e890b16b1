// The list view control over a Qt item view. The rows live in the control's
// state, which is the truth for texts, data and states; the Qt model only
// shows them, and selection made with the mouse or keys is copied back
// into the states with the LVN_ITEMCHANGING/LVN_ITEMCHANGED notifications.

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <algorithm>

#include "platform/ui/Core.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/ListCtrlState.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace ui::detail {

// The cast is unchecked, so the handle must be a list view's. The pointer is borrowed from the
// window record; after any notification, fetch it again, since the parent may have destroyed the
// window.
ListState* ListStateOf(HWND h) {
  WindowRecord* rec = Lookup(h);
  return rec ? static_cast<ListState*>(rec->controlState.get()) : nullptr;
}

// ---- model ----
class ListModel : public QAbstractTableModel {
 public:
  // Model, delegate and view all hold this same borrowed state; the window record's controlState
  // owns it.
  ListModel(ListState* s, QObject* parent) : QAbstractTableModel(parent), s_(s) {}
  // Only the invisible root has children; answering 0 for a real row keeps the tree view a flat
  // list.
  int rowCount(const QModelIndex& p) const override { return p.isValid() ? 0 : static_cast<int>(s_->rows.size()); }
  int columnCount(const QModelIndex& p) const override {
    // At least one column is reported, so a list without any inserted columns still shows the
    // first text of its rows.
    return p.isValid() ? 0 : std::max(1, static_cast<int>(s_->columns.size()));
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid() || static_cast<size_t>(i.row()) >= s_->rows.size()) return {};
    const ListRow& r = s_->rows[static_cast<size_t>(i.row())];
    if (role == Qt::DisplayRole) return ToQ(r.Text(i.column()));
    // State image 2 means checked; 0 and 1 both show as an empty box.
    if (role == Qt::CheckStateRole && i.column() == 0 && (s_->exStyle & LVS_EX_CHECKBOXES))
      return ((r.state & LVIS_STATEIMAGEMASK) >> 12) == 2 ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  bool setData(const QModelIndex& i, const QVariant& v, int role) override {
    if (role != Qt::CheckStateRole || !i.isValid()) return false;
    bool checked = v.toInt() == Qt::Checked;
    // No dataChanged is emitted here: ChangeState does it through Changed once the parent has
    // agreed. If the parent refuses, the old box stays and false goes back to Qt.
    return ChangeState(s_->hwnd, i.row(), INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK, true);
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (i.column() == 0 && (s_->exStyle & LVS_EX_CHECKBOXES)) f |= Qt::ItemIsUserCheckable;
    return f;
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || static_cast<size_t>(section) >= s_->columns.size()) return {};
    const ListColumn& c = s_->columns[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) return ToQ(c.text);
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(Qt::AlignVCenter |
                                 ((c.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? Qt::AlignRight
                                  : (c.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                                  : Qt::AlignLeft));
    return {};
  }
  // Nothing happens between begin and end, as the rows live in the shared state and the model
  // keeps no copy of them.
  void Reset() { beginResetModel(), endResetModel(); }
  void RowsInserted(int row) { beginInsertRows({}, row, row), endInsertRows(); }
  // Removal is split in two, unlike insertion, so that the caller can erase the row from the state
  // in between. Each BeginRemove needs its EndRemove.
  void BeginRemove(int row) { beginRemoveRows({}, row, row); }
  void EndRemove() { endRemoveRows(); }
  void Changed(int first, int last) {
    // An empty range, such as 0 to -1 for a list without rows, emits nothing.
    if (first <= last) emit dataChanged(index(first, 0), index(last, columnCount({}) - 1));
  }

 private:
  ListState* s_;
};

// ---- painting ----
class ListDelegate : public QStyledItemDelegate {
 public:
  explicit ListDelegate(ListState* s, QObject* parent) : QStyledItemDelegate(parent), s_(s) {}

  // Paints one cell from the row state. Colours are settled in rising priority: the control's own,
  // the parent's custom colours, then the highlight of a selected row. After the fill, the check
  // box, the picture and the text are laid out from left to right, each moving the left edge of r
  // for the next.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& i) const override {
    WindowRecord* rec = Lookup(s_->hwnd);
    if (!rec || static_cast<size_t>(i.row()) >= s_->rows.size()) return;
    auto* view = static_cast<QTreeView*>(rec->widget.data());
    // The parent expects window coordinates while Qt paints in viewport ones. With the viewport at
    // (1, 24) below a header, origin is (-1, -24), and translating by -origin moves a rectangle by
    // (1, 24).
    QPoint origin = -view->viewport()->pos();
    if ((rec->style & LVS_OWNERDRAWFIXED) && (rec->style & LVS_TYPEMASK) == LVS_REPORT) {
      // The parent paints the whole row in one go when column 0 comes up; asking again for other
      // columns would paint over it.
      if (i.column() != 0) return;
      PaintOwnerDrawn(p, view, i.row(), origin);
      return;
    }
    const ListRow& row = s_->rows[static_cast<size_t>(i.row())];
    bool enabled = IsWindowEnabled(s_->hwnd);
    // A disabled list shows no highlight, though the rows keep their selected state.
    bool selected = enabled && (row.state & LVIS_SELECTED);
    COLORREF text = s_->textColor, back = s_->textBkColor == CLR_NONE ? s_->bkColor : s_->textBkColor;
    if (!enabled) back = GetSysColor(COLOR_BTNFACE), text = GetSysColor(COLOR_GRAYTEXT);
    QRect cell = option.rect;
    // Per-row colours from the parent, asked once per row as its first cell is painted.
    if (s_->customDrawItems && i.column() == 0) {
      // The colours are filled in before the call, so a parent that changes neither leaves the row
      // as it was. The answer is read from the structure; the return value is not used.
      NMLVCUSTOMDRAW cd{};
      cd.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
      cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(i.row());
      cd.nmcd.uItemState = selected ? CDIS_SELECTED : 0;
      cd.nmcd.lItemlParam = row.param;
      cd.nmcd.rc = FromQRect(view->visualRect(i).translated(-origin));
      cd.clrText = text;
      cd.clrTextBk = back;
      NotifyParent(s_->hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
      s_->rowText = cd.clrText, s_->rowBack = cd.clrTextBk, s_->rowColoured = i.row();
    }
    // The cache holds a single row, so it is applied only when it was filled for this one. Later
    // columns thus reuse the answer given at column 0.
    if (s_->customDrawItems && s_->rowColoured == i.row()) text = s_->rowText, back = s_->rowBack;
    if (selected) {
      back = GetSysColor(COLOR_HIGHLIGHT);
      text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    // CLR_NONE and CLR_DEFAULT are markers and not real colours, so they are replaced by the
    // window colour before filling.
    p->fillRect(cell, ColorOf(back == CLR_NONE || back == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : back));
    QRect r = cell.adjusted(2, 0, -2, 0);
    if (i.column() == 0) {
      if (s_->exStyle & LVS_EX_CHECKBOXES) {
        // initStyleOption reads the check state from the model into the copy; without it the style
        // would not know that the item has an indicator to place.
        QStyleOptionViewItem o = option;
        initStyleOption(&o, i);
        QRect check = QApplication::style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &o, view);
        QStyleOptionViewItem co = o;
        co.rect = check;
        co.state = co.state & ~QStyle::State_HasFocus;
        co.state |= o.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &co, p, view);
        r.setLeft(check.right() + 3);
      }
      QImage picture = InkOn(ImageListPicture(s_->images[LVSIL_SMALL], row.image), view->palette().color(QPalette::Base));
      if (!picture.isNull()) {
        p->drawImage(r.left(), r.top() + (r.height() - picture.height()) / 2, picture);
        r.setLeft(r.left() + picture.width() + 2);
      } else if (s_->images[LVSIL_SMALL]) {
        // The list has small images but none for this row: the icon's width is still left free, so
        // its text lines up with that of other rows. A 16-pixel icon takes 18 pixels.
        int cx = 0, cy = 0;
        ImageList_GetIconSize(s_->images[LVSIL_SMALL], &cx, &cy);
        r.setLeft(r.left() + cx + 2);
      }
    }
    int fmt = static_cast<size_t>(i.column()) < s_->columns.size() ? s_->columns[static_cast<size_t>(i.column())].fmt : 0;
    Qt::Alignment a = Qt::AlignVCenter | ((fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT    ? Qt::AlignRight
                                          : (fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                                        : Qt::AlignLeft);
    p->setPen(ColorOf(text));
    p->setFont(option.font);
    // The room can go negative in a narrow column: a 12-pixel cell keeps 8 after padding, and an
    // icon taking 18 leaves -10, which is clamped to 0.
    QString t = option.fontMetrics.elidedText(ToQ(row.Text(i.column())), Qt::ElideRight, std::max(0, r.width()));
    p->drawText(r, static_cast<int>(a), t);
    // Drawn last so that the fill does not cover them. Only the bottom and right edges are drawn,
    // so neighbouring cells do not double a line.
    if (s_->exStyle & LVS_EX_GRIDLINES) {
      p->setPen(view->palette().color(QPalette::Midlight));
      p->drawLine(cell.bottomLeft(), cell.bottomRight());
      p->drawLine(cell.topRight(), cell.bottomRight());
    }
  }

  // The tallest need wins: Qt's own hint, the font height plus 3, or the icon plus 1. A 15-pixel
  // font and a 16-pixel icon ask for 18 and 17. Uniform row heights are on, so Qt measures one row
  // and uses it for all; the hint must not depend on a particular row's content.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& i) const override {
    QSize s = QStyledItemDelegate::sizeHint(option, i);
    int cy = 0;
    if (s_->images[LVSIL_SMALL]) ImageList_GetIconSize(s_->images[LVSIL_SMALL], nullptr, &cy);
    return QSize(s.width(), std::max({s.height(), option.fontMetrics.height() + 3, cy + 1}));
  }

 private:
  void PaintOwnerDrawn(QPainter* p, QTreeView* view, int row, QPoint origin) const {
    QRect r = view->visualRect(view->model()->index(row, 0));
    r.setLeft(0);
    // The row spans all columns or the whole viewport, whichever is wider. Columns totalling 300
    // in a viewport of 400 give a right edge of 399, so no strip beside the last column is left
    // out.
    r.setRight(std::max(view->header()->length(), view->viewport()->width()) - 1);
    HDC dc = CreatePainterDC(p, s_->hwnd, origin);
    const ListRow& data = s_->rows[static_cast<size_t>(row)];
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_LISTVIEW;
    dis.CtlID = static_cast<UINT>(GetDlgCtrlID(s_->hwnd));
    dis.itemID = static_cast<UINT>(row);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = (data.state & LVIS_SELECTED) ? ODS_SELECTED : 0;
    if (!IsWindowEnabled(s_->hwnd)) dis.itemState |= ODS_DISABLED;
    dis.hwndItem = s_->hwnd;
    dis.hDC = dc;
    dis.rcItem = FromQRect(r.translated(-origin));
    dis.itemData = static_cast<ULONG_PTR>(data.param);
    // Sent and not posted, because both dis and the device context live only until this function
    // ends.
    if (HWND parent = GetParent(s_->hwnd)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    DeletePainterDC(dc);
  }
  ListState* s_;
};

// The view: selection from the person reaches the row states.
class ListView : public QTreeView {
 public:
  explicit ListView(ListState* s, QWidget* parent) : QTreeView(parent), s_(s) {}
  // Copies selection and focus from the row states to Qt, never back. quiet_ is set meanwhile, or
  // the selection handlers would take the change for the person's and notify the parent.
  void SyncSelectionFromState() {
    quiet_ = true;
    QItemSelection sel;
    for (size_t i = 0; i < s_->rows.size(); ++i)
      if (s_->rows[i].state & LVIS_SELECTED) {
        QModelIndex a = model()->index(static_cast<int>(i), 0);
        sel.select(a, a);
      }
    // ClearAndSelect drops whatever Qt had selected before, and Rows widens each column 0 index to
    // its full row.
    selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    int focus = -1;
    for (size_t i = 0; i < s_->rows.size(); ++i)
      if (s_->rows[i].state & LVIS_FOCUSED) focus = static_cast<int>(i);
    // NoUpdate moves the focus without touching the selection just set. If several rows carry
    // LVIS_FOCUSED, the last one is used.
    if (focus >= 0) selectionModel()->setCurrentIndex(model()->index(focus, 0), QItemSelectionModel::NoUpdate);
    quiet_ = false;
  }

  // The tip the parent gives the row at `pos` (LVN_GETINFOTIP) when the list
  // asks for tips (LVS_EX_INFOTIP); empty otherwise.
  QString InfoTipAt(const QPoint& pos) {
    if (!(s_->exStyle & LVS_EX_INFOTIP)) return {};
    const QModelIndex i = indexAt(pos);
    if (!i.isValid() || static_cast<size_t>(i.row()) >= s_->rows.size()) return {};
    // Zeroed so that a parent that does not answer yields an empty tip.
    WCHAR buffer[1024] = {};
    NMLVGETINFOTIPW tip{};
    tip.pszText = buffer;
    tip.cchTextMax = 1024;
    tip.iItem = i.row();
    tip.iSubItem = i.column();
    tip.lParam = s_->rows[static_cast<size_t>(i.row())].param;
    NotifyParent(s_->hwnd, LVN_GETINFOTIPW, &tip.hdr);
    // Forces an end to the text even if the parent filled the whole buffer.
    buffer[1023] = 0;
    return ToQ(TextOf(buffer));
  }

 protected:
  bool viewportEvent(QEvent* e) override {
    if (e->type() != QEvent::ToolTip || !(s_->exStyle & LVS_EX_INFOTIP)) return QTreeView::viewportEvent(e);
    // The event counts as handled even when the tip is empty, so Qt's own tool tip handling does
    // not run for a list with LVS_EX_INFOTIP.
    AnswerToolTip(e, InfoTipAt(static_cast<QHelpEvent*>(e)->pos()), viewport());
    return true;
  }
  // Qt has already changed its selection when this runs; the row states follow here, one
  // ChangeState per row. A refusal by the parent is therefore undone afterwards, by setting Qt's
  // selection again from the states.
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override {
    QTreeView::selectionChanged(selected, deselected);
    if (quiet_) return;
    // Deselections first, as the system reports them.
    std::vector<int> off, on;
    // A selected row yields an index for each column, so only column 0 counts: a row of three
    // columns gives one notification and not three. The row numbers are gathered before the first
    // notification goes out.
    for (const QModelIndex& i : deselected.indexes())
      if (i.column() == 0) off.push_back(i.row());
    for (const QModelIndex& i : selected.indexes())
      if (i.column() == 0) on.push_back(i.row());
    bool vetoed = false;
    // ChangeState runs for every row even after a refusal, since |= does not stop early as ||
    // would.
    for (int r : off) vetoed |= !ChangeState(s_->hwnd, r, 0, LVIS_SELECTED, true);
    for (int r : on) vetoed |= !ChangeState(s_->hwnd, r, LVIS_SELECTED, LVIS_SELECTED, true);
    if (vetoed && Lookup(s_->hwnd)) SyncSelectionFromState();
  }
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    QTreeView::currentChanged(current, previous);
    if (quiet_ || !current.isValid()) return;
    // The focus is taken from the other rows silently; only the row that gains it goes through
    // ChangeState and is notified.
    for (size_t i = 0; i < s_->rows.size(); ++i)
      if (static_cast<int>(i) != current.row()) s_->rows[i].state &= ~LVIS_FOCUSED;
    ChangeState(s_->hwnd, current.row(), LVIS_FOCUSED, LVIS_FOCUSED, true);
    s_->selectionMark = current.row();
  }
  void mousePressEvent(QMouseEvent* e) override {
    // The handle is copied first because the base handler can change the selection and so notify
    // the parent, which may destroy this window. The Lookup after it stops before any member is
    // touched.
    HWND h = s_->hwnd;
    QTreeView::mousePressEvent(e);
    if (!Lookup(h)) return;
    QModelIndex i = indexAt(e->pos());
    NMITEMACTIVATE n{};
    // A click on empty space is reported too, with row -1.
    n.iItem = i.isValid() ? i.row() : -1;
    n.iSubItem = i.isValid() ? i.column() : 0;
    // Moves the point from viewport to window coordinates: a click at (10, 5) in a viewport at (1,
    // 24) is reported as (11, 29).
    QPoint p = e->pos() + viewport()->pos();
    n.ptAction = POINT{p.x(), p.y()};
    NotifyParent(h, e->button() == Qt::RightButton ? NM_RCLICK : NM_CLICK, &n.hdr);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    HWND h = s_->hwnd;
    QTreeView::mouseDoubleClickEvent(e);
    if (!Lookup(h)) return;
    QModelIndex i = indexAt(e->pos());
    NMITEMACTIVATE n{};
    n.iItem = i.isValid() ? i.row() : -1;
    n.iSubItem = i.isValid() ? i.column() : 0;
    NotifyParent(h, e->button() == Qt::RightButton ? NM_RDBLCLK : NM_DBLCLK, &n.hdr);
    // Activation needs the left button and a real row. The window is looked up once more, since
    // the double-click handler often closes the dialog that holds the list.
    if (i.isValid() && e->button() == Qt::LeftButton && Lookup(h)) NotifyParent(h, LVN_ITEMACTIVATE, &n.hdr);
  }
  void keyPressEvent(QKeyEvent* e) override {
    HWND h = s_->hwnd;
    NMLVKEYDOWN k{};
    k.wVKey = static_cast<WORD>(VirtualKeyOf(e->key()));
    // A key without a virtual key code gives 0 and is not reported, but still reaches Qt below.
    if (k.wVKey) NotifyParent(h, LVN_KEYDOWN, &k.hdr);
    if (!Lookup(h)) return;
    // Return ends here after NM_RETURN, so Qt's own handling of the key does not run as well.
    if (k.wVKey == VK_RETURN) {
      NotifyParent(h, NM_RETURN, nullptr);
      return;
    }
    QTreeView::keyPressEvent(e);
  }
  // Opens each repaint by asking the parent whether it wants to colour rows. Only a reply with
  // CDRF_NOTIFYITEMDRAW makes the delegate ask per row, and resetting rowColoured keeps colours of
  // an earlier pass from being reused.
  void paintEvent(QPaintEvent* e) override {
    s_->rowColoured = -1;
    s_->customDrawItems = false;
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    LRESULT r = NotifyParent(s_->hwnd, NM_CUSTOMDRAW, &cd.nmcd.hdr);
    s_->customDrawItems = (r & CDRF_NOTIFYITEMDRAW) != 0;
    QTreeView::paintEvent(e);
  }

 private:
  ListState* s_;
  // True only while SyncSelectionFromState runs; both selection handlers return early on it.
  bool quiet_ = false;
};

// Null when the window is gone or its widget is not a ListView, so callers test the result.
ListView* ViewOf(HWND h) {
  WindowRecord* rec = Lookup(h);
  return rec ? dynamic_cast<ListView*>(rec->widget.data()) : nullptr;
}
ListModel* ModelOf(HWND h) {
  ListView* v = ViewOf(h);
  return v ? static_cast<ListModel*>(v->model()) : nullptr;
}

// Takes a state change through the parent's consent. Only bits in mask change: from 0x2001
// (checked, focused), setting LVIS_SELECTED gives 0x2003. fromView tells whether Qt already shows
// the change.
bool ChangeState(HWND h, int row, UINT state, UINT mask, bool fromView) {
  ListState* s = ListStateOf(h);
  if (!s || row < 0 || static_cast<size_t>(row) >= s->rows.size()) return false;
  ListRow& r = s->rows[static_cast<size_t>(row)];
  UINT next = (r.state & ~mask) | (state & mask);
  // Nothing to do counts as success and sends no notification, so repeated calls do not echo.
  if (next == r.state) return true;
  NMLISTVIEW n{};
  n.iItem = row;
  n.uChanged = LVIF_STATE;
  n.uOldState = r.state;
  n.uNewState = next;
  n.lParam = r.param;
  // A nonzero answer to LVN_ITEMCHANGING refuses the change, and nothing has been written yet.
  if (NotifyParent(h, LVN_ITEMCHANGING, &n.hdr)) return false;
  // The handler may have destroyed the window or removed rows, so state and row are looked up
  // afresh; the reference r must not be used from here on.
  if (!(s = ListStateOf(h)) || static_cast<size_t>(row) >= s->rows.size()) return false;
  s->rows[static_cast<size_t>(row)].state = next;
  // Changes that came from the view skip the sync: while several rows are being copied over, the
  // states are half updated and would overwrite Qt's newer selection.
  if (!fromView)
    if (ListView* v = ViewOf(h)) {
      // Only selection and focus bits matter to Qt's selection. Ticking a box, 0x1000 to 0x2000,
      // differs in 0x3000 and needs just the repaint below.
      if ((next ^ n.uOldState) & (LVIS_SELECTED | LVIS_FOCUSED)) v->SyncSelectionFromState();
    }
  if (ListModel* m = ModelOf(h)) m->Changed(row, row);
  // Sent after the state is stored, so a parent that reads the row back sees the new value.
  NotifyParent(h, LVN_ITEMCHANGED, &n.hdr);
  return true;
}

// Rebuilds the view after wide changes. The reset makes Qt forget its selection, so that is
// restored from the states last, after the stored column widths.
void RefreshList(HWND h) {
  if (ListModel* m = ModelOf(h)) m->Reset();
  if (ListView* v = ViewOf(h)) {
    ListState* s = ListStateOf(h);
    for (size_t c = 0; c < s->columns.size(); ++c) v->header()->resizeSection(static_cast<int>(c), s->columns[c].cx);
    v->SyncSelectionFromState();
  }
}
void RowInserted(HWND h, int row) {
  if (ListModel* m = ModelOf(h)) m->RowsInserted(row);
}
// Call before the row is erased from the state, then RowRemoved after it; Qt must hear of a
// removal while the row still exists.
void RowRemoving(HWND h, int row) {
  if (ListModel* m = ModelOf(h)) m->BeginRemove(row);
}
void RowRemoved(HWND h) {
  if (ListModel* m = ModelOf(h)) m->EndRemove();
  if (ListView* v = ViewOf(h)) v->SyncSelectionFromState();
}
void RowsChanged(HWND h, int first, int last) {
  if (ListModel* m = ModelOf(h)) m->Changed(first, last);
  if (ListView* v = ViewOf(h)) v->viewport()->update();
}

QAbstractItemView* ListViewWidget(HWND h) { return ViewOf(h); }

QWidget* MakeListView(WindowRecord& rec, QWidget* parent) {
  auto state = std::make_shared<ListState>();
  // The record shares ownership, which keeps the state alive after this function; the view, model
  // and delegate get only the raw pointer.
  rec.controlState = state;
  ListState* s = state.get();
  s->bkColor = GetSysColor(COLOR_WINDOW);
  s->textColor = GetSysColor(COLOR_WINDOWTEXT);
  auto* v = new ListView(s, parent);
  v->setModel(new ListModel(s, v));
  v->setItemDelegate(new ListDelegate(s, v));
  v->setRootIsDecorated(false);
  v->setUniformRowHeights(true);
  v->setAllColumnsShowFocus(true);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setSelectionMode((rec.style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                  : QAbstractItemView::ExtendedSelection);
  v->setHeaderHidden((rec.style & LVS_NOCOLUMNHEADER) || (rec.style & LVS_TYPEMASK) != LVS_REPORT);
  v->header()->setStretchLastSection(false);
  // Without clickable sections Qt sends no sectionClicked, so LVS_NOSORTHEADER also silences
  // LVN_COLUMNCLICK.
  v->header()->setSectionsClickable(!(rec.style & LVS_NOSORTHEADER));
  v->setFrameShape((rec.exStyle & WS_EX_CLIENTEDGE) || (rec.style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
  QObject::connect(v->header(), &QHeaderView::sectionClicked, [v](int section) {
    // The handle is looked up at the click, as the state's hwnd is still null when this handler is
    // connected.
    HWND h = HandleOf(v);
    if (!h) return;
    NMLISTVIEW n{};
    n.iItem = -1;
    n.iSubItem = section;
    NotifyParent(h, LVN_COLUMNCLICK, &n.hdr);
  });
  QObject::connect(v->header(), &QHeaderView::sectionResized, [v](int section, int, int size) {
    HWND h = HandleOf(v);
    ListState* st = ListStateOf(h);
    // Keeps cx in step with the header, whether dragged or resized by code, so RefreshList can put
    // the same width back.
    if (st && static_cast<size_t>(section) < st->columns.size()) st->columns[static_cast<size_t>(section)].cx = size;
  });
  return v;
}

}  // namespace ui::detail
