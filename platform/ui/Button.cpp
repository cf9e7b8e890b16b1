// The "Button" class over Qt's buttons and group box.

#include "platform/ui/Button.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

#include "platform/ui/ControlSupport.h"
#include "platform/ui/GroupFrameStyle.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// Maps the "Button" window class onto Qt widgets: MakeButton picks the widget from the style's
// type bits, and ButtonProc turns window messages into calls on it. Clicks travel the other way,
// from Qt's clicked signal through the handler set in MakeButton to the parent as BN_CLICKED.
// Group boxes are no QAbstractButton, so ButtonOf gives null for them and the button messages must
// allow for that.
QAbstractButton* ButtonOf(HWND h) {
  WindowRecord* r = Lookup(h);
  return r ? qobject_cast<QAbstractButton*>(r->widget.data()) : nullptr;
}

void UncheckGroup(HWND h) {
  // The radio buttons of one group: from the previous WS_GROUP window up to
  // the next one.
  HWND parent = GetParent(h);
  auto sibs = ChildrenOf(parent);
  auto it = std::find(sibs.begin(), sibs.end(), h);
  if (it == sibs.end()) return;
  auto first = it;
  while (first != sibs.begin() && !(Lookup(*first)->style & WS_GROUP)) --first;
  for (auto i = first; i != sibs.end(); ++i) {
    // The first window may carry WS_GROUP itself and must not end the walk. With A (group), B, C,
    // D (group) and h = C, the walk clears A and B and stops at D.
    if (i != first && (Lookup(*i)->style & WS_GROUP)) break;
    WindowRecord* r = Lookup(*i);
    DWORD type = r->style & BS_TYPEMASK;
    if (*i != h && EqualsNoCase(r->className, u"Button") && (type == BS_AUTORADIOBUTTON || type == BS_RADIOBUTTON))
      if (auto* b = qobject_cast<QAbstractButton*>(r->widget.data())) b->setChecked(false);
  }
}

QWidget* MakeButton(WindowRecord& rec, QWidget* parent) {
  DWORD type = rec.style & BS_TYPEMASK;
  QString text = ToQ(rec.text);
  QWidget* w = nullptr;
  if (type == BS_GROUPBOX) {
    auto* g = new QGroupBox(Mnemonic(rec.text, true), parent);
    g->setStyle(GroupFrameStyle::Get());
    // Mouse events pass through the frame to the sibling controls it surrounds.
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
    // Qt would otherwise clear every other radio button of the same parent, across WS_GROUP
    // borders. UncheckGroup does this within one group instead.
    r->setAutoExclusive(false);
    b = r;
  } else {
    auto* p = new QPushButton(text, parent);
    p->setAutoDefault(false);
    p->setDefault(type == BS_DEFPUSHBUTTON);
    b = p;
  }
  // Qt has already changed the check state when clicked arrives. The state is settled before
  // CommandParent, so a parent that asks for it in its BN_CLICKED handler gets the final one.
  QObject::connect(b, &QAbstractButton::clicked, [b, type] {
    HWND h = HandleOf(b);
    if (!h) return;
    // Buttons that are not automatic keep their state; the owner sets it.
    if (type == BS_CHECKBOX || type == BS_RADIOBUTTON || type == BS_3STATE) {
      Quiet q(b);
      b->setChecked(!b->isChecked());
    }
    if (type == BS_AUTORADIOBUTTON) {
      UncheckGroup(h);
      // Without auto-exclusion, a click on a checked radio button unchecks it, and this sets it
      // again.
      b->setChecked(true);
    }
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
      // Asked first, because isChecked is also true for a partially checked box.
      if (cb && cb->checkState() == Qt::PartiallyChecked) return BST_INDETERMINATE;
      return b && b->isCheckable() && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
      if (!b || !b->isCheckable()) return 0;
      // BST_INDETERMINATE on a button without a third state falls to the else branch and unchecks
      // it.
      if (cb && wp == BST_INDETERMINATE && cb->isTristate()) cb->setCheckState(Qt::PartiallyChecked);
      else b->setChecked(wp == BST_CHECKED);
      return 0;
    // The pushed flag and the check state use separate bits, so a checked button held down gives
    // BST_PUSHED | BST_CHECKED.
    case BM_GETSTATE: return (b && b->isDown() ? BST_PUSHED : 0) | ButtonProc(h, BM_GETCHECK, 0, 0);
    case BM_SETSTATE:
      if (b) b->setDown(wp != 0);
      return 0;
    case BM_CLICK:
      // click() emits clicked, so the parent is notified just as for a click by mouse, before this
      // message returns.
      if (b && b->isEnabled()) b->click();
      return 0;
    case BM_SETSTYLE:
      // Only the low word, which holds the button's own styles, is replaced. The WS_ bits above it
      // stay, among them the WS_GROUP that UncheckGroup reads.
      rec->style = (rec->style & ~0xFFFFu) | LOWORD(wp);
      if (auto* p = qobject_cast<QPushButton*>(b)) p->setDefault((wp & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      return 0;
    case WM_GETDLGCODE: return DLGC_BUTTON;
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

namespace ui {
BOOL GetGroupBoxInside(HWND h, RECT* rect) {
  WindowRecord* rec = Lookup(h);
  auto* g = rec ? qobject_cast<QGroupBox*>(rec->widget.data()) : nullptr;
  if (!g || !rect) return FALSE;
  // The group box keeps its contents margins at the style's inside of the
  // frame, title included, whenever its title or size changes.
  RECT outer;
  if (!GetWindowRect(h, &outer)) return FALSE;
  const QRect inside = g->contentsRect();
  rect->left = outer.left + inside.left();
  rect->top = outer.top + inside.top();
  // Left plus width, since QRect::right() is one less than the exclusive edge a RECT holds: outer
  // left 100, inside left 3 and width 94 give 103 to 197.
  rect->right = outer.left + inside.left() + inside.width();
  rect->bottom = outer.top + inside.top() + inside.height();
  return TRUE;
}
}  // namespace ui

namespace ui::detail {
void RegisterButton() {
  RegisterBuiltin(u"Button", ButtonProc, MakeButton);
  RegisterWrapper(u"Button", MakeWrapperOf<CButton>);
}
}  // namespace ui::detail

BOOL CButton::OnChildNotify(UINT msg, WPARAM w, LPARAM l, LRESULT* r) {
  // Only WM_DRAWITEM is taken here, and TRUE reports it as handled.
  if (msg == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(l));
    return TRUE;
  }
  return CWnd::OnChildNotify(msg, w, l, r);
}
