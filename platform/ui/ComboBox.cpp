// The "ComboBox" class over a Qt combo box.

#include "platform/ui/ComboBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

#include "platform/ui/ControlSupport.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

QWidget* MakeComboBox(WindowRecord& rec, QWidget* parent) {
  auto* c = new QComboBox(parent);
  DWORD kind = rec.style & 3;
  c->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
  c->setInsertPolicy(QComboBox::NoInsert);
  // A template gives the height of the opened list; the field keeps its own.
  if (kind != CBS_SIMPLE) c->setMaximumHeight(c->sizeHint().height());
  QObject::connect(c, qOverload<int>(&QComboBox::activated), [c] {
    if (HWND h = HandleOf(c)) CommandParent(h, CBN_SELCHANGE);
  });
  QObject::connect(c, &QComboBox::editTextChanged, [c] {
    if (HWND h = HandleOf(c); h && !IsQuiet(c)) CommandParent(h, CBN_EDITCHANGE);
  });
  return c;
}

LRESULT CALLBACK ComboBoxProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return 0;
  auto* c = qobject_cast<QComboBox*>(rec->widget.data());
  if (!c) return DefWindowProcW(h, msg, wp, lp);
  Quiet quiet(c);
  int count = c->count();
  auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
  auto find = [&](int start, LPCWSTR s, bool exact) -> LRESULT {
    QString t = ToQ(TextOf(s));
    // An empty text begins every item and names none of them: a list asked
    // to select it keeps nothing selected.
    if (t.isEmpty()) return CB_ERR;
    for (int k = 1; k <= count; ++k) {
      int i = (start + k + count) % count;
      QString it = c->itemText(i);
      if (exact ? it.compare(t, Qt::CaseInsensitive) == 0 : it.startsWith(t, Qt::CaseInsensitive)) return i;
    }
    return CB_ERR;
  };
  switch (msg) {
    case WM_SETTEXT: {
      QString t = ToQ(TextOf(reinterpret_cast<LPCWSTR>(lp)));
      if (c->isEditable()) {
        c->setEditText(t);
        return TRUE;
      }
      int i = c->findText(t, Qt::MatchFixedString);
      if (i < 0) return CB_ERR;
      c->setCurrentIndex(i);
      return TRUE;
    }
    case WM_GETTEXT: return static_cast<LRESULT>(CopyText(ToU16(c->currentText()), reinterpret_cast<LPWSTR>(lp), int(wp)));
    case WM_GETTEXTLENGTH: return c->currentText().size();
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
      QString t = ToQ(TextOf(reinterpret_cast<LPCWSTR>(lp)));
      int at = count;
      if (msg == CB_INSERTSTRING && static_cast<int>(wp) >= 0) at = std::min(static_cast<int>(wp), count);
      if (msg == CB_ADDSTRING && (rec->style & CBS_SORT)) {
        // After every item that sorts before it or equal: the items are in
        // order, so halving finds the place (a list filled in order of
        // tens of thousands of items takes as many steps each, not all).
        int low = 0, high = count;
        while (low < high) {
          const int middle = low + (high - low) / 2;
          if (c->itemText(middle).compare(t, Qt::CaseInsensitive) <= 0)
            low = middle + 1;
          else
            high = middle;
        }
        at = low;
      }
      QString edit = c->currentText();
      int cur = c->currentIndex();
      c->insertItem(at, t);
      // A new item is not selected by being added.
      if (cur < 0) c->setCurrentIndex(-1);
      if (c->isEditable()) c->setEditText(edit);
      return at;
    }
    case CB_DELETESTRING:
      if (!valid(wp)) return CB_ERR;
      c->removeItem(static_cast<int>(wp));
      return c->count();
    case CB_RESETCONTENT: c->clear(); return 0;
    case CB_GETCOUNT: return count;
    case CB_GETCURSEL: return c->currentIndex();
    case CB_SETCURSEL:
      c->setCurrentIndex(valid(wp) ? static_cast<int>(wp) : -1);
      return valid(wp) ? static_cast<LRESULT>(wp) : CB_ERR;
    case CB_GETLBTEXT:
      if (!valid(wp)) return CB_ERR;
      return static_cast<LRESULT>(CopyText(ToU16(c->itemText(static_cast<int>(wp))), reinterpret_cast<LPWSTR>(lp), 1 << 30));
    case CB_GETLBTEXTLEN: return valid(wp) ? c->itemText(static_cast<int>(wp)).size() : CB_ERR;
    case CB_GETITEMDATA: return valid(wp) ? static_cast<LRESULT>(c->itemData(static_cast<int>(wp)).toLongLong()) : CB_ERR;
    case CB_SETITEMDATA:
      if (!valid(wp)) return CB_ERR;
      c->setItemData(static_cast<int>(wp), static_cast<qlonglong>(lp));
      return 0;
    case CB_FINDSTRING: return count ? find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false) : CB_ERR;
    case CB_FINDSTRINGEXACT: return count ? find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), true) : CB_ERR;
    case CB_SELECTSTRING: {
      LRESULT i = count ? find(static_cast<int>(wp), reinterpret_cast<LPCWSTR>(lp), false) : CB_ERR;
      if (i != CB_ERR) c->setCurrentIndex(static_cast<int>(i));
      return i;
    }
    case CB_GETEDITSEL: {
      QLineEdit* line = c->lineEdit();
      if (!line) return CB_ERR;
      const int start = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
      const int end = start + static_cast<int>(line->selectedText().size());
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(start);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(end);
      return MAKELONG(start, end);
    }
    case CB_SETEDITSEL: {
      // The low word the first character, the high word the one after the
      // last; a first of -1 takes the selection away, a last of -1 selects
      // to the end.
      QLineEdit* line = c->lineEdit();
      if (!line) return CB_ERR;
      const int length = static_cast<int>(line->text().size());
      const int start = static_cast<short>(LOWORD(lp)), end = static_cast<short>(HIWORD(lp));
      if (start < 0) {
        line->deselect();
        return TRUE;
      }
      const int from = std::min(start, length);
      line->setSelection(from, (end < 0 || end > length ? length : std::max(end, from)) - from);
      return TRUE;
    }
    // The parent hears when the box gets and loses the keyboard focus.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      CommandParent(h, msg == WM_SETFOCUS ? CBN_SETFOCUS : CBN_KILLFOCUS);
      return DefWindowProcW(h, msg, wp, lp);
    case CB_LIMITTEXT:
      if (c->lineEdit()) c->lineEdit()->setMaxLength(wp ? static_cast<int>(wp) : 32767);
      return TRUE;
    case CB_SHOWDROPDOWN:
      if (wp) c->showPopup();
      else c->hidePopup();
      return TRUE;
    case CB_GETDROPPEDSTATE: return c->view()->isVisible();
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ui::detail {
void RegisterComboBox() {
  RegisterBuiltin(u"ComboBox", ComboBoxProc, MakeComboBox);
  RegisterWrapper(u"ComboBox", MakeWrapperOf<CComboBox>);
}
}  // namespace ui::detail

void CComboBox::GetLBText(int i, CString& text) const {
  int n = GetLBTextLen(i);
  if (n < 0) return text.Empty();
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<size_t>(n));
  text = CString(buf);
}
