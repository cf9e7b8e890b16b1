// The "ListBox" class over a Qt list widget, with the check boxes that a
// check-list box turns on.

#include "platform/ui/ListBox.h"

#include <QListWidget>
#include <QStyledItemDelegate>

#include "platform/ui/CheckListBox.h"
#include "platform/ui/ControlSupport.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// The lines of a list only to read: none is drawn as the current one.
class ReadingDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The option arrives const, so the bits are cleared in a copy. The base class then draws each
  // line without focus frame, selection colour or hover, whatever state the view passed in.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem plain(option);
    plain.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected | QStyle::State_MouseOver);
    QStyledItemDelegate::paint(painter, plain, index);
  }
};

// The selection mode, the delegate and the wrapping are fixed here from the style the window is
// made with. LBS_NOTIFY and LBS_SORT are looked up again at each use, so a later change of those
// two still counts.
QWidget* MakeListBox(WindowRecord& rec, QWidget* parent) {
  auto* l = new QListWidget(parent);
  // A list only to read (LBS_NOSEL) shows its lines and selects none.
  l->setSelectionMode((rec.style & LBS_NOSEL)         ? QAbstractItemView::NoSelection
                      : (rec.style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                      : (rec.style & LBS_EXTENDEDSEL) ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::SingleSelection);
  // setItemDelegate does not take ownership, so the list is made the delegate's parent and deletes
  // it.
  if (rec.style & LBS_NOSEL) l->setItemDelegate(new ReadingDelegate(l));
  // A list that does not scroll sideways breaks its long lines (a message,
  // a path) where it can instead of cutting them off at its right edge.
  if (!(rec.style & (WS_HSCROLL | LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE))) {
    l->setWordWrap(true);
    l->setTextElideMode(Qt::ElideNone);
    l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Adjust lays the lines out again when the list is resized. Without it they would keep the
    // breaks made for the old width.
    l->setResizeMode(QListView::Adjust);
  }
  // The handle is looked up when the signal comes, and without one nothing is sent. ListBoxProc
  // holds a Quiet on the list while it handles a message, so a selection changed by a message does
  // not come back to the parent as LBN_SELCHANGE.
  QObject::connect(l, &QListWidget::itemSelectionChanged, [l] {
    HWND h = HandleOf(l);
    if (h && !IsQuiet(l) && (Lookup(h)->style & LBS_NOTIFY)) CommandParent(h, LBN_SELCHANGE);
  });
  // A person turning a check box of a check-list box over.
  QObject::connect(l, &QListWidget::itemChanged, [l](QListWidgetItem*) {
    // Qt raises itemChanged for an item's text, flags and data too. The quiet test drops the
    // changes ListBoxProc makes itself, and the property drops lists without check boxes.
    HWND h = HandleOf(l);
    if (h && !IsQuiet(l) && l->property("ovchecks").toBool()) CommandParent(h, CLBN_CHKCHANGE);
  });
  QObject::connect(l, &QListWidget::itemDoubleClicked, [l] {
    HWND h = HandleOf(l);
    if (h && (Lookup(h)->style & LBS_NOTIFY)) CommandParent(h, LBN_DBLCLK);
  });
  return l;
}

LRESULT CALLBACK ListBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return 0;
  auto* l = qobject_cast<QListWidget*>(rec->widget.data());
  if (!l) return DefWindowProcW(h, msg, wp, lp);
  Quiet quiet(l);
  // The count from before the message is handled. A case that changes the number of lines has to
  // ask the list again, as LB_DELETESTRING does for its answer.
  int count = l->count();
  // The cast to int turns a WPARAM made from -1 back into -1, so that it is refused and not taken
  // for a huge index.
  auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
  auto find = [&](int start, LPCWSTR s, bool exact) -> LRESULT {
    QString t = ToQ(TextOf(s));
    for (int k = 1; k <= count; ++k) {
      int i = (start + k) % count;
      QString it = l->item(i)->text();
      if (exact ? it.compare(t, Qt::CaseInsensitive) == 0 : it.startsWith(t, Qt::CaseInsensitive)) return i;
    }
    return LB_ERR;
  };
  switch (msg) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      QString t = ToQ(TextOf(reinterpret_cast<LPCWSTR>(lp)));
      int at = count;
      // An index of -1 leaves the place at the end, and one past the end is cut to the count.
      if (msg == LB_INSERTSTRING && static_cast<int>(wp) >= 0) at = std::min(static_cast<int>(wp), count);
      if (msg == LB_ADDSTRING && (rec->style & LBS_SORT)) {
        // Only LB_ADDSTRING sorts. The new line goes before the first greater one and so after its
        // equals: "b" added to "a", "B", "c" lands at 2.
        at = 0;
        while (at < count && l->item(at)->text().compare(t, Qt::CaseInsensitive) <= 0) ++at;
      }
      l->insertItem(at, t);
      // Lines added after LB_OV_SETCHECKSTYLE need their box here, since that message only reaches
      // the lines present when it was sent.
      if (l->property("ovchecks").toBool()) {
        l->item(at)->setFlags(l->item(at)->flags() | Qt::ItemIsUserCheckable);
        l->item(at)->setCheckState(Qt::Unchecked);
      }
      return at;
    }
    case LB_DELETESTRING:
      if (!valid(wp)) return LB_ERR;
      // takeItem hands the item over to the caller, so it has to be deleted here.
      delete l->takeItem(static_cast<int>(wp));
      return l->count();
    case LB_RESETCONTENT: l->clear(); return 0;
    case LB_GETCOUNT: return count;
    // Qt keeps a current row even when nothing is selected, as after the clearSelection of
    // LB_SETCURSEL, so the selection is asked first.
    case LB_GETCURSEL: return l->selectedItems().isEmpty() ? LB_ERR : l->currentRow();
    case LB_SETCURSEL:
      if (!valid(wp)) {
        l->clearSelection();
        return LB_ERR;
      }
      l->setCurrentRow(static_cast<int>(wp));
      return static_cast<LRESULT>(wp);
    case LB_GETSEL: return valid(wp) ? l->item(static_cast<int>(wp))->isSelected() : LB_ERR;
    case LB_SETSEL:
      // Here wp is the new state and lp the line, the other way round from most cases; -1 means
      // all lines.
      if (static_cast<int>(lp) == -1) {
        for (int i = 0; i < count; ++i) l->item(i)->setSelected(wp);
        return 0;
      }
      if (!valid(static_cast<WPARAM>(lp))) return LB_ERR;
      l->item(static_cast<int>(lp))->setSelected(wp);
      return 0;
    case LB_GETSELCOUNT: return static_cast<LRESULT>(l->selectedItems().size());
    case LB_GETSELITEMS: {
      int n = 0;
      // wp is the room in the caller's array, in ints. The indexes go out in ascending order and
      // stop when the array is full.
      for (int i = 0; i < count && n < static_cast<int>(wp); ++i)
        if (l->item(i)->isSelected()) reinterpret_cast<int*>(lp)[n++] = i;
      return n;
    }
    case LB_GETTEXT:
      if (!valid(wp)) return LB_ERR;
      // The message carries no buffer size, so the limit is only a very large number. The caller
      // must provide LB_GETTEXTLEN plus one characters, as CListBox::GetText does.
      return static_cast<LRESULT>(CopyText(ToU16(l->item(static_cast<int>(wp))->text()), reinterpret_cast<LPWSTR>(lp), 1 << 30));
    case LB_GETTEXTLEN: return valid(wp) ? l->item(static_cast<int>(wp))->text().size() : LB_ERR;
    case LB_GETITEMDATA:
      return valid(wp) ? static_cast<LRESULT>(l->item(static_cast<int>(wp))->data(Qt::UserRole).toLongLong()) : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid(wp)) return LB_ERR;
      l->item(static_cast<int>(wp))->setData(Qt::UserRole, static_cast<qlonglong>(lp));
      return 0;
    case LB_FINDSTRING: return count ? find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false) : LB_ERR;
    case LB_FINDSTRINGEXACT: return count ? find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), true) : LB_ERR;
    case LB_SELECTSTRING: {
      LRESULT i = count ? find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false) : LB_ERR;
      if (i != LB_ERR) l->setCurrentRow(static_cast<int>(i));
      return i;
    }
    case LB_OV_SETCHECKSTYLE:
      l->setProperty("ovchecks", true);
      l->setProperty("ovcheckstyle", static_cast<uint>(wp));
      for (int i = 0; i < count; ++i) {
        QListWidgetItem* it = l->item(i);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // A null check state means the line has no box yet. Lines that have one keep their state
        // when the style is set again.
        if (it->data(Qt::CheckStateRole).isNull()) it->setCheckState(Qt::Unchecked);
      }
      return 0;
    case LB_OV_SETCHECK:
      if (!valid(wp)) return LB_ERR;
      l->item(static_cast<int>(wp))->setCheckState(lp == BST_CHECKED ? Qt::Checked
                                                   : lp == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                                             : Qt::Unchecked);
      return 0;
    case LB_OV_GETCHECK: {
      if (!valid(wp)) return LB_ERR;
      Qt::CheckState c = l->item(static_cast<int>(wp))->checkState();
      return c == Qt::Checked ? BST_CHECKED : c == Qt::PartiallyChecked ? BST_INDETERMINATE : BST_UNCHECKED;
    }
    case LB_OV_ENABLE: {
      if (!valid(wp)) return LB_ERR;
      QListWidgetItem* it = l->item(static_cast<int>(wp));
      it->setFlags(lp ? it->flags() | Qt::ItemIsEnabled : it->flags() & ~Qt::ItemIsEnabled);
      return 0;
    }
    case LB_OV_ISENABLED: return valid(wp) && (l->item(static_cast<int>(wp))->flags() & Qt::ItemIsEnabled);
    case LB_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!valid(wp) || !r) return LB_ERR;
      // visualItemRect counts from the viewport, so its offset is added to count from the widget.
      // QRect's right and bottom lie inside the box while RECT's lie just past it: left 0 and
      // width 100 give right() 99 and a RECT right of 100.
      const QRect box = l->visualItemRect(l->item(static_cast<int>(wp))).translated(l->viewport()->pos());
      *r = RECT{box.left(), box.top(), box.right() + 1, box.bottom() + 1};
      return 0;
    }
    case LB_GETTOPINDEX: {
      QListWidgetItem* it = l->itemAt(0, 0);
      return it ? l->row(it) : 0;
    }
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ui::detail {
// Joins the class name to its window procedure, to the maker of its widget and to the wrapper
// class, CListBox.
void RegisterListBox() {
  RegisterBuiltin(u"ListBox", ListBoxProc, MakeListBox);
  RegisterWrapper(u"ListBox", MakeWrapperOf<CListBox>);
}
}  // namespace ui::detail

void CListBox::GetText(int i, CString& text) const {
  int n = GetTextLen(i);
  if (n < 0) return text.Empty();
  // One more than the length, for the ending null that LB_GETTEXT may write; the resize below
  // takes it off again.
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<size_t>(n));
  text = CString(buf);
}
