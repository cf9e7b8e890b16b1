// The list view's messages, and CListCtrl's helpers over them.

#include "platform/ui/ListCtrl.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>
#include <algorithm>

#include "platform/ui/ListCtrlState.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

QTreeView* Tree(HWND h) { return static_cast<QTreeView*>(ListViewWidget(h)); }

// Leaves the caller's memory alone when there is no buffer or no room, so a caller may ask for a
// text without giving either.
void CopyOut(const std::u16string& text, LPWSTR buffer, int max) {
  if (buffer && max > 0) CopyText(text, buffer, max);
}

// The index is narrowed to int first, so a WPARAM made from -1 is seen as negative and refused
// before the comparison with the unsigned size.
bool ValidRow(ListState* s, WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<size_t>(static_cast<int>(i)) < s->rows.size(); }

// Adds a whole row, so an item that names a sub item is refused with -1. The result is the place
// the row really got, which can differ from the one asked for.
LRESULT InsertItem(HWND h, ListState* s, const LVITEMW* item) {
  if (!item || item->iSubItem != 0) return -1;
  // A place outside the list is pulled in: with 3 rows, 100 becomes 3 (append) and -1 becomes 0.
  size_t at = std::min(static_cast<size_t>(std::max(0, item->iItem)), s->rows.size());
  ListRow row;
  // At least one text even while the list has no columns, because texts[0] is written next.
  // LPSTR_TEXTCALLBACKW is a marker and not a pointer to characters, so it must not be read as a
  // string; the cell stays empty.
  row.texts.resize(std::max<size_t>(1, s->columns.size()));
  if ((item->mask & LVIF_TEXT) && item->pszText && item->pszText != LPSTR_TEXTCALLBACKW) row.texts[0] = item->pszText;
  if (item->mask & LVIF_PARAM) row.param = item->lParam;
  if (item->mask & LVIF_IMAGE) row.image = item->iImage;
  if (item->mask & LVIF_INDENT) row.indent = item->iIndent;
  if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
  // With check boxes on, state image 1 is the empty box. A row that brings its own state image
  // keeps it.
  if ((s->exStyle & LVS_EX_CHECKBOXES) && !(row.state & LVIS_STATEIMAGEMASK)) row.state |= INDEXTOSTATEIMAGEMASK(1);
  WindowRecord* rec = Lookup(h);
  if (rec && (rec->style & (LVS_SORTASCENDING | LVS_SORTDESCENDING))) {
    // A sorted list ignores the place asked for. The new row goes after its equals in either
    // direction: "b" lands at 1 between "a" and "c" ascending, and also at 1 between "c" and "a"
    // descending.
    bool down = rec->style & LVS_SORTDESCENDING;
    at = 0;
    while (at < s->rows.size() && (down ? s->rows[at].texts[0] >= row.texts[0] : s->rows[at].texts[0] <= row.texts[0])) ++at;
  }
  // Selection marks below the new row move down with their rows.
  if (s->selectionMark >= static_cast<int>(at)) ++s->selectionMark;
  // row is moved from here, so the lines below read the stored row instead.
  s->rows.insert(s->rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(row));
  RowInserted(h, static_cast<int>(at));
  if (s->rows[at].state & (LVIS_SELECTED | LVIS_FOCUSED)) RefreshList(h);
  // The parent is told last, when the row is in place and its handler can read it. Only at is used
  // after that, since the handler may change the list or destroy it.
  NMLISTVIEW n{};
  n.iItem = static_cast<int>(at);
  n.lParam = s->rows[at].param;
  NotifyParent(h, LVN_INSERTITEM, &n.hdr);
  return static_cast<LRESULT>(at);
}

// Parameter, image, indent and state belong to the whole row and are taken only with sub item 0; a
// text can go to any cell.
BOOL SetItem(HWND h, ListState* s, const LVITEMW* item) {
  if (!item || !ValidRow(s, static_cast<WPARAM>(item->iItem)) || item->iSubItem < 0) return FALSE;
  ListRow& r = s->rows[static_cast<size_t>(item->iItem)];
  if (item->mask & LVIF_TEXT) {
    // A row may have fewer texts than the list has columns. Setting sub item 2 in a row with one
    // text makes it three, with an empty one between.
    if (r.texts.size() <= static_cast<size_t>(item->iSubItem)) r.texts.resize(static_cast<size_t>(item->iSubItem) + 1);
    r.texts[static_cast<size_t>(item->iSubItem)] = item->pszText && item->pszText != LPSTR_TEXTCALLBACKW ? item->pszText : u"";
  }
  if (item->iSubItem == 0) {
    if (item->mask & LVIF_PARAM) r.param = item->lParam;
    if (item->mask & LVIF_IMAGE) r.image = item->iImage;
    if (item->mask & LVIF_INDENT) r.indent = item->iIndent;
  }
  RowsChanged(h, item->iItem, item->iItem);
  if ((item->mask & LVIF_STATE) && item->iSubItem == 0) return ChangeState(h, item->iItem, item->state, item->stateMask, false);
  return TRUE;
}

// Parameter, image, indent and state are given out whichever sub item is asked for, as the row
// holds one of each. Of the state, only the bits in stateMask are returned.
BOOL GetItem(ListState* s, LVITEMW* item) {
  if (!item || !ValidRow(s, static_cast<WPARAM>(item->iItem))) return FALSE;
  const ListRow& r = s->rows[static_cast<size_t>(item->iItem)];
  if (item->mask & LVIF_TEXT) CopyOut(r.Text(item->iSubItem), item->pszText, item->cchTextMax);
  if (item->mask & LVIF_PARAM) item->lParam = r.param;
  if (item->mask & LVIF_IMAGE) item->iImage = r.image;
  if (item->mask & LVIF_INDENT) item->iIndent = r.indent;
  if (item->mask & LVIF_STATE) item->state = r.state & item->stateMask;
  return TRUE;
}

// Tells the parent first, while the row can still be read, then removes it. RowRemoving has to
// come before the erase and RowRemoved after it, so that the row leaves the store between the two
// calls.
BOOL DeleteRow(HWND h, ListState* s, int row, bool notify) {
  if (!ValidRow(s, static_cast<WPARAM>(row))) return FALSE;
  if (notify) {
    NMLISTVIEW n{};
    n.iItem = row;
    n.lParam = s->rows[static_cast<size_t>(row)].param;
    NotifyParent(h, LVN_DELETEITEM, &n.hdr);
    // The handler may have destroyed the list or deleted rows, so both the state and the row are
    // checked anew before anything is erased.
    if (!(s = ListStateOf(h)) || !ValidRow(s, static_cast<WPARAM>(row))) return FALSE;
  }
  RowRemoving(h, row);
  s->rows.erase(s->rows.begin() + row);
  // The mark follows its row: it is dropped when that row goes, and moves up by one when a row
  // above it goes.
  if (s->selectionMark == row) s->selectionMark = -1;
  else if (s->selectionMark > row) --s->selectionMark;
  RowRemoved(h);
  return TRUE;
}

// Looks for the next row that has all the wanted bits, not counting start itself. With rows 1 and
// 4 selected, start -1 gives 1, 1 gives 4 and 4 gives -1. Without LVNI_SELECTED or LVNI_FOCUSED
// nothing is wanted, and the neighbouring row matches at once.
LRESULT NextItem(ListState* s, int start, UINT flags) {
  int n = static_cast<int>(s->rows.size());
  UINT want = (flags & LVNI_SELECTED ? LVIS_SELECTED : 0) | (flags & LVNI_FOCUSED ? LVIS_FOCUSED : 0);
  int step = (flags & LVNI_ABOVE) ? -1 : 1;
  // Going up from -1 begins at the last row.
  for (int i = start < 0 && step < 0 ? n - 1 : start + step; i >= 0 && i < n; i += step)
    if ((s->rows[static_cast<size_t>(i)].state & want) == want) return i;
  return -1;
}

// Starts at the row after start, so -1 searches from the top. Only LVFI_WRAP goes on past the end:
// with 3 rows and start 1 the order is then 2, 0, 1, and without it only row 2 is tried.
LRESULT FindItem(ListState* s, int start, const LVFINDINFOW* f) {
  if (!f) return -1;
  int n = static_cast<int>(s->rows.size());
  for (int k = 1; k <= n; ++k) {
    int i = start + k;
    if (i >= n) {
      if (!(f->flags & LVFI_WRAP)) break;
      i -= n;
    }
    const ListRow& r = s->rows[static_cast<size_t>(i)];
    // LVFI_PARAM wins over a text. Otherwise the first column is compared without regard to case,
    // whole or by its beginning with LVFI_PARTIAL.
    if (f->flags & LVFI_PARAM) {
      if (r.param == f->lParam) return i;
    } else if (f->psz) {
      QString a = ToQ(r.Text(0)), b = ToQ(TextOf(f->psz));
      if ((f->flags & LVFI_PARTIAL) ? a.startsWith(b, Qt::CaseInsensitive) : a.compare(b, Qt::CaseInsensitive) == 0)
        return i;
    }
  }
  return -1;
}

// Sorts a list of indexes and moves the rows only afterwards. While compare runs, the rows
// therefore stand where they were, and with byIndex the numbers it gets still name the right rows.
// Rows that compare equal keep their order.
BOOL Sort(HWND h, ListState* s, PFNLVCOMPARE compare, LPARAM data, bool byIndex) {
  if (!compare) return FALSE;
  std::vector<size_t> order(s->rows.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    LPARAM la = byIndex ? static_cast<LPARAM>(a) : s->rows[a].param;
    LPARAM lb = byIndex ? static_cast<LPARAM>(b) : s->rows[b].param;
    return compare(la, lb, data) < 0;
  });
  std::vector<ListRow> sorted;
  sorted.reserve(order.size());
  // Every index occurs once in order, so each row is moved out exactly once. Parameters 30, 10, 20
  // in ascending order give the indexes 1, 2, 0.
  for (size_t i : order) sorted.push_back(std::move(s->rows[i]));
  s->rows = std::move(sorted);
  RefreshList(h);
  return TRUE;
}

// Gives a rectangle counted from the widget and not from its viewport. A negative sub means the
// whole row, and so does column 0 with LVIR_BOUNDS.
BOOL ItemRect(HWND h, ListState* s, int row, int sub, int code, RECT* out) {
  QTreeView* v = Tree(h);
  if (!v || !out || !ValidRow(s, static_cast<WPARAM>(row))) return FALSE;
  QRect r = v->visualRect(v->model()->index(row, std::max(0, sub)));
  QPoint off = v->viewport()->pos();
  if (sub < 0 || (sub == 0 && code == LVIR_BOUNDS)) {
    // The row begins left of the viewport by as much as the list is scrolled. setLeft keeps the
    // right edge and so alters the width, which is why setWidth follows: scrolled by 40 with
    // columns of 300 in all, the row starts at -40 and is 300 wide.
    r.setLeft(-v->horizontalScrollBar()->value());
    r.setWidth(v->header()->length());
  }
  // Without a small image list the icon takes no width.
  if (code == LVIR_ICON) r.setWidth(s->images[LVSIL_SMALL] ? 18 : 0);
  *out = FromQRect(r.translated(off));
  return TRUE;
}

LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ListState* s = ListStateOf(h);
  if (!s) return DefWindowProcW(h, msg, wp, lp);
  s->hwnd = h;
  QTreeView* v = Tree(h);
  switch (msg) {
    case LVM_INSERTCOLUMNW: {
      auto* c = reinterpret_cast<const LVCOLUMNW*>(lp);
      if (!c) return -1;
      size_t at = std::min(static_cast<size_t>(std::max(0, static_cast<int>(wp))), s->columns.size());
      ListColumn col;
      if (c->mask & LVCF_TEXT) col.text = TextOf(c->pszText);
      if (c->mask & LVCF_FMT) col.fmt = c->fmt;
      if (c->mask & LVCF_WIDTH) col.cx = c->cx;
      s->columns.insert(s->columns.begin() + static_cast<std::ptrdiff_t>(at), col);
      // The cells from this place on move one to the right with their columns; a row too short to
      // have a cell there needs no change.
      for (ListRow& r : s->rows)
        if (r.texts.size() > at) r.texts.insert(r.texts.begin() + static_cast<std::ptrdiff_t>(at), std::u16string());
      RefreshList(h);
      return static_cast<LRESULT>(at);
    }
    case LVM_DELETECOLUMN: {
      if (wp >= s->columns.size()) return FALSE;
      s->columns.erase(s->columns.begin() + static_cast<std::ptrdiff_t>(wp));
      // The cells go with their column, or the texts behind it would show under the wrong
      // headings.
      for (ListRow& r : s->rows)
        if (r.texts.size() > wp) r.texts.erase(r.texts.begin() + static_cast<std::ptrdiff_t>(wp));
      RefreshList(h);
      return TRUE;
    }
    case LVM_GETCOLUMNW:
    case LVM_SETCOLUMNW: {
      auto* c = reinterpret_cast<LVCOLUMNW*>(lp);
      if (!c || wp >= s->columns.size()) return FALSE;
      ListColumn& col = s->columns[wp];
      if (msg == LVM_GETCOLUMNW) {
        if (c->mask & LVCF_TEXT) CopyOut(col.text, c->pszText, c->cchTextMax);
        if (c->mask & LVCF_FMT) c->fmt = col.fmt;
        if (c->mask & LVCF_WIDTH) c->cx = col.cx;
        // Sub item and order are not stored; both are answered with the column's own index.
        if (c->mask & LVCF_SUBITEM) c->iSubItem = static_cast<int>(wp);
        if (c->mask & LVCF_ORDER) c->iOrder = static_cast<int>(wp);
        return TRUE;
      }
      if (c->mask & LVCF_TEXT) col.text = TextOf(c->pszText);
      if (c->mask & LVCF_FMT) col.fmt = c->fmt;
      if (c->mask & LVCF_WIDTH) col.cx = c->cx;
      RefreshList(h);
      return TRUE;
    }
    case LVM_GETCOLUMNWIDTH: return wp < s->columns.size() ? s->columns[wp].cx : 0;
    case LVM_SETCOLUMNWIDTH: {
      if (wp >= s->columns.size()) return FALSE;
      int cx = static_cast<int>(lp);
      // A negative width is a request to measure, which needs the widget for its font. Without a
      // widget it ends as 0 below.
      if (cx < 0 && v) {
        // Wide enough for the longest text (and the heading when asked).
        QFontMetrics fm(v->font());
        const bool heading = cx == LVSCW_AUTOSIZE_USEHEADER;
        cx = heading ? fm.horizontalAdvance(ToQ(s->columns[wp].text)) + 12 : 0;
        for (const ListRow& r : s->rows) cx = std::max(cx, fm.horizontalAdvance(ToQ(r.Text(static_cast<int>(wp)))) + 12);
        // The last column sized by its heading takes the rest of the
        // list's width too, as the system's list does.
        if (heading && wp + 1 == s->columns.size()) {
          // In a list 400 wide inside whose other columns take 150 and 100, the last one gets 150,
          // or more if its longest text needs it.
          int others = 0;
          for (size_t i = 0; i < wp; ++i) others += s->columns[i].cx;
          // The frame's inside, not the viewport: a list whose dialog is
          // not laid out yet has its own size already.
          int inside = v->contentsRect().width();
          if (v->verticalScrollBar()->isVisible()) inside -= v->verticalScrollBar()->width();
          cx = std::max(cx, inside - others);
        }
      }
      s->columns[wp].cx = std::max(0, cx);
      if (v) v->header()->resizeSection(static_cast<int>(wp), s->columns[wp].cx);
      return TRUE;
    }
    case LVM_GETITEMCOUNT: return static_cast<LRESULT>(s->rows.size());
    // Only sets memory aside for the rows to come; the number of rows stays as it was.
    case LVM_SETITEMCOUNT: s->rows.reserve(wp); return TRUE;
    case LVM_INSERTITEMW: return InsertItem(h, s, reinterpret_cast<const LVITEMW*>(lp));
    case LVM_SETITEMW: return SetItem(h, s, reinterpret_cast<const LVITEMW*>(lp));
    case LVM_GETITEMW: return GetItem(s, reinterpret_cast<LVITEMW*>(lp));
    case LVM_SETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it) return FALSE;
      // Works on a copy because the row comes in wp and not in the caller's structure, and because
      // the mask must name the text alone, or SetItem would take the other fields as well.
      LVITEMW one = *it;
      one.iItem = static_cast<int>(wp);
      one.mask = LVIF_TEXT;
      return SetItem(h, s, &one);
    }
    case LVM_GETITEMTEXTW: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it || !ValidRow(s, wp)) return 0;
      const std::u16string& t = s->rows[wp].Text(it->iSubItem);
      CopyOut(t, it->pszText, it->cchTextMax);
      // Answers the number of characters that fit, without the ending null: a text of 5 with room
      // for 4 gives 3. CListCtrl::GetItemText depends on this to see that a text was cut.
      return static_cast<LRESULT>(std::min<size_t>(t.size(), it->cchTextMax > 0 ? it->cchTextMax - 1 : 0));
    }
    case LVM_SETITEMSTATE: {
      auto* it = reinterpret_cast<LVITEMW*>(lp);
      if (!it) return FALSE;
      if (static_cast<int>(wp) == -1) {
        bool ok = true;
        for (size_t i = 0; i < s->rows.size() && ListStateOf(h); ++i)
          ok &= ChangeState(h, static_cast<int>(i), it->state, it->stateMask, false);
        return ok;
      }
      // One row at a time has the focus, so it is taken from the others before this row gets it.
      if ((it->stateMask & it->state & LVIS_FOCUSED))
        for (size_t i = 0; i < s->rows.size(); ++i)
          if (i != wp) s->rows[i].state &= ~LVIS_FOCUSED;
      if (it->stateMask & it->state & LVIS_SELECTED) s->selectionMark = static_cast<int>(wp);
      return ChangeState(h, static_cast<int>(wp), it->state, it->stateMask, false);
    }
    case LVM_GETITEMSTATE: return ValidRow(s, wp) ? static_cast<LRESULT>(s->rows[wp].state & static_cast<UINT>(lp)) : 0;
    case LVM_DELETEITEM: return DeleteRow(h, s, static_cast<int>(wp), true);
    case LVM_DELETEALLITEMS: {
      // A parent that answers TRUE wants no notification per item.
      NMLISTVIEW all{};
      all.iItem = -1;
      bool each = !NotifyParent(h, LVN_DELETEALLITEMS, &all.hdr);
      if (!(s = ListStateOf(h))) return FALSE;
      // From the last row to the first, so that the indexes still to come stay right after each
      // removal.
      if (each)
        for (int i = static_cast<int>(s->rows.size()) - 1; i >= 0 && ListStateOf(h); --i) DeleteRow(h, s, i, true);
      s->rows.clear();
      s->selectionMark = -1;
      RefreshList(h);
      return TRUE;
    }
    case LVM_GETNEXTITEM: return NextItem(s, static_cast<int>(wp), static_cast<UINT>(lp));
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(s->rows.begin(), s->rows.end(), [](const ListRow& r) { return r.state & LVIS_SELECTED; });
    case LVM_GETSELECTIONMARK: return s->selectionMark;
    case LVM_SETSELECTIONMARK: {
      int old = s->selectionMark;
      s->selectionMark = static_cast<int>(lp);
      return old;
    }
    case LVM_ENSUREVISIBLE:
      if (!ValidRow(s, wp)) return FALSE;
      if (v) v->scrollTo(v->model()->index(static_cast<int>(wp), 0));
      return TRUE;
    case LVM_GETTOPINDEX: {
      if (!v || s->rows.empty()) return 0;
      QModelIndex i = v->indexAt(QPoint(1, 1));
      return i.isValid() ? i.row() : 0;
    }
    case LVM_GETCOUNTPERPAGE: {
      if (!v) return 0;
      // The size hint is negative when there is no row to measure, and the height is then worked
      // out from the font. With rows of 18 a viewport of 200 holds 11 whole rows; the answer is at
      // least 1.
      int rowH = v->sizeHintForRow(0);
      if (rowH <= 0) rowH = v->fontMetrics().height() + 3;
      return std::max(1, v->viewport()->height() / rowH);
    }
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
      if (v) v->viewport()->update();
      return TRUE;
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      // The rectangle carries a question in and the answer out: left holds the LVIR_ code on
      // entry. It is read as an argument before ItemRect writes over it.
      return r ? ItemRect(h, s, static_cast<int>(wp), -1, r->left, r) : FALSE;
    }
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      // Here top holds the sub item on entry, and left the code as above.
      return r ? ItemRect(h, s, static_cast<int>(wp), r->top, r->left, r) : FALSE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(lp);
      if (!info || !v) return -1;
      // The point counts from the widget and indexAt from the viewport. With a viewport that
      // begins at 24, a point at y 10 becomes -14 and is reported as LVHT_ABOVE.
      QPoint p = QPoint(info->pt.x, info->pt.y) - v->viewport()->pos();
      QModelIndex i = v->indexAt(p);
      info->iItem = i.isValid() ? i.row() : -1;
      info->iSubItem = i.isValid() ? i.column() : 0;
      info->flags = i.isValid() ? LVHT_ONITEMLABEL : (p.y() < 0 ? LVHT_ABOVE : LVHT_NOWHERE);
      return info->iItem;
    }
    case LVM_FINDITEMW: return FindItem(s, static_cast<int>(wp), reinterpret_cast<const LVFINDINFOW*>(lp));
    // The function comes in lp and the caller's value for it in wp. The two sort messages differ
    // only in what the function is given: the rows' parameters or their indexes.
    case LVM_SORTITEMS: return Sort(h, s, reinterpret_cast<PFNLVCOMPARE>(lp), static_cast<LPARAM>(wp), false);
    case LVM_SORTITEMSEX: return Sort(h, s, reinterpret_cast<PFNLVCOMPARE>(lp), static_cast<LPARAM>(wp), true);
    case LVM_SETIMAGELIST: {
      if (wp > 2) return 0;
      // The old list is given back and not destroyed, so the caller decides what becomes of it.
      HIMAGELIST old = s->images[wp];
      s->images[wp] = reinterpret_cast<HIMAGELIST>(lp);
      RefreshList(h);
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST: return wp <= 2 ? reinterpret_cast<LRESULT>(s->images[wp]) : 0;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      DWORD old = s->exStyle;
      // A mask of 0 means every bit is to be set from lp; otherwise bits outside the mask keep
      // their value.
      DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFF;
      s->exStyle = (s->exStyle & ~mask) | (static_cast<DWORD>(lp) & mask);
      // Rows already there get an empty box when check boxes are first turned on. Rows added later
      // get theirs in InsertItem.
      if ((s->exStyle & LVS_EX_CHECKBOXES) && !(old & LVS_EX_CHECKBOXES))
        for (ListRow& r : s->rows)
          if (!(r.state & LVIS_STATEIMAGEMASK)) r.state |= INDEXTOSTATEIMAGEMASK(1);
      RefreshList(h);
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return s->exStyle;
    case LVM_SETBKCOLOR: s->bkColor = static_cast<COLORREF>(lp); RowsChanged(h, 0, -1); return TRUE;
    case LVM_GETBKCOLOR: return s->bkColor;
    case LVM_SETTEXTCOLOR: s->textColor = static_cast<COLORREF>(lp); RowsChanged(h, 0, -1); return TRUE;
    case LVM_GETTEXTCOLOR: return s->textColor;
    case LVM_SETTEXTBKCOLOR: s->textBkColor = static_cast<COLORREF>(lp); RowsChanged(h, 0, -1); return TRUE;
    // Asks the dialog to leave the arrow keys and typed characters to the list instead of using
    // them to move between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ENABLE: RowsChanged(h, 0, -1); return DefWindowProcW(h, msg, wp, lp);
    case WM_VSCROLL:
      if (v) {
        QScrollBar* bar = v->verticalScrollBar();
        // The system's scroll codes become the matching steps of Qt's scroll bar. Other codes,
        // such as dragging the thumb, do nothing.
        switch (LOWORD(wp)) {
          case SB_LINEDOWN: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
          case SB_LINEUP: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
          case SB_PAGEDOWN: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
          case SB_PAGEUP: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
          case SB_TOP: bar->setValue(bar->minimum()); break;
          case SB_BOTTOM: bar->setValue(bar->maximum()); break;
          default: break;
        }
      }
      return 0;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

CWnd* MakeWrapper() { return new CListCtrl(); }

}  // namespace

namespace ui::detail {
// Joins the list view's class name to its procedure, the maker of its widget and the CListCtrl
// wrapper.
void RegisterListCtrl() {
  RegisterBuiltin(WC_LISTVIEWW, ListViewProc, MakeListView);
  RegisterWrapper(WC_LISTVIEWW, MakeWrapper);
}
}  // namespace ui::detail

// ---- CListCtrl ----
int CListCtrl::InsertColumn(int col, LPCTSTR heading, int format, int width, int subItem) {
  LVCOLUMNW c{};
  c.mask = LVCF_TEXT | LVCF_FMT;
  c.pszText = const_cast<LPWSTR>(heading);
  c.fmt = format;
  // A negative width or sub item means "not given": its mask bit stays off and the field is not
  // read.
  if (width >= 0) c.mask |= LVCF_WIDTH, c.cx = width;
  if (subItem >= 0) c.mask |= LVCF_SUBITEM, c.iSubItem = subItem;
  return InsertColumn(col, &c);
}

// All fields are filled in, and mask alone decides which of them count.
int CListCtrl::InsertItem(UINT mask, int item, LPCTSTR text, UINT state, UINT stateMask, int image, LPARAM param) {
  LVITEMW it{};
  it.mask = mask;
  it.iItem = item;
  it.pszText = const_cast<LPWSTR>(text);
  it.state = state;
  it.stateMask = stateMask;
  it.iImage = image;
  it.lParam = param;
  return InsertItem(&it);
}

BOOL CListCtrl::SetItem(int item, int subItem, UINT mask, LPCTSTR text, int image, UINT state, UINT stateMask,
                        LPARAM param) {
  LVITEMW it{};
  it.mask = mask;
  it.iItem = item;
  it.iSubItem = subItem;
  it.pszText = const_cast<LPWSTR>(text);
  it.iImage = image;
  it.state = state;
  it.stateMask = stateMask;
  it.lParam = param;
  return SetItem(&it);
}

// Reads a text of any length by trying larger buffers. A row that does not exist answers 0 and
// gives an empty string.
CString CListCtrl::GetItemText(int item, int subItem) const {
  std::u16string buf(1024, u'\0');
  for (;;) {
    LVITEMW it{};
    it.iSubItem = subItem;
    it.pszText = buf.data();
    it.cchTextMax = static_cast<int>(buf.size());
    int n = Send(LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&it));
    // An answer that fills the buffer may have been cut. At 1024 a result of 1022 is surely whole,
    // while 1023 brings another try with 4096, even if the text was exactly that long.
    if (n < static_cast<int>(buf.size()) - 1) return CString(buf.c_str(), n);
    buf.resize(buf.size() * 4);
  }
}

int CListCtrl::GetItemText(int item, int subItem, LPTSTR text, int maxCount) const {
  LVITEMW it{};
  it.iSubItem = subItem;
  it.pszText = text;
  it.cchTextMax = maxCount;
  return Send(LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&it));
}

BOOL CListCtrl::SetItemText(int item, int subItem, LPCTSTR text) {
  LVITEMW it{};
  it.iSubItem = subItem;
  it.pszText = const_cast<LPWSTR>(text ? text : u"");
  return Send(LVM_SETITEMTEXTW, item, reinterpret_cast<LPARAM>(&it));
}

// 0 can mean that there is no such row as well as that its data is 0.
DWORD_PTR CListCtrl::GetItemData(int item) const {
  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = item;
  return GetItem(&it) ? static_cast<DWORD_PTR>(it.lParam) : 0;
}

BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
  return SetItem(item, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(data));
}

// An item of -1 changes all rows. This sends LVM_SETITEMSTATE and not an item with LVIF_STATE,
// because that message also moves the focus and the selection mark.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
  LVITEMW it{};
  it.state = state;
  it.stateMask = mask;
  return Send(LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

// A position is the selected row's index plus one, so that null ends the walk.
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
  int i = GetNextItem(-1, LVNI_SELECTED);
  return reinterpret_cast<POSITION>(static_cast<uintptr_t>(i + 1));
}

// Returns the row that pos stands for and looks up the next one at once. With rows 0 and 3
// selected, pos 1 returns 0 and becomes 4, then returns 3 and becomes null. As pos is only an
// index, rows must not be added or removed during the walk.
int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
  int i = static_cast<int>(reinterpret_cast<uintptr_t>(pos)) - 1;
  int next = GetNextItem(i, LVNI_SELECTED);
  pos = reinterpret_cast<POSITION>(static_cast<uintptr_t>(next + 1));
  return i;
}

BOOL CListCtrl::GetItemRect(int item, LPRECT rect, UINT code) const {
  if (!rect) return FALSE;
  // The message has no other field for the code, so it travels in the rectangle that takes the
  // answer.
  rect->left = static_cast<LONG>(code);
  return Send(LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(rect));
}

BOOL CListCtrl::GetSubItemRect(int item, int subItem, int code, CRect& rect) const {
  // Code and sub item go in through left and top, and a successful call writes over both.
  rect.left = code;
  rect.top = subItem;
  return Send(LVM_GETSUBITEMRECT, item, reinterpret_cast<LPARAM>(static_cast<RECT*>(&rect)));
}

int CListCtrl::HitTest(CPoint point, UINT* flags) const {
  LVHITTESTINFO info{};
  info.pt = point;
  int r = HitTest(&info);
  if (flags) *flags = info.flags;
  return r;
}

CImageList* CListCtrl::SetImageList(CImageList* list, int which) {
  auto old = reinterpret_cast<HIMAGELIST>(
      SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list ? list->m_hImageList : nullptr)));
  return CImageList::FromHandle(old);
}

BOOL CListCtrl::OnChildNotify(UINT msg, WPARAM w, LPARAM l, LRESULT* r) {
  // The request to draw a row is handed to DrawItem, which a derived class can supply, and TRUE
  // reports it as handled. Other messages go on to CWnd.
  if (msg == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(l));
    return TRUE;
  }
  return CWnd::OnChildNotify(msg, w, l, r);
}
