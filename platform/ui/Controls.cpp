// The standard controls over Qt widgets, and the progress bar the layer
// draws itself so that a subclass can paint it.

#include "platform/ui/Controls.h"
#include "platform/ui/CommonControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "platform/ui/Core.h"
#include "platform/ui/DC.h"
#include "platform/ui/GdiCore.h"

using namespace ui::detail;

namespace {

// Backs the standard Win32 control classes with Qt widgets. For each class a maker builds the
// widget from the window record's style, a procedure answers the window's messages by reading or
// changing that widget, and RegisterStandardControls hands both to the layer. Qt signals run the
// other way and become notifications to the parent window. The progress bar has no Qt widget of
// its own kind and paints itself in its procedure. The wrapper methods at the end only send
// messages, so they end up in the same procedures. What a control must remember lives in its
// WindowRecord or in dynamic widget properties such as "ovquiet" and "ovchecks".
QString Mnemonic(const std::u16string& text, bool prefix) {
  QString t = ToQ(text);
  if (!prefix) return t;
  QString out;
  for (qsizetype i = 0; i < t.size(); ++i) {
    // The character after a '&' is copied without being looked at, so "Save && &Exit" gives "Save
    // & Exit". A '&' at the very end marks nothing and stays.
    if (t[i] == '&' && i + 1 < t.size()) ++i;
    out += t[i];
  }
  return out;
}

// Programmatic changes do not notify the parent, as on Windows.
struct Quiet {
  // The earlier flag is kept so that guards can nest: when an inner one ends it restores true, and
  // the widget stays quiet until the outermost ends. The widget must outlive the guard, whose
  // destructor writes to it.
  explicit Quiet(QWidget* w) : w_(w), was_(w->property("ovquiet").toBool()) { w->setProperty("ovquiet", true); }
  ~Quiet() { w_->setProperty("ovquiet", was_); }
  QWidget* w_;
  bool was_;
};
// A property that was never set reads as false, so a widget notifies until a Quiet says otherwise.
// The flag blocks no signal by itself; a handler has to ask for it.
bool IsQuiet(QObject* w) { return w->property("ovquiet").toBool(); }

// ---- buttons ----
QAbstractButton* ButtonOf(HWND h) {
  // Gives null for a group box too, since QGroupBox is not a QAbstractButton. ButtonProc relies on
  // this to tell the two apart.
  WindowRecord* r = Lookup(h);
  return r ? qobject_cast<QAbstractButton*>(r->widget.data()) : nullptr;
}

// Clears the other radio buttons in the group of `h`, but leaves `h` itself to the caller. With
// siblings A (WS_GROUP), B, C, D (WS_GROUP) and `h` = C, the search goes back to A, A and B are
// cleared, and the walk stops at D.
void UncheckGroup(HWND h) {
  // The radio buttons of one group: from the previous WS_GROUP window up to
  // the next one.
  HWND parent = GetParent(h);
  auto sibs = ChildrenOf(parent);
  auto it = std::find(sibs.begin(), sibs.end(), h);
  if (it == sibs.end()) return;
  // If `h` carries WS_GROUP itself, the backward search stops at once and the group starts with
  // it.
  auto first = it;
  while (first != sibs.begin() && !(Lookup(*first)->style & WS_GROUP)) --first;
  for (auto i = first; i != sibs.end(); ++i) {
    // The window that opens the group has WS_GROUP as well, so only a later one ends the walk.
    if (i != first && (Lookup(*i)->style & WS_GROUP)) break;
    WindowRecord* r = Lookup(*i);
    DWORD type = r->style & BS_TYPEMASK;
    // The class name is compared because the low style bits mean something else in other classes;
    // an edit or a static could match a radio type by chance.
    if (*i != h && EqualsNoCase(r->className, u"Button") && (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON))
      if (auto* b = qobject_cast<QAbstractButton*>(r->widget.data())) b->setChecked(false);
  }
}

QWidget* MakeButton(WindowRecord& rec, QWidget* parent) {
  DWORD type = rec.style & BS_TYPEMASK;
  // Buttons get the raw caption because Qt reads '&' as the mnemonic mark by itself. The group box
  // below gets it with the marks taken out.
  QString text = ToQ(rec.text);
  QWidget* w = nullptr;
  if (type == BS_GROUPBOX) {
    auto* g = new QGroupBox(Mnemonic(rec.text, true), parent);
    // In the Win32 model a group box is a sibling of the controls it frames, not their parent, so
    // the mouse has to pass through it to reach them.
    g->setAttribute(Qt::WA_TransparentForMouseEvents);
    return g;
  }
  QAbstractButton* b;
  if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE) {
    auto* c = new QCheckBox(text, parent);
    c->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
    b = c;
  } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
    auto* r = new QRadioButton(text, parent);
    // Qt's own exclusion would join all radio buttons of one parent, whatever their WS_GROUP
    // bounds. UncheckGroup does that work instead.
    r->setAutoExclusive(false);
    b = r;
  } else {
    auto* p = new QPushButton(text, parent);
    // An auto-default button in a QDialog becomes the default when it gets the focus. With that
    // off, the style alone decides.
    p->setAutoDefault(false);
    p->setDefault(type == BS_DEFPUSHBUTTON);
    b = p;
  }
  // clicked comes from a person's click or from click(), not from setChecked, so the state changes
  // made in this handler do not call it again.
  QObject::connect(b, &QAbstractButton::clicked, [b, type] {
    HWND h = HandleOf(b);
    if (!h) return;
    // Buttons that are not automatic keep their state; the owner sets it.
    if (type == BS_CHECKBOX || type == BS_RADIOBUTTON || type == BS_3STATE) {
      // Qt has already toggled the button when clicked arrives, so a second flip puts it back: an
      // unchecked BS_CHECKBOX arrives checked and leaves unchecked.
      Quiet q(b);
      b->setChecked(!b->isChecked());
    }
    if (type == BS_AUTORADIOBUTTON) {
      // With Qt's exclusion off, clicking a radio button that is already on turns it off, so it is
      // checked again here after the others are cleared.
      UncheckGroup(h);
      b->setChecked(true);
    }
    // Sent last, so that a parent asking for BM_GETCHECK in its handler sees the final state.
    CommandParent(h, BN_CLICKED);
  });
  w = b;
  return w;
}

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return 0;
  QAbstractButton* b = ButtonOf(h);
  auto* cb = qobject_cast<QCheckBox*>(b);
  switch (msg) {
    case WM_SETTEXT:
      if (b) b->setText(ToQ(TextOf(reinterpret_cast<LPCWSTR>(lp))));
      else if (auto* g = qobject_cast<QGroupBox*>(rec->widget.data())) g->setTitle(Mnemonic(TextOf(reinterpret_cast<LPCWSTR>(lp)), true));
      return DefWindowProcW(h, msg, wp, lp);
    case BM_GETCHECK:
      // Has to come before the plain test, because Qt reports a partially checked box as checked
      // too.
      if (cb && cb->checkState() == Qt::PartiallyChecked) return BST_INDETERMINATE;
      return b && b->isCheckable() && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
      if (!b || !b->isCheckable()) return 0;
      if (cb && wp == BST_INDETERMINATE && cb->isTristate()) cb->setCheckState(Qt::PartiallyChecked);
      else b->setChecked(wp == BST_CHECKED);
      return 0;
    // The pushed bit is separate from the check values, so both fit in one answer: a checked box
    // held down gives 4 | 1 = 5.
    case BM_GETSTATE: return (b && b->isDown() ? BST_PUSHED : 0) | ButtonProc(h, BM_GETCHECK, 0, 0);
    case BM_SETSTATE:
      if (b) b->setDown(wp != 0);
      return 0;
    case BM_CLICK:
      // click() emits clicked, so this takes the same path as a person's click, with the state
      // change and the notification to the parent.
      if (b && b->isEnabled()) b->click();
      return 0;
    case BM_SETSTYLE:
      // Only the low word holds button styles. The WS_ bits in the high word are kept, so
      // 0x50010000 with wp 1 becomes 0x50010001.
      rec->style = (rec->style & ~0xFFFFu) | LOWORD(wp);
      if (auto* p = qobject_cast<QPushButton*>(b)) p->setDefault((wp & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      return 0;
    case WM_GETDLGCODE: return DLGC_BUTTON;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// ---- edit ----
QWidget* MakeEdit(WindowRecord& rec, QWidget* parent) {
  if (rec.style & ES_MULTILINE) {
    auto* e = new QPlainTextEdit(ToQ(rec.text), parent);
    e->setReadOnly(rec.style & ES_READONLY);
    // Otherwise Tab would put a tab character into the text instead of moving to the next control.
    e->setTabChangesFocus(true);
    // Connected after the constructor has set the first text, so that text causes no notification.
    QObject::connect(e, &QPlainTextEdit::textChanged, [e] {
      if (HWND h = HandleOf(e)) CommandParent(h, EN_CHANGE);
    });
    return e;
  }
  auto* e = new QLineEdit(ToQ(rec.text), parent);
  e->setReadOnly(rec.style & ES_READONLY);
  if (rec.style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
  if (rec.style & ES_CENTER) e->setAlignment(Qt::AlignHCenter);
  else if (rec.style & ES_RIGHT) e->setAlignment(Qt::AlignRight);
  if (!(rec.exStyle & WS_EX_CLIENTEDGE) && !(rec.style & WS_BORDER)) e->setFrame(false);
  // textChanged also fires for setText, so a WM_SETTEXT that alters the text notifies the parent
  // just as typing does. EN_UPDATE goes out before EN_CHANGE, the order Windows uses.
  QObject::connect(e, &QLineEdit::textChanged, [e] {
    HWND h = HandleOf(e);
    if (!h) return;
    WindowRecord* r = Lookup(h);
    // Digits only, as an ES_NUMBER field refuses other characters.
    if (r && (r->style & ES_NUMBER)) {
      QString digits;
      for (QChar c : e->text())
        if (c.isDigit()) digits += c;
      // setText runs this handler again with the cleaned text, and that inner call notifies the
      // parent. The outer one must therefore return, or the parent would hear twice. Typing "12a"
      // ends as "12" with one pair of notifications.
      if (digits != e->text()) {
        e->setText(digits);
        return;
      }
    }
    CommandParent(h, EN_UPDATE);
    CommandParent(h, EN_CHANGE);
  });
  return e;
}

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return 0;
  auto* line = qobject_cast<QLineEdit*>(rec->widget.data());
  auto* multi = qobject_cast<QPlainTextEdit*>(rec->widget.data());
  // Multi-line text is handed out with "\r\n" as Windows programs expect, while Qt holds "\n".
  // Lengths are counted in the same form: "ab\ncd" has 5 characters in the widget and 6 here.
  auto text = [&] { return line ? line->text() : multi ? multi->toPlainText().replace("\n", "\r\n") : QString(); };
  switch (msg) {
    case WM_SETTEXT: {
      QString t = ToQ(TextOf(reinterpret_cast<LPCWSTR>(lp)));
      if (line) line->setText(t);
      // The reverse of the conversion in `text` above, so that text read from the control can be
      // set again unchanged.
      if (multi) multi->setPlainText(t.replace("\r\n", "\n"));
      // Text set by the program is no edit by the person, so EM_GETMODIFY answers FALSE after it.
      if (line) line->setModified(false);
      return TRUE;
    }
    case WM_GETTEXT: return static_cast<LRESULT>(CopyText(ToU16(text()), reinterpret_cast<LPWSTR>(lp), int(wp)));
    case WM_GETTEXTLENGTH: return text().size();
    case EM_SETSEL: {
      int len = static_cast<int>(text().size());
      int s = static_cast<int>(wp), e = static_cast<int>(lp);
      // A negative start selects nothing and puts the cursor at the end; a negative or too large
      // end means the end of the text. With 5 characters, (0, -1) selects all of them.
      if (s < 0) s = e = len;
      if (e < 0 || e > len) e = len;
      // setSelection takes a start and a length, not two positions: (2, 4) becomes start 2, length
      // 2.
      if (line) line->setSelection(std::min(s, len), e - std::min(s, len));
      return 0;
    }
    case EM_GETSEL: {
      // With nothing selected the selected text is empty, so both ends are the cursor position.
      int s = line ? (line->hasSelectedText() ? line->selectionStart() : line->cursorPosition()) : 0;
      int e = line ? s + static_cast<int>(line->selectedText().size()) : 0;
      // Either pointer may be null. The return value has only 16 bits for each position, so larger
      // ones come whole only through the pointers.
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(s);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(e);
      return MAKELONG(s, e);
    }
    case EM_REPLACESEL:
      // Both insert calls replace the selected text, or insert at the cursor when nothing is
      // selected.
      if (line) line->insert(ToQ(TextOf(reinterpret_cast<LPCWSTR>(lp))));
      if (multi) multi->insertPlainText(ToQ(TextOf(reinterpret_cast<LPCWSTR>(lp))));
      return 0;
    case EM_LIMITTEXT:
      // A limit of 0 asks for the largest one, here 32767. Passed on as it is, 0 would let no text
      // in at all.
      if (line) line->setMaxLength(wp ? static_cast<int>(wp) : 32767);
      return 0;
    case EM_GETLIMITTEXT: return line ? line->maxLength() : 0x7FFFFFFE;
    case EM_SETREADONLY:
      if (line) line->setReadOnly(wp);
      if (multi) multi->setReadOnly(wp);
      // Keeps the style in the record in step with the widget for whoever reads the style later.
      rec->style = wp ? rec->style | ES_READONLY : rec->style & ~ES_READONLY;
      return TRUE;
    case EM_GETMODIFY: return line ? line->isModified() : FALSE;
    case EM_SETMODIFY:
      if (line) line->setModified(wp);
      return 0;
    case EM_GETLINECOUNT: return multi ? multi->document()->blockCount() : 1;
    case EM_SETPASSWORDCHAR:
      if (line) line->setEchoMode(wp ? QLineEdit::Password : QLineEdit::Normal);
      return 0;
    case WM_GETDLGCODE: return DLGC_HASSETSEL | DLGC_WANTCHARS | DLGC_WANTARROWS;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// ---- static ----
// A static is a label until someone else paints it: an owner-drawn one, or
// one whose (subclassed) procedure handles WM_PAINT. Those are painted as
// the windows the layer draws itself. Whether a procedure paints shows when
// WM_PAINT reaches the static's own procedure; that answer is kept for the
// procedure and object seen, so a subclass that never paints costs one try.
struct StaticState {
  WNDPROC labelProc = nullptr;  // the procedure that left painting to the label
  // Kept beside the procedure because one procedure can serve many wrapper objects; another object
  // may paint where this one did not.
  CWnd* labelWnd = nullptr;
  // Set by StaticProc when WM_PAINT gets as far as it, and read by StaticPainter as soon as the
  // message returns.
  bool fellThrough = false;
};

// Makes the state on first use. Progress bars keep a ProgressState in the same field, so this may
// only be called for the record of a static.
StaticState* StaticStateOf(WindowRecord& rec) {
  if (!rec.controlState) rec.controlState = std::make_shared<StaticState>();
  return static_cast<StaticState*>(rec.controlState.get());
}

bool IsOwnerDrawStatic(const WindowRecord& rec) { return (rec.style & SS_TYPEMASK) == SS_OWNERDRAW; }

// One filter serves all labels, so it holds no state itself. Returning true means the paint event
// is dealt with and the label does not paint; returning false lets the label draw itself.
class StaticPainter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    HWND h = HandleOf(o);
    WindowRecord* rec = Lookup(h);
    if (!rec || rec->widget != o) return false;
    StaticState* st = StaticStateOf(*rec);
    bool owner = IsOwnerDrawStatic(*rec);
    // The label paints by itself when the procedure was never replaced, or when this same pair of
    // procedure and object has already left painting to it. A new procedure or object breaks the
    // match and is tried once.
    if (!owner && (rec->proc == rec->classProc || (st->labelProc == rec->proc && st->labelWnd == rec->wnd)))
      return false;
    auto* w = static_cast<QWidget*>(o);
    auto* pe = static_cast<QPaintEvent*>(e);
    // As the layer's own window widget paints: a persistent surface, WM_PAINT
    // for what was invalidated, and a plain copy for what GetDC drew.
    QSize want = w->size().expandedTo(QSize(1, 1));
    // The size is at least 1 by 1 because a QImage without area is null and could not be painted
    // on. After a resize the old picture is carried over, and the invalidation mark makes sure
    // WM_PAINT follows.
    if (rec->surface.size() != want) {
      QImage next(want, QImage::Format_RGB32);
      next.fill(ToQColor(GetSysColor(COLOR_BTNFACE)));
      // The painter is a temporary that ends with this statement. It must be gone before the image
      // is moved into the record.
      if (!rec->surface.isNull()) QPainter(&next).drawImage(0, 0, rec->surface);
      rec->surface = std::move(next);
      rec->pendingErase = rec->pendingInvalidate = true;
    }
    // When the surface was only drawn on, copying it is enough, and sending WM_PAINT would paint
    // over that drawing. A pending invalidation takes precedence. The mark is cleared at once, so
    // it counts for a single paint event.
    bool blitOnly = w->property("ovblit").toBool() && !rec->pendingInvalidate;
    w->setProperty("ovblit", QVariant());
    if (!blitOnly) {
      // A paint event with neither mark was not asked for through the record, so the background is
      // erased as well.
      if (!rec->pendingInvalidate) rec->pendingErase = true;
      // Cleared before the message is sent, so that a mark set while painting is kept for the next
      // event.
      rec->pendingInvalidate = false;
      rec->paintRegion = pe->region();
      rec->inPaint = true;
      // May still be true from an earlier try, so it is reset before the procedure is asked again.
      st->fellThrough = false;
      // Noted before the message, because a handler may change either one; the answer belongs to
      // the pair that was asked.
      WNDPROC proc = rec->proc;
      CWnd* wnd = rec->wnd;
      SendMessageW(h, WM_PAINT, 0, 0);
      // The handler may destroy the window, so the record is looked up again. If it is gone there
      // is nothing left to paint.
      if (!(rec = Lookup(h))) return true;
      rec->inPaint = false;
      // Nobody painted, so the pair is remembered, the surface is freed and the label draws itself
      // for this same event. Later events leave at the test near the top.
      if (st->fellThrough && !owner) {
        st->labelProc = proc, st->labelWnd = wnd;
        rec->surface = QImage();
        return false;
      }
    }
    QPainter p(w);
    for (const QRect& r : pe->region()) p.drawImage(r, rec->surface, r);
    return true;
  }
};

QWidget* MakeStatic(WindowRecord& rec, QWidget* parent) {
  // Made once and kept for the life of the program. It is installed before any of the early
  // returns below, so every kind of static has it.
  static auto* painter = new StaticPainter();
  DWORD type = rec.style & SS_TYPEMASK;
  auto* l = new QLabel(parent);
  l->installEventFilter(painter);
  if (type == SS_OWNERDRAW) {
    // Without SS_NOTIFY a static takes no clicks, so the mouse goes to whatever lies beneath.
    if (!(rec.style & SS_NOTIFY)) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
  }
  if (type == SS_ETCHEDHORZ || type == SS_ETCHEDVERT || type == SS_ETCHEDFRAME || type == SS_BLACKFRAME ||
      type == SS_GRAYFRAME) {
    l->setFrameStyle(type == SS_ETCHEDHORZ ? QFrame::HLine | QFrame::Sunken
                     : type == SS_ETCHEDVERT ? QFrame::VLine | QFrame::Sunken
                                             : QFrame::Box | QFrame::Sunken);
    return l;
  }
  // The text of these types is no caption to show. The picture arrives later through STM_SETIMAGE
  // or STM_SETICON.
  if (type == SS_ICON || type == SS_BITMAP) return l;
  l->setText(Mnemonic(rec.text, !(rec.style & SS_NOPREFIX)));
  Qt::Alignment a = type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
  l->setAlignment(a | ((rec.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
  // The remaining text types, such as SS_LEFTNOWORDWRAP, stay on one line.
  l->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
  if (rec.style & SS_SUNKEN) l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  if (!(rec.style & SS_NOTIFY)) l->setAttribute(Qt::WA_TransparentForMouseEvents);
  return l;
}

LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return 0;
  auto* l = qobject_cast<QLabel*>(rec->widget.data());
  switch (msg) {
    case WM_SETTEXT:
      if (l && (rec->style & SS_TYPEMASK) != SS_ICON && (rec->style & SS_TYPEMASK) != SS_BITMAP)
        l->setText(Mnemonic(TextOf(reinterpret_cast<LPCWSTR>(lp)), !(rec->style & SS_NOPREFIX)));
      return DefWindowProcW(h, msg, wp, lp);
    case STM_SETIMAGE:
    case STM_SETICON: {
      // The property remembers the handle so that it can be returned to the caller at the next
      // change. The handle is never deleted here; the label shows a pixmap made from it.
      HANDLE old = GetPropW(h, u"ovimage");
      // STM_SETICON carries the handle in wp, STM_SETIMAGE in lp.
      HANDLE image = msg == STM_SETICON ? reinterpret_cast<HANDLE>(wp) : reinterpret_cast<HANDLE>(lp);
      SetPropW(h, u"ovimage", image);
      if (l) {
        // The kind of picture is found by looking the handle up, not from wp. A handle that is
        // neither an icon nor a bitmap clears the label.
        if (IconObj* icon = IconLookup(static_cast<HICON>(image))) l->setPixmap(QPixmap::fromImage(icon->image));
        else if (GdiGet<BitmapObj>(image, OBJ_BITMAP)) l->setPixmap(QPixmap::fromImage(BitmapImage(static_cast<HBITMAP>(image))));
        else l->clear();
      }
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON: return reinterpret_cast<LRESULT>(GetPropW(h, u"ovimage"));
    case WM_GETDLGCODE: return DLGC_STATIC;
    // An owner-drawn static reports the background as erased, leaving the whole area to the
    // parent's drawing.
    case WM_ERASEBKGND: return IsOwnerDrawStatic(*rec) ? 1 : DefWindowProcW(h, msg, wp, lp);
    // Reached only when no subclass has handled WM_PAINT for itself. For a plain static nothing is
    // drawn; the flag tells StaticPainter to let the label paint.
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (IsOwnerDrawStatic(*rec)) {
        // The parent draws an owner-drawn static, as it would on Windows.
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_STATIC;
        dis.CtlID = static_cast<UINT>(rec->id);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.hwndItem = h;
        dis.hDC = dc;
        GetClientRect(h, &dis.rcItem);
        // SendMessageW returns only after the parent has drawn, so `dis` can live on the stack and
        // `dc` is valid until EndPaint.
        if (HWND parent = GetParent(h)) SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      } else {
        StaticStateOf(*rec)->fellThrough = true;
      }
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// ---- list box ----
QWidget* MakeListBox(WindowRecord& rec, QWidget* parent) {
  auto* l = new QListWidget(parent);
  l->setSelectionMode((rec.style & LBS_MULTIPLESEL)   ? QAbstractItemView::MultiSelection
                      : (rec.style & LBS_EXTENDEDSEL) ? QAbstractItemView::ExtendedSelection
                                                      : QAbstractItemView::SingleSelection);
  QObject::connect(l, &QListWidget::itemSelectionChanged, [l] {
    HWND h = HandleOf(l);
    // ListBoxProc holds a Quiet while it handles a message, so selections made by the program stay
    // silent and a person's are reported, if LBS_NOTIFY asks for it.
    if (h && !IsQuiet(l) && (Lookup(h)->style & LBS_NOTIFY)) CommandParent(h, LBN_SELCHANGE);
  });
  // A person turning a check box of a check-list box over.
  QObject::connect(l, &QListWidget::itemChanged, [l](QListWidgetItem*) {
    HWND h = HandleOf(l);
    // itemChanged fires for any change to an item, its text, flags and data included, so only
    // lists with check boxes pass, and only outside a message from the program.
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
  // Held for the whole message, because inserting, selecting and setting item data all emit
  // signals that the handlers in MakeListBox would otherwise report.
  Quiet quiet(l);
  // The count before the message acts. A case that changes the number of items and returns it has
  // to ask the widget again, as LB_DELETESTRING does.
  int count = l->count();
  // The cast to int turns an index of -1, which arrives as a huge WPARAM, back into a negative
  // number that is refused.
  auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
  auto find = [&](int start, LPCWSTR s, bool exact) -> LRESULT {
    QString t = ToQ(TextOf(s));
    // Starts after `start`, wraps round and ends with `start` itself: with 4 items and start 1 it
    // tries 2, 3, 0, 1. A start of -1 begins at item 0.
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
      // An index of -1 appends, and one past the end is brought back to the end: with 3 items, -1
      // and 7 both insert at 3.
      if (msg == LB_INSERTSTRING && static_cast<int>(wp) >= 0) at = std::min(static_cast<int>(wp), count);
      if (msg == LB_ADDSTRING && (rec->style & LBS_SORT)) {
        // Goes past equal texts, so duplicates keep the order they were added in. Adding "b" to
        // "A", "b", "C" gives index 2.
        at = 0;
        while (at < count && l->item(at)->text().compare(t, Qt::CaseInsensitive) <= 0) ++at;
      }
      l->insertItem(at, t);
      if (l->property("ovchecks").toBool()) {
        l->item(at)->setFlags(l->item(at)->flags() | Qt::ItemIsUserCheckable);
        // Qt draws a check box only when the item has a check state, so the flag alone would not
        // show one.
        l->item(at)->setCheckState(Qt::Unchecked);
      }
      return at;
    }
    case LB_DELETESTRING:
      if (!valid(wp)) return LB_ERR;
      // takeItem hands the item over to the caller, who has to delete it.
      delete l->takeItem(static_cast<int>(wp));
      return l->count();
    case LB_RESETCONTENT: l->clear(); return 0;
    case LB_GETCOUNT: return count;
    // Qt keeps a current row even after the selection is cleared, so the selection is looked at
    // first.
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
      // An index of -1 means all items at once.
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
      // wp is the number of ints the caller's array can hold; the loop stops when it is full.
      for (int i = 0; i < count && n < static_cast<int>(wp); ++i)
        if (l->item(i)->isSelected()) reinterpret_cast<int*>(lp)[n++] = i;
      return n;
    }
    case LB_GETTEXT:
      if (!valid(wp)) return LB_ERR;
      // The message gives no buffer size, so the limit is merely a very large number. The caller
      // must make room for LB_GETTEXTLEN characters and the terminator, as CListBox::GetText does.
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
        // The message can come more than once, since CCheckListBox sends it both from
        // PreSubclassWindow and from Create. Items that already have a check state keep it.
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
    case LB_GETTOPINDEX: {
      // The item at the top left corner of the visible area is the top one; an empty list has none
      // and answers 0.
      QListWidgetItem* it = l->itemAt(0, 0);
      return it ? l->row(it) : 0;
    }
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// ---- combo box ----
QWidget* MakeComboBox(WindowRecord& rec, QWidget* parent) {
  auto* c = new QComboBox(parent);
  DWORD kind = rec.style & 3;
  c->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
  // Otherwise pressing Enter in the edit field would add its text to the list.
  c->setInsertPolicy(QComboBox::NoInsert);
  // A template gives the height of the opened list; the field keeps its own.
  if (kind != CBS_SIMPLE) c->setMaximumHeight(c->sizeHint().height());
  // activated fires only when a person chooses an item, not for setCurrentIndex, so no IsQuiet
  // test is needed. The edit text signal below does fire for the program's changes and needs one.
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
    for (int k = 1; k <= count; ++k) {
      // The same round search as in the list box: with 3 items and start 2 it tries 0, 1, 2.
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
      // A drop-down list holds no free text, so the text has to name an item. The match ignores
      // case, and without one the selection stays as it was.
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
        at = 0;
        while (at < count && c->itemText(at).compare(t, Qt::CaseInsensitive) <= 0) ++at;
      }
      // Qt selects the first item put into an empty combo box and changes the edit text with it,
      // so both are noted before the insertion.
      QString edit = c->currentText();
      int cur = c->currentIndex();
      c->insertItem(at, t);
      // A new item is not selected by being added.
      if (cur < 0) c->setCurrentIndex(-1);
      // Must come after the index is reset, because setting the index to -1 also clears the edit
      // text.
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
      // An index out of range, -1 included, clears the choice and answers CB_ERR.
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
    case CB_LIMITTEXT:
      // A drop-down list has no line edit, so there is nothing to limit.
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

// ---- progress bar (drawn by the layer) ----
struct ProgressState {
  // `pos` is written only by `set` in ProgressProc, which keeps it between the two ends. `lo` may
  // be larger than `hi`.
  int lo = 0, hi = 100, pos = 0, step = 10;
};

LRESULT CALLBACK ProgressProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return 0;
  if (!rec->controlState) rec->controlState = std::make_shared<ProgressState>();
  auto* s = static_cast<ProgressState*>(rec->controlState.get());
  auto set = [&](int pos) {
    int old = s->pos;
    // The ends are put in order first, because std::clamp is undefined when the lower bound
    // exceeds the upper. The old position is returned, as the position messages need it for their
    // answer.
    s->pos = std::clamp(pos, std::min(s->lo, s->hi), std::max(s->lo, s->hi));
    if (old != s->pos) InvalidateRect(h, nullptr, FALSE);
    return old;
  };
  switch (msg) {
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
      LRESULT old = MAKELONG(s->lo, s->hi);
      // The casts to short keep the sign of 16-bit ends: a word of 0xFFF6 is -10. PBM_SETRANGE32
      // carries whole ints in wp and lp.
      if (msg == PBM_SETRANGE) s->lo = static_cast<short>(LOWORD(lp)), s->hi = static_cast<short>(HIWORD(lp));
      else s->lo = static_cast<int>(wp), s->hi = static_cast<int>(lp);
      set(s->pos);
      // `set` repaints only if the position moved, but the bar also depends on the range: at 50,
      // going from 0..100 to 0..200 shrinks it from a half to a quarter.
      InvalidateRect(h, nullptr, FALSE);
      return old;
    }
    case PBM_GETRANGE:
      if (lp) *reinterpret_cast<PBRANGE*>(lp) = PBRANGE{s->lo, s->hi};
      return wp ? s->lo : s->hi;
    case PBM_SETPOS: return set(static_cast<int>(wp));
    case PBM_GETPOS: return s->pos;
    // The change may be negative; the cast to int brings back the sign that WPARAM drops.
    case PBM_DELTAPOS: return set(s->pos + static_cast<int>(wp));
    case PBM_SETSTEP: {
      int old = s->step;
      s->step = static_cast<int>(wp);
      return old;
    }
    case PBM_STEPIT: {
      // In the range 0 to 100, stepping by 10 from 95 gives 105, which becomes 5. If a very large
      // step still lands outside the range, `set` clamps it.
      int next = s->pos + s->step;
      // Stepping past the end starts again at the beginning.
      if (next > s->hi) next = s->lo + (next - s->hi);
      return set(next);
    }
    // WM_PAINT fills the whole client area, so erasing first would only cause flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
      int range = s->hi - s->lo;
      // An empty range would divide by zero, and a reversed one has no length to show, so only the
      // background is drawn.
      if (range > 0) {
        RECT bar = r;
        InflateRect(&bar, -1, -1);
        // Multiplies before dividing to keep precision, in 64 bits so that the product does not
        // overflow. A bar 200 wide at 30 in 0..100 becomes 60 wide.
        bar.right = bar.left + static_cast<LONG>((static_cast<long long>(bar.right - bar.left) * (s->pos - s->lo)) / range);
        FillRect(dc, &bar, GetSysColorBrush(COLOR_HIGHLIGHT));
      }
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

// ---- slider ----
QWidget* MakeSlider(WindowRecord& rec, QWidget* parent) {
  auto* s = new QSlider((rec.style & TBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
  s->setRange(0, 100);
  s->setTickPosition((rec.style & TBS_NOTICKS) ? QSlider::NoTicks : QSlider::TicksBelow);
  // actionTriggered fires for a person's actions, not for setValue, so TBM_SETPOS sends the parent
  // nothing. At that moment Qt has moved sliderPosition but not yet value, which is why the
  // position is taken from there.
  QObject::connect(s, &QSlider::actionTriggered, [s](int action) {
    HWND h = HandleOf(s);
    if (!h) return;
    UINT code = action == QAbstractSlider::SliderMove ? TB_THUMBTRACK
                : action == QAbstractSlider::SliderPageStepAdd ? TB_PAGEDOWN
                : action == QAbstractSlider::SliderPageStepSub ? TB_PAGEUP
                : action == QAbstractSlider::SliderSingleStepAdd ? TB_LINEDOWN
                : action == QAbstractSlider::SliderSingleStepSub ? TB_LINEUP
                                                                 : TB_ENDTRACK;
    UINT msg = s->orientation() == Qt::Vertical ? WM_VSCROLL : WM_HSCROLL;
    if (HWND p = GetParent(h))
      SendMessageW(p, msg, MAKEWPARAM(code, s->sliderPosition()), reinterpret_cast<LPARAM>(h));
  });
  return s;
}

LRESULT CALLBACK SliderProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  WindowRecord* rec = Lookup(h);
  if (!rec) return 0;
  auto* s = qobject_cast<QSlider*>(rec->widget.data());
  if (!s) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case TBM_GETPOS: return s->value();
    case TBM_SETPOS: s->setValue(static_cast<int>(lp)); return 0;
    // The low word is the minimum and the high word the maximum, both signed, hence the casts to
    // short.
    case TBM_SETRANGE: s->setRange(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))); return 0;
    case TBM_SETRANGEMIN: s->setMinimum(static_cast<int>(lp)); return 0;
    case TBM_SETRANGEMAX: s->setMaximum(static_cast<int>(lp)); return 0;
    case TBM_GETRANGEMIN: return s->minimum();
    case TBM_GETRANGEMAX: return s->maximum();
    case TBM_SETTICFREQ: s->setTickInterval(static_cast<int>(wp)); return 0;
    case TBM_SETPAGESIZE: {
      int old = s->pageStep();
      s->setPageStep(static_cast<int>(lp));
      return old;
    }
    case TBM_GETPAGESIZE: return s->pageStep();
    case TBM_SETLINESIZE: {
      int old = s->singleStep();
      s->setSingleStep(static_cast<int>(lp));
      return old;
    }
    case TBM_GETLINESIZE: return s->singleStep();
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

template <class T>
CWnd* Make() {
  return new T();
}

}  // namespace

namespace ui::detail {
// Each class is entered twice: once with the procedure and maker for its windows, and once with
// the function that makes a wrapper object for such a window.
void RegisterStandardControls() {
  RegisterBuiltin(u"Button", ButtonProc, MakeButton);
  RegisterBuiltin(u"Edit", EditProc, MakeEdit);
  RegisterBuiltin(u"Static", StaticProc, MakeStatic);
  RegisterBuiltin(u"ListBox", ListBoxProc, MakeListBox);
  RegisterBuiltin(u"ComboBox", ComboBoxProc, MakeComboBox);
  // No maker is given, because ProgressProc draws the bar itself.
  RegisterBuiltin(PROGRESS_CLASSW, ProgressProc, nullptr);
  RegisterBuiltin(TRACKBAR_CLASSW, SliderProc, MakeSlider);
  RegisterWrapper(u"Button", Make<CButton>);
  RegisterWrapper(u"Edit", Make<CEdit>);
  RegisterWrapper(u"Static", Make<CStatic>);
  RegisterWrapper(u"ListBox", Make<CListBox>);
  RegisterWrapper(u"ComboBox", Make<CComboBox>);
  RegisterWrapper(PROGRESS_CLASSW, Make<CProgressCtrl>);
  RegisterWrapper(TRACKBAR_CLASSW, Make<CSliderCtrl>);
}
}  // namespace ui::detail

// ---- wrappers ----
BOOL CButton::OnChildNotify(UINT msg, WPARAM w, LPARAM l, LRESULT* r) {
  if (msg == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(l));
    return TRUE;
  }
  return CWnd::OnChildNotify(msg, w, l, r);
}
// The WM_DRAWITEM that StaticProc sends to the parent ends here once it is passed back to the
// control. The structure is on the sender's stack, so DrawItem must not keep the pointer.
BOOL CStatic::OnChildNotify(UINT msg, WPARAM w, LPARAM l, LRESULT* r) {
  if (msg == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(l));
    return TRUE;
  }
  return CWnd::OnChildNotify(msg, w, l, r);
}
// Reads the positions through the pointers, not from the packed return value, which would cut them
// to 16 bits.
void CEdit::GetSel(int& start, int& end) const {
  DWORD s = 0, e = 0;
  SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
  start = static_cast<int>(s), end = static_cast<int>(e);
}
// A bad index gives a negative length and empties `text`. The buffer has one extra place for the
// terminator that LB_GETTEXT writes, and the resize takes it off again.
void CListBox::GetText(int i, CString& text) const {
  int n = GetTextLen(i);
  if (n < 0) return text.Empty();
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  SendMessage(LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<size_t>(n));
  text = CString(buf);
}
// Works as CListBox::GetText does, with the combo box messages.
void CComboBox::GetLBText(int i, CString& text) const {
  int n = GetLBTextLen(i);
  if (n < 0) return text.Empty();
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf.data()));
  buf.resize(static_cast<size_t>(n));
  text = CString(buf);
}
void CProgressCtrl::GetRange(int& lower, int& upper) const {
  PBRANGE r{};
  SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&r));
  lower = r.iLow, upper = r.iHigh;
}

// ---- CCheckListBox ----
BOOL CCheckListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CWnd::Create(u"ListBox", nullptr, style | WS_CHILD | LBS_HASSTRINGS, rect, parent, id)) return FALSE;
  SetCheckStyle(BS_AUTOCHECKBOX);
  return TRUE;
}
// A list box that already exists, such as one from a dialog template, does not go through Create,
// so its check boxes are turned on here.
void CCheckListBox::PreSubclassWindow() {
  CListBox::PreSubclassWindow();
  SetCheckStyle(BS_AUTOCHECKBOX);
}
void CCheckListBox::SetCheckStyle(UINT style) { SendMessage(ui::detail::LB_OV_SETCHECKSTYLE, style); }
void CCheckListBox::SetCheck(int index, int check) {
  SendMessage(ui::detail::LB_OV_SETCHECK, static_cast<WPARAM>(index), check);
}
// An index out of range gives LB_ERR, which is none of the three check states.
int CCheckListBox::GetCheck(int index) const {
  return static_cast<int>(SendMessage(ui::detail::LB_OV_GETCHECK, static_cast<WPARAM>(index)));
}
void CCheckListBox::Enable(int index, BOOL enabled) {
  SendMessage(ui::detail::LB_OV_ENABLE, static_cast<WPARAM>(index), enabled);
}
// An index out of range answers FALSE, the same as a disabled item.
BOOL CCheckListBox::IsEnabled(int index) const {
  return static_cast<BOOL>(SendMessage(ui::detail::LB_OV_ISENABLED, static_cast<WPARAM>(index)));
}
