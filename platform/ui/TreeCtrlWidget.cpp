// The tree view control over a Qt tree widget. The layer's node table is
// the truth (texts, data, images, states, children); each node has one Qt
// item that shows it. The node's state image and image are painted before
// its text, in that order, so that hit tests know where a click landed.

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <algorithm>
#include <deque>

#include "platform/ui/Core.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/TreeCtrl.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// The Qt item of a node knows the node's handle without a data role, which
// would cost every item a variant and two lists.
constexpr int kTreeItemType = QTreeWidgetItem::UserType + 1;
struct TreeItem : QTreeWidgetItem {
  explicit TreeItem(HTREEITEM h) : QTreeWidgetItem(kTreeItemType), handle(h) {}
  HTREEITEM handle;
};

struct Node {
  HTREEITEM parent = nullptr;
  std::vector<HTREEITEM> children;
  std::u16string text;
  bool textCallback = false;
  LPARAM param = 0;
  int image = 0, selImage = 0;
  UINT state = 0;
  int cChildren = 0;  // 1 or I_CHILDRENCALLBACK: may have children not made yet
  QTreeWidgetItem* item = nullptr;
  size_t row = 0;  // where the node last stood among its siblings; checked before use
  bool alive = false;
  // The children have Qt items. A node gets its item only when it can be
  // seen: at the top level, or once its parent has been expanded, so a tree
  // filled below closed folders costs Qt nothing until they are opened.
  bool childrenShown = false;
};

struct TreeState {
  HWND hwnd{};
  // Node i has the handle first + 2 * i. A deque keeps nodes in place while
  // others are added (callers hold Node pointers across notifications), and
  // a handle finds its node without a search. The slot of a deleted node
  // stays dead until the tree is empty; handles are never given twice.
  std::deque<Node> nodes;
  size_t live = 0;
  uintptr_t first = 0x100;
  std::vector<HTREEITEM> roots;
  uintptr_t next = 0x100;
  HIMAGELIST normal{}, stateList{};
  HTREEITEM caret{}, drop{};
  COLORREF bk = CLR_NONE, text = CLR_NONE;
  int itemHeight = 0;
  bool quiet = false;
  Node* Get(HTREEITEM h) {
    const auto v = reinterpret_cast<uintptr_t>(h);
    if (v < first || (v - first) % 2) return nullptr;
    const size_t index = (v - first) / 2;
    return index < nodes.size() && nodes[index].alive ? &nodes[index] : nullptr;
  }
  // The position of `h` among its siblings, from the node's remembered row
  // when it still holds, so walking a long list of siblings stays linear.
  size_t RowOf(HTREEITEM h, Node& n) {
    const auto& sib = Siblings(n.parent);
    if (n.row < sib.size() && sib[n.row] == h) return n.row;
    n.row = static_cast<size_t>(std::find(sib.begin(), sib.end(), h) - sib.begin());
    return n.row;
  }
  std::vector<HTREEITEM>& Siblings(HTREEITEM parent) { return parent ? Get(parent)->children : roots; }
};

TreeState* StateOf(HWND h) {
  WindowRecord* rec = Lookup(h);
  return rec ? static_cast<TreeState*>(rec->controlState.get()) : nullptr;
}
HTREEITEM HandleOfItem(const QTreeWidgetItem* i) {
  return i && i->type() == kTreeItemType ? static_cast<const TreeItem*>(i)->handle : nullptr;
}

std::u16string DisplayText(TreeState* s, HTREEITEM h, Node& n) {
  if (!n.textCallback) return n.text;
  WCHAR buf[1024] = {};
  NMTVDISPINFOW di{};
  di.item.mask = TVIF_TEXT;
  di.item.hItem = h;
  di.item.pszText = buf;
  di.item.cchTextMax = 1024;
  di.item.lParam = n.param;
  NotifyParent(s->hwnd, TVN_GETDISPINFOW, &di.hdr);
  buf[1023] = 0;
  return di.item.pszText ? TextOf(di.item.pszText) : std::u16string();
}

bool HasChildren(TreeState* s, HTREEITEM h, Node& n) {
  if (!n.children.empty()) return true;
  if (n.cChildren == I_CHILDRENCALLBACK) {
    NMTVDISPINFOW di{};
    di.item.mask = TVIF_CHILDREN;
    di.item.hItem = h;
    di.item.lParam = n.param;
    NotifyParent(s->hwnd, TVN_GETDISPINFOW, &di.hdr);
    return di.item.cChildren != 0;
  }
  return n.cChildren != 0;
}

void UpdateIndicator(TreeState* s, HTREEITEM h) {
  Node* n = s->Get(h);
  if (!n || !n->item) return;
  n->item->setChildIndicatorPolicy(HasChildren(s, h, *n) ? QTreeWidgetItem::ShowIndicator
                                                         : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Gives the children of `h`, which has its item, their Qt items, in one
// insertion.
void ShowChildren(TreeState* s, HTREEITEM h) {
  Node* n = s->Get(h);
  if (!n || !n->item || n->childrenShown) return;
  n->childrenShown = true;
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(n->children.size()));
  for (HTREEITEM c : n->children) {
    Node* child = s->Get(c);
    child->item = new TreeItem(c);
    items.append(child->item);
  }
  s->quiet = true;
  n->item->addChildren(items);
  s->quiet = false;
  for (HTREEITEM c : n->children) UpdateIndicator(s, c);
}

// The Qt item of `h`, made with its ancestors' when it has none yet.
QTreeWidgetItem* ItemOf(TreeState* s, HTREEITEM h) {
  Node* n = s->Get(h);
  if (!n) return nullptr;
  if (!n->item && n->parent && ItemOf(s, n->parent)) ShowChildren(s, n->parent);
  return n->item;
}

bool IsOpen(const Node* n) { return n && n->item && n->item->isExpanded(); }

// Geometry of one row's parts: state image, image, text, from the left;
// `shown` is the label as drawn.
struct RowParts {
  QRect state, image, text;
  QString shown;
};
// With `clipRight` (the tree's visible right edge, in the row's
// coordinates) a label that would run past it is shortened in its middle,
// so that both its start and its end (a name and its date, a folder and
// its file) stay readable; the tip then shows it whole.
RowParts Parts(TreeState* s, const QRect& row, const Node& n, const QFontMetrics& fm, const QString& text,
               int clipRight = -1) {
  RowParts p;
  int x = row.left();
  int cx = 0, cy = 0;
  if (s->stateList || (GetWindowLongPtrW(s->hwnd, GWL_STYLE) & TVS_CHECKBOXES)) {
    if (s->stateList) ImageList_GetIconSize(s->stateList, &cx, &cy);
    else cx = cy = 13;
    if (n.state & TVIS_STATEIMAGEMASK) p.state = QRect(x, row.top() + (row.height() - cy) / 2, cx, cy), x += cx + 2;
  }
  if (s->normal) {
    ImageList_GetIconSize(s->normal, &cx, &cy);
    p.image = QRect(x, row.top() + (row.height() - cy) / 2, cx, cy);
    x += cx + 3;
  }
  p.shown = text;
  int width = fm.horizontalAdvance(text) + 6;
  // Too little room for a few letters on each side of the ellipsis: the
  // label is cut at the edge as before.
  const int room = clipRight - x;
  if (clipRight >= 0 && x + width > clipRight && room > fm.averageCharWidth() * 8) {
    p.shown = fm.elidedText(text, Qt::ElideMiddle, room - 6);
    width = fm.horizontalAdvance(p.shown) + 6;
  }
  p.text = QRect(x, row.top(), width, row.height());
  return p;
}

class TreeDelegate : public QStyledItemDelegate {
 public:
  TreeDelegate(TreeState* s, QObject* parent) : QStyledItemDelegate(parent), s_(s) {}
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    auto* w = static_cast<QTreeWidget*>(parent());
    HTREEITEM h = HandleOfItem(w->itemFromIndex(index));
    Node* n = s_->Get(h);
    if (!n) return;
    QString text = ToQ(DisplayText(s_, h, *n));
    if (!(n = s_->Get(h))) return;
    QFont f = option.font;
    if (n->state & TVIS_BOLD) f.setBold(true);
    RowParts parts = Parts(s_, option.rect, *n, QFontMetrics(f), text, w->viewport()->width());
    text = parts.shown;
    UINT stateIndex = (n->state & TVIS_STATEIMAGEMASK) >> 12;
    if (!parts.state.isNull()) {
      QImage pic = ImageListPicture(s_->stateList, static_cast<int>(stateIndex));
      if (!pic.isNull()) {
        p->drawImage(parts.state.topLeft(), pic);
      } else if (!s_->stateList) {
        QStyleOptionButton b;
        b.rect = parts.state;
        b.state = QStyle::State_Enabled | (stateIndex == 2 ? QStyle::State_On : QStyle::State_Off);
        QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &b, p, w);
      }
    }
    bool selected = h == s_->caret || h == s_->drop || (n->state & (TVIS_SELECTED | TVIS_DROPHILITED));
    if (!parts.image.isNull()) {
      QImage pic = ImageListPicture(s_->normal, selected ? n->selImage : n->image);
      const QColor back = ColorOf(s_->bk == CLR_NONE ? GetSysColor(COLOR_WINDOW) : s_->bk);
      if (!pic.isNull()) p->drawImage(parts.image.topLeft(), InkOn(pic, back));
    }
    COLORREF fg = s_->text == CLR_NONE ? GetSysColor(COLOR_WINDOWTEXT) : s_->text;
    if (selected) {
      p->fillRect(parts.text, ColorOf(GetSysColor(COLOR_HIGHLIGHT)));
      fg = GetSysColor(COLOR_HIGHLIGHTTEXT);
    }
    p->setFont(f);
    p->setPen(ColorOf(fg));
    p->drawText(parts.text.adjusted(3, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize sz = QStyledItemDelegate::sizeHint(option, index);
    int cy = 0;
    if (s_->normal) ImageList_GetIconSize(s_->normal, nullptr, &cy);
    int h = s_->itemHeight > 0 ? s_->itemHeight : std::max({sz.height(), cy + 2, option.fontMetrics.height() + 4});
    return QSize(sz.width() + 40, h);
  }

 private:
  TreeState* s_;
};

bool ExpandNode(TreeState* s, HTREEITEM h, UINT code, UINT action);
bool SelectCaret(TreeState* s, HTREEITEM h, UINT action);
NMTREEVIEWW TreeNotice(TreeState* s, HTREEITEM oldItem, HTREEITEM newItem, UINT action);

class TreeWidget : public QTreeWidget {
 public:
  TreeWidget(TreeState* s, QWidget* parent) : QTreeWidget(parent), s_(s) {}
  UINT lastAction = TVC_UNKNOWN;

  // The label of the item at `pos` (viewport coordinates) when the tree's
  // right edge cuts it off; empty when it shows whole, or with
  // TVS_NOTOOLTIPS.
  // The tip the parent gives the item at `pos` (TVN_GETINFOTIP) when the
  // tree asks for tips (TVS_INFOTIP); empty otherwise.
  QString InfoTipAt(const QPoint& pos) {
    if (!(GetWindowLongPtrW(s_->hwnd, GWL_STYLE) & TVS_INFOTIP)) return {};
    HTREEITEM h = HandleOfItem(itemAt(pos));
    Node* n = s_->Get(h);
    if (!n) return {};
    WCHAR buffer[1024] = {};
    NMTVGETINFOTIPW tip{};
    tip.pszText = buffer;
    tip.cchTextMax = 1024;
    tip.hItem = h;
    tip.lParam = n->param;
    NotifyParent(s_->hwnd, TVN_GETINFOTIPW, &tip.hdr);
    buffer[1023] = 0;
    return ToQ(TextOf(buffer));
  }

  QString CutLabelAt(const QPoint& pos) {
    if (GetWindowLongPtrW(s_->hwnd, GWL_STYLE) & TVS_NOTOOLTIPS) return {};
    QTreeWidgetItem* item = itemAt(pos);
    HTREEITEM h = HandleOfItem(item);
    Node* n = item ? s_->Get(h) : nullptr;
    if (!n) return {};
    const QString text = ToQ(DisplayText(s_, h, *n));
    // Asking the parent for a callback text may have changed the tree.
    if (!(n = s_->Get(h))) return {};
    QFont f = font();
    if (n->state & TVIS_BOLD) f.setBold(true);
    const RowParts parts = Parts(s_, visualItemRect(item), *n, QFontMetrics(f), text);
    return parts.text.right() >= viewport()->width() ? text : QString();
  }

 protected:
  // A label cut off at the right edge shows whole in a tip while the mouse
  // rests on it, so a narrow tree still names its items in full.
  bool viewportEvent(QEvent* e) override {
    if (e->type() != QEvent::ToolTip) return QTreeWidget::viewportEvent(e);
    auto* help = static_cast<QHelpEvent*>(e);
    QString full = InfoTipAt(help->pos());
    if (full.isEmpty()) full = CutLabelAt(help->pos());
    AnswerToolTip(e, full, viewport());
    return true;
  }
  void mousePressEvent(QMouseEvent* e) override {
    HWND h = s_->hwnd;
    lastAction = TVC_BYMOUSE;
    QTreeWidget::mousePressEvent(e);
    lastAction = TVC_UNKNOWN;
    if (!Lookup(h)) return;
    HTREEITEM hit = HandleOfItem(itemAt(e->pos()));
    dragItem_ = e->button() == Qt::LeftButton ? hit : nullptr;
    dragPos_ = e->pos();
    dragging_ = false;
    // Built-in check boxes turn over on a click on them.
    if (hit && !s_->stateList && (GetWindowLongPtrW(h, GWL_STYLE) & TVS_CHECKBOXES) && e->button() == Qt::LeftButton) {
      TVHITTESTINFO info{};
      QPoint p = e->pos() + viewport()->pos();
      info.pt = POINT{p.x(), p.y()};
      SendMessageW(h, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info));
      if (info.flags & TVHT_ONITEMSTATEICON) {
        Node* n = s_->Get(hit);
        UINT idx = (n->state & TVIS_STATEIMAGEMASK) >> 12;
        n->state = (n->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(idx == 2 ? 1 : 2);
        viewport()->update();
      }
    }
    NotifyParent(h, e->button() == Qt::RightButton ? NM_RCLICK : NM_CLICK, nullptr);
  }
  // A move with the left button held far enough from where it went down on
  // an item begins a drag: the parent hears TVN_BEGINDRAG once, and the
  // rest of the drag is the parent's (the tree moves no selection along).
  void mouseMoveEvent(QMouseEvent* e) override {
    HWND h = s_->hwnd;
    if (dragging_) return;
    if ((e->buttons() & Qt::LeftButton) && dragItem_ && s_->Get(dragItem_) &&
        !(GetWindowLongPtrW(h, GWL_STYLE) & TVS_DISABLEDRAGDROP) &&
        (e->pos() - dragPos_).manhattanLength() >= QApplication::startDragDistance()) {
      dragging_ = true;
      NMTREEVIEWW n = TreeNotice(s_, nullptr, dragItem_, TVC_BYMOUSE);
      const QPoint p = dragPos_ + viewport()->pos();
      n.ptDrag = POINT{p.x(), p.y()};
      NotifyParent(h, TVN_BEGINDRAGW, &n.hdr);
      return;
    }
    QTreeWidget::mouseMoveEvent(e);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    dragItem_ = nullptr;
    dragging_ = false;
    QTreeWidget::mouseReleaseEvent(e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    HWND h = s_->hwnd;
    QTreeWidget::mouseDoubleClickEvent(e);
    if (Lookup(h)) NotifyParent(h, e->button() == Qt::RightButton ? NM_RDBLCLK : NM_DBLCLK, nullptr);
  }
  // Type-ahead: the letters typed in quick succession select the next shown
  // item whose label begins with them (its label as the tree shows it; the
  // widget's items carry none). One letter typed again moves on to the next
  // item with that letter.
  void keyboardSearch(const QString& typed) override {
    if (typed.isEmpty()) return;
    const bool goesOn = typing_.isValid() && typing_.elapsed() < QApplication::keyboardInputInterval();
    typing_.start();
    typed_ = goesOn ? typed_ + typed : typed;
    const bool repeated = typed_.size() > 1 && typed_.count(typed_.at(0)) == typed_.size();
    const QString prefix = repeated ? typed_.left(1) : typed_;
    HWND h = s_->hwnd;
    QModelIndex start = currentIndex();
    // A longer prefix may still fit the current item; a new one looks further.
    QModelIndex index = start.isValid() && (typed_.size() == 1 || repeated) ? indexBelow(start) : start;
    for (int pass = 0; pass < 2; ++pass) {
      for (; index.isValid(); index = indexBelow(index)) {
        HTREEITEM item = HandleOfItem(itemFromIndex(index));
        Node* n = s_->Get(item);
        if (!n) continue;
        const QString label = ToQ(DisplayText(s_, item, *n));
        if (!StateOf(h)) return;
        if (label.startsWith(prefix, Qt::CaseInsensitive)) {
          SelectCaret(s_, item, TVC_BYKEYBOARD);
          if (QTreeWidgetItem* shown = ItemOf(s_, item)) scrollToItem(shown);
          return;
        }
        if (pass == 1 && index == start) return;
      }
      // From the top, up to where the search began.
      index = model()->index(0, 0);
    }
  }

  void keyPressEvent(QKeyEvent* e) override {
    HWND h = s_->hwnd;
    NMTVKEYDOWN k{};
    k.wVKey = static_cast<WORD>(VirtualKeyOf(e->key()));
    if (k.wVKey) NotifyParent(h, TVN_KEYDOWN, &k.hdr);
    if (!Lookup(h)) return;
    if (k.wVKey == VK_RETURN) {
      NotifyParent(h, NM_RETURN, nullptr);
      return;
    }
    lastAction = TVC_BYKEYBOARD;
    QTreeWidget::keyPressEvent(e);
    lastAction = TVC_UNKNOWN;
  }

 private:
  TreeState* s_;
  QElapsedTimer typing_;
  QString typed_;
  HTREEITEM dragItem_ = nullptr;
  QPoint dragPos_;
  bool dragging_ = false;
};

TreeWidget* WidgetOf(HWND h) {
  WindowRecord* rec = Lookup(h);
  return rec ? dynamic_cast<TreeWidget*>(rec->widget.data()) : nullptr;
}

NMTREEVIEWW TreeNotice(TreeState* s, HTREEITEM oldItem, HTREEITEM newItem, UINT action) {
  NMTREEVIEWW n{};
  n.action = action;
  if (Node* o = s->Get(oldItem)) n.itemOld = TVITEMW{TVIF_HANDLE | TVIF_PARAM | TVIF_STATE, oldItem, o->state, 0xFFFF, nullptr, 0, o->image, o->selImage, 0, o->param};
  if (Node* o = s->Get(newItem)) n.itemNew = TVITEMW{TVIF_HANDLE | TVIF_PARAM | TVIF_STATE, newItem, o->state, 0xFFFF, nullptr, 0, o->image, o->selImage, 0, o->param};
  return n;
}

bool SelectCaret(TreeState* s, HTREEITEM h, UINT action) {
  if (h == s->caret) return true;
  if (h && !s->Get(h)) return false;
  NMTREEVIEWW n = TreeNotice(s, s->caret, h, action);
  HWND hwnd = s->hwnd;
  if (NotifyParent(hwnd, TVN_SELCHANGINGW, &n.hdr)) return false;
  if (!(s = StateOf(hwnd))) return false;
  if (Node* o = s->Get(s->caret)) o->state &= ~TVIS_SELECTED;
  s->caret = h;
  if (Node* o = s->Get(h)) {
    o->state |= TVIS_SELECTED;
    for (HTREEITEM p = o->parent; p; p = s->Get(p)->parent)
      if (!IsOpen(s->Get(p))) ExpandNode(s, p, TVE_EXPAND, TVC_UNKNOWN);
  }
  if (TreeWidget* w = WidgetOf(hwnd)) {
    s->quiet = true;
    Node* o = s->Get(h);
    w->setCurrentItem(o ? ItemOf(s, h) : nullptr);
    if (!o) w->clearSelection();
    s->quiet = false;
    w->viewport()->update();
  }
  n = TreeNotice(s, n.itemOld.hItem, h, action);
  NotifyParent(hwnd, TVN_SELCHANGEDW, &n.hdr);
  return true;
}

bool ExpandNode(TreeState* s, HTREEITEM h, UINT code, UINT action) {
  Node* n = s->Get(h);
  if (!n) return false;
  bool open = IsOpen(n);
  UINT op = code & 3;
  bool want = op == TVE_TOGGLE ? !open : op == TVE_EXPAND;
  if (want == open && !(code & TVE_COLLAPSERESET)) return true;
  HWND hwnd = s->hwnd;
  NMTREEVIEWW notice = TreeNotice(s, nullptr, h, want ? TVE_EXPAND : TVE_COLLAPSE);
  (void)action;
  // Children are made on demand: the parent fills them in now.
  if (NotifyParent(hwnd, TVN_ITEMEXPANDINGW, &notice.hdr)) return false;
  if (!(s = StateOf(hwnd)) || !(n = s->Get(h))) return false;
  if (want && !ItemOf(s, h)) return false;
  if (want) ShowChildren(s, h);
  s->quiet = true;
  if (n->item) n->item->setExpanded(want);
  s->quiet = false;
  if (want) n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  else n->state &= ~TVIS_EXPANDED;
  UpdateIndicator(s, h);
  notice = TreeNotice(s, nullptr, h, want ? TVE_EXPAND : TVE_COLLAPSE);
  NotifyParent(hwnd, TVN_ITEMEXPANDEDW, &notice.hdr);
  return true;
}

// Every item of the subtree is announced and forgotten, children first; the
// widget's items go with the subtree's top one, in one removal from the
// widget: taken out one by one, each would update the view and its
// selection, which made emptying a tree of a thousand items slow.
void DeleteNode(TreeState* s, HTREEITEM h, bool withWidgetItem = true) {
  Node* n = s->Get(h);
  if (!n) return;
  for (HTREEITEM c : std::vector<HTREEITEM>(n->children)) DeleteNode(s, c, false);
  if (!(n = s->Get(h))) return;
  NMTREEVIEWW notice = TreeNotice(s, h, nullptr, 0);
  NotifyParent(s->hwnd, TVN_DELETEITEMW, &notice.hdr);
  if (!(n = s->Get(h))) return;
  auto& sib = s->Siblings(n->parent);
  const size_t row = s->RowOf(h, *n);
  if (row < sib.size()) sib.erase(sib.begin() + static_cast<std::ptrdiff_t>(row));
  if (s->caret == h) s->caret = nullptr;
  if (s->drop == h) s->drop = nullptr;
  HTREEITEM parent = n->parent;
  if (withWidgetItem) {
    s->quiet = true;
    delete n->item;  // null while the parent's children have not been shown
    s->quiet = false;
  }
  *n = Node();
  if (--s->live == 0) {
    s->nodes.clear();
    s->first = s->next;
  }
  if (parent && withWidgetItem) UpdateIndicator(s, parent);
}

HTREEITEM Insert(TreeState* s, const TVINSERTSTRUCTW* ins) {
  if (!ins) return nullptr;
  HTREEITEM parent = ins->hParent == TVI_ROOT ? nullptr : ins->hParent;
  if (parent && !s->Get(parent)) return nullptr;
  HTREEITEM h = reinterpret_cast<HTREEITEM>(s->next);
  s->next += 2;
  Node& n = s->nodes.emplace_back();
  ++s->live;
  n.alive = true;
  n.parent = parent;
  const TVITEMW& it = ins->item;
  if (it.mask & TVIF_TEXT) {
    n.textCallback = it.pszText == LPSTR_TEXTCALLBACKW;
    if (!n.textCallback) n.text = TextOf(it.pszText);
  }
  if (it.mask & TVIF_PARAM) n.param = it.lParam;
  if (it.mask & TVIF_IMAGE) n.image = it.iImage;
  if (it.mask & TVIF_SELECTEDIMAGE) n.selImage = it.iSelectedImage;
  if (it.mask & TVIF_STATE) n.state = it.state & it.stateMask & ~(TVIS_SELECTED | TVIS_EXPANDED);
  if (it.mask & TVIF_CHILDREN) n.cChildren = it.cChildren;
  if ((GetWindowLongPtrW(s->hwnd, GWL_STYLE) & TVS_CHECKBOXES) && !(n.state & TVIS_STATEIMAGEMASK))
    n.state |= INDEXTOSTATEIMAGEMASK(1);
  auto& sib = s->Siblings(parent);
  size_t at = sib.size();
  if (ins->hInsertAfter == TVI_FIRST) at = 0;
  else if (ins->hInsertAfter == TVI_SORT) {
    at = 0;
    QString t = ToQ(n.text);
    while (at < sib.size() && ToQ(s->Get(sib[at])->text).compare(t, Qt::CaseInsensitive) <= 0) ++at;
  } else if (ins->hInsertAfter != TVI_LAST) {
    auto pos = std::find(sib.begin(), sib.end(), ins->hInsertAfter);
    if (pos != sib.end()) at = static_cast<size_t>(pos - sib.begin()) + 1;
  }
  n.row = at;
  sib.insert(sib.begin() + static_cast<std::ptrdiff_t>(at), h);
  Node* parentNode = parent ? s->Get(parent) : nullptr;
  if (!parentNode || parentNode->childrenShown) {
    auto* item = new TreeItem(h);
    n.item = item;
    s->quiet = true;
    if (parentNode) parentNode->item->insertChild(static_cast<int>(at), item);
    else if (TreeWidget* w = WidgetOf(s->hwnd)) w->insertTopLevelItem(static_cast<int>(at), item);
    s->quiet = false;
  }
  UpdateIndicator(s, h);
  if (parent) UpdateIndicator(s, parent);
  return h;
}

QRect RowRect(TreeState* s, HTREEITEM h) {
  TreeWidget* w = WidgetOf(s->hwnd);
  Node* n = s->Get(h);
  if (!w || !n || !n->item) return QRect();
  return w->visualItemRect(n->item).translated(w->viewport()->pos());
}

HTREEITEM NextOf(TreeState* s, HTREEITEM h, UINT code) {
  TreeWidget* w = WidgetOf(s->hwnd);
  Node* n = s->Get(h);
  switch (code) {
    case TVGN_ROOT: return s->roots.empty() ? nullptr : s->roots.front();
    case TVGN_CARET: return s->caret;
    case TVGN_DROPHILITE: return s->drop;
    case TVGN_CHILD:
      if (!h || h == TVI_ROOT) return s->roots.empty() ? nullptr : s->roots.front();
      return n && !n->children.empty() ? n->children.front() : nullptr;
    case TVGN_PARENT: return n ? n->parent : nullptr;
    case TVGN_NEXT:
    case TVGN_PREVIOUS: {
      if (!n) return nullptr;
      const size_t row = s->RowOf(h, *n);
      const auto& sib = s->Siblings(n->parent);
      if (row >= sib.size()) return nullptr;
      if (code == TVGN_NEXT) return row + 1 < sib.size() ? sib[row + 1] : nullptr;
      return row > 0 ? sib[row - 1] : nullptr;
    }
    case TVGN_FIRSTVISIBLE: return w ? HandleOfItem(w->itemAt(1, 1)) : nullptr;
    case TVGN_NEXTVISIBLE: return w && n && n->item ? HandleOfItem(w->itemBelow(n->item)) : nullptr;
    case TVGN_PREVIOUSVISIBLE: return w && n && n->item ? HandleOfItem(w->itemAbove(n->item)) : nullptr;
    default: return nullptr;
  }
}

LRESULT CALLBACK TreeViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  TreeState* s = StateOf(h);
  if (!s) return DefWindowProcW(h, msg, wp, lp);
  s->hwnd = h;
  TreeWidget* w = WidgetOf(h);
  auto item = reinterpret_cast<HTREEITEM>(lp);
  switch (msg) {
    case TVM_INSERTITEMW: return reinterpret_cast<LRESULT>(Insert(s, reinterpret_cast<const TVINSERTSTRUCTW*>(lp)));
    case TVM_DELETEITEM:
      if (!item || item == TVI_ROOT) {
        // The nodes go one by one (each is announced); the widget's items
        // all at once at the end. Removed one top-level item at a time,
        // each removal moved the current item to the next one and laid out
        // the whole remaining tree again.
        std::vector<QTreeWidgetItem*> items;
        for (HTREEITEM r : s->roots) items.push_back(s->Get(r)->item);
        for (HTREEITEM r : std::vector<HTREEITEM>(s->roots))
          if ((s = StateOf(h))) DeleteNode(s, r, false);
        if ((s = StateOf(h)) && (w = WidgetOf(h))) {
          s->quiet = true;
          // Items a deletion notice added stay.
          if (s->roots.empty()) w->clear();
          else
            for (QTreeWidgetItem* old : items)
              if (old && w->indexOfTopLevelItem(old) >= 0) delete old;
          s->quiet = false;
        }
        return TRUE;
      }
      if (!s->Get(item)) return FALSE;
      DeleteNode(s, item);
      return TRUE;
    case TVM_EXPAND: return ExpandNode(s, item, static_cast<UINT>(wp), TVC_UNKNOWN);
    case TVM_GETCOUNT: return static_cast<LRESULT>(s->live);
    case TVM_GETNEXTITEM: return reinterpret_cast<LRESULT>(NextOf(s, item, static_cast<UINT>(wp)));
    case TVM_SELECTITEM:
      if (wp == TVGN_CARET) return SelectCaret(s, item, TVC_UNKNOWN);
      if (wp == TVGN_DROPHILITE) {
        s->drop = s->Get(item) ? item : nullptr;
        if (w) w->viewport()->update();
        return TRUE;
      }
      if (wp == TVGN_FIRSTVISIBLE && w && s->Get(item)) {
        w->scrollToItem(ItemOf(s, item), QAbstractItemView::PositionAtTop);
        return TRUE;
      }
      return FALSE;
    case TVM_ENSUREVISIBLE:
      if (!s->Get(item) || !w) return FALSE;
      for (HTREEITEM p = s->Get(item)->parent; p; p = s->Get(p)->parent)
        if (!IsOpen(s->Get(p))) ExpandNode(s, p, TVE_EXPAND, TVC_UNKNOWN);
      if (!s->Get(item)) return FALSE;
      w->scrollToItem(ItemOf(s, item));
      return TRUE;
    case TVM_GETITEMW:
    case TVM_SETITEMW: {
      auto* it = reinterpret_cast<TVITEMW*>(lp);
      Node* n = it ? s->Get(it->hItem) : nullptr;
      if (!n) return FALSE;
      if (msg == TVM_GETITEMW) {
        if (it->mask & TVIF_TEXT) {
          std::u16string t = n->textCallback ? DisplayText(s, it->hItem, *n) : n->text;
          if (it->pszText && it->cchTextMax > 0) CopyText(t, it->pszText, it->cchTextMax);
        }
        if (it->mask & TVIF_PARAM) it->lParam = n->param;
        if (it->mask & TVIF_IMAGE) it->iImage = n->image;
        if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = n->selImage;
        if (it->mask & TVIF_STATE) it->state = n->state & it->stateMask;
        if (it->mask & TVIF_CHILDREN) it->cChildren = n->children.empty() ? (n->cChildren ? n->cChildren : 0) : 1;
        return TRUE;
      }
      if (it->mask & TVIF_TEXT) {
        n->textCallback = it->pszText == LPSTR_TEXTCALLBACKW;
        n->text = n->textCallback ? std::u16string() : TextOf(it->pszText);
      }
      if (it->mask & TVIF_PARAM) n->param = it->lParam;
      if (it->mask & TVIF_IMAGE) n->image = it->iImage;
      if (it->mask & TVIF_SELECTEDIMAGE) n->selImage = it->iSelectedImage;
      if (it->mask & TVIF_CHILDREN) n->cChildren = it->cChildren;
      if (it->mask & TVIF_STATE) {
        UINT mask = it->stateMask & ~(TVIS_SELECTED | TVIS_EXPANDED);
        n->state = (n->state & ~mask) | (it->state & mask);
        if (it->stateMask & TVIS_EXPANDED) ExpandNode(s, it->hItem, (it->state & TVIS_EXPANDED) ? TVE_EXPAND : TVE_COLLAPSE, TVC_UNKNOWN);
        if ((it->stateMask & TVIS_SELECTED) && (it->state & TVIS_SELECTED)) SelectCaret(s, it->hItem, TVC_UNKNOWN);
      }
      if ((s = StateOf(h))) {
        UpdateIndicator(s, it->hItem);
        if (w) w->viewport()->update();
      }
      return TRUE;
    }
    case TVM_GETITEMSTATE: {
      Node* n = s->Get(reinterpret_cast<HTREEITEM>(wp));
      return n ? static_cast<LRESULT>(n->state & static_cast<UINT>(lp)) : 0;
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return FALSE;
      HTREEITEM which = *reinterpret_cast<HTREEITEM*>(r);
      Node* n = s->Get(which);
      if (!n || !w || !n->item || w->visualItemRect(n->item).isEmpty()) return FALSE;
      QRect row = RowRect(s, which);
      const int clip = w->viewport()->pos().x() + w->viewport()->width();
      if (wp) row = Parts(s, row, *n, w->fontMetrics(), ToQ(DisplayText(s, which, *n)), clip).text;
      else row.setLeft(0), row.setRight(w->width() - 1);
      *r = FromQRect(row);
      return TRUE;
    }
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(lp);
      if (!info || !w) return 0;
      info->hItem = nullptr;
      info->flags = TVHT_NOWHERE;
      QPoint p(info->pt.x, info->pt.y);
      HTREEITEM hit = HandleOfItem(w->itemAt(p - w->viewport()->pos()));
      Node* n = s->Get(hit);
      if (!n) return 0;
      QRect row = RowRect(s, hit);
      RowParts parts = Parts(s, row, *n, w->fontMetrics(), ToQ(DisplayText(s, hit, *n)),
                             w->viewport()->pos().x() + w->viewport()->width());
      info->hItem = hit;
      if (parts.state.contains(p)) info->flags = TVHT_ONITEMSTATEICON;
      else if (parts.image.contains(p)) info->flags = TVHT_ONITEMICON;
      else if (parts.text.contains(p)) info->flags = TVHT_ONITEMLABEL;
      else if (p.x() < row.left()) info->flags = TVHT_ONITEMINDENT;
      else info->flags = TVHT_ONITEMRIGHT;
      return reinterpret_cast<LRESULT>(hit);
    }
    case TVM_SORTCHILDREN:
    case TVM_SORTCHILDRENCB: {
      HTREEITEM parent = msg == TVM_SORTCHILDREN ? item : reinterpret_cast<const TVSORTCB*>(lp)->hParent;
      if (parent == TVI_ROOT) parent = nullptr;
      if (parent && !s->Get(parent)) return FALSE;
      auto& sib = s->Siblings(parent);
      if (msg == TVM_SORTCHILDREN) {
        std::stable_sort(sib.begin(), sib.end(), [s](HTREEITEM a, HTREEITEM b) {
          return ToQ(s->Get(a)->text).compare(ToQ(s->Get(b)->text), Qt::CaseInsensitive) < 0;
        });
      } else {
        auto* cb = reinterpret_cast<const TVSORTCB*>(lp);
        if (!cb->lpfnCompare) return FALSE;
        std::stable_sort(sib.begin(), sib.end(), [s, cb](HTREEITEM a, HTREEITEM b) {
          return cb->lpfnCompare(s->Get(a)->param, s->Get(b)->param, cb->lParam) < 0;
        });
      }
      s->quiet = true;
      // Only items out of place move: each move updates the view.
      for (size_t i = 0; i < sib.size(); ++i) {
        QTreeWidgetItem* qi = s->Get(sib[i])->item;
        if (!qi) continue;  // none of the siblings is shown yet
        QTreeWidgetItem* qp = qi->parent();
        if (qp ? qp->child(static_cast<int>(i)) == qi : w && w->topLevelItem(static_cast<int>(i)) == qi) continue;
        bool open = qi->isExpanded();
        if (qp) qp->removeChild(qi), qp->insertChild(static_cast<int>(i), qi);
        else if (w) w->takeTopLevelItem(w->indexOfTopLevelItem(qi)), w->insertTopLevelItem(static_cast<int>(i), qi);
        qi->setExpanded(open);
      }
      s->quiet = false;
      return TRUE;
    }
    case TVM_SETIMAGELIST: {
      HIMAGELIST& slot = wp == TVSIL_STATE ? s->stateList : s->normal;
      HIMAGELIST old = slot;
      slot = reinterpret_cast<HIMAGELIST>(lp);
      if (w) w->doItemsLayout();
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(wp == TVSIL_STATE ? s->stateList : s->normal);
    case TVM_SETBKCOLOR: {
      COLORREF old = s->bk;
      s->bk = static_cast<COLORREF>(lp);
      if (w) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, ColorOf(s->bk == CLR_NONE ? GetSysColor(COLOR_WINDOW) : s->bk));
        w->setPalette(pal);
      }
      return old;
    }
    case TVM_SETTEXTCOLOR: {
      COLORREF old = s->text;
      s->text = static_cast<COLORREF>(lp);
      if (w) w->viewport()->update();
      return old;
    }
    case TVM_GETBKCOLOR: return s->bk;
    case TVM_SETITEMHEIGHT: {
      int old = s->itemHeight;
      s->itemHeight = static_cast<int>(wp);
      if (w) w->doItemsLayout();
      return old;
    }
    case TVM_GETITEMHEIGHT: return s->itemHeight > 0 ? s->itemHeight : (w ? w->fontMetrics().height() + 4 : 16);
    case TVM_GETVISIBLECOUNT: return w ? w->viewport()->height() / std::max(1, static_cast<int>(TreeViewProc(h, TVM_GETITEMHEIGHT, 0, 0))) : 0;
    case TVM_GETINDENT: return w ? w->indentation() : 19;
    case TVM_SETINDENT: if (w) w->setIndentation(static_cast<int>(wp)); return 0;
    case TVM_EDITLABELW: return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

QWidget* MakeTreeView(WindowRecord& rec, QWidget* parent) {
  auto state = std::make_shared<TreeState>();
  rec.controlState = state;
  TreeState* s = state.get();
  auto* w = new TreeWidget(s, parent);
  w->setHeaderHidden(true);
  w->setColumnCount(1);
  w->setItemDelegate(new TreeDelegate(s, w));
  w->setRootIsDecorated((rec.style & TVS_LINESATROOT) || (rec.style & TVS_HASBUTTONS));
  w->setUniformRowHeights(true);
  // The node table's caret is the selection, and the delegate paints it on
  // the label alone. Qt keeps only the current item: a selection of its own
  // would draw a second band from the row's left edge to the expander.
  w->setSelectionMode(QAbstractItemView::NoSelection);
  w->setFrameShape((rec.exStyle & WS_EX_CLIENTEDGE) || (rec.style & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
  QObject::connect(w, &QTreeWidget::currentItemChanged, [w, s](QTreeWidgetItem* cur, QTreeWidgetItem*) {
    if (s->quiet || !s->hwnd) return;
    HTREEITEM h = HandleOfItem(cur);
    if (h != s->caret && !SelectCaret(s, h, w->lastAction)) {
      // Refused by the parent: the old item stays selected.
      s->quiet = true;
      if (Node* n = s->Get(s->caret)) w->setCurrentItem(n->item);
      s->quiet = false;
    }
  });
  auto expand = [w, s](QTreeWidgetItem* it, bool open) {
    if (s->quiet || !s->hwnd) return;
    HTREEITEM h = HandleOfItem(it);
    s->quiet = true;
    it->setExpanded(!open);  // undone until the parent has been asked
    s->quiet = false;
    ExpandNode(s, h, open ? TVE_EXPAND : TVE_COLLAPSE, w->lastAction);
  };
  QObject::connect(w, &QTreeWidget::itemExpanded, [expand](QTreeWidgetItem* it) { expand(it, true); });
  QObject::connect(w, &QTreeWidget::itemCollapsed, [expand](QTreeWidgetItem* it) { expand(it, false); });
  return w;
}

CWnd* MakeWrapper() { return new CTreeCtrl(); }

}  // namespace

namespace ui::detail {
void RegisterTreeCtrl() {
  RegisterBuiltin(WC_TREEVIEWW, TreeViewProc, MakeTreeView);
  RegisterWrapper(WC_TREEVIEWW, MakeWrapper);
}
}  // namespace ui::detail
