// The "Static" class over a Qt label, painted as the layer's own windows
// are when someone else draws it.

#include "platform/ui/Static.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include "platform/ui/ControlSupport.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/GdiCore.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

// A static is a label until someone else paints it: an owner-drawn one, or
// one whose (subclassed) procedure handles WM_PAINT. Those are painted as
// the windows the layer draws itself. Whether a procedure paints shows when
// WM_PAINT reaches the static's own procedure; that answer is kept for the
// procedure and object seen, so a subclass that never paints costs one try.
struct StaticState {
  WNDPROC labelProc = nullptr;  // the procedure that left painting to the label
  CWnd* labelWnd = nullptr;
  bool fellThrough = false;
};

StaticState* StaticStateOf(WindowRecord& rec) {
  if (!rec.controlState) rec.controlState = std::make_shared<StaticState>();
  return static_cast<StaticState*>(rec.controlState.get());
}

bool IsOwnerDrawStatic(const WindowRecord& rec) { return (rec.style & SS_TYPEMASK) == SS_OWNERDRAW; }

class StaticPainter : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    HWND h = HandleOf(o);
    WindowRecord* rec = Lookup(h);
    if (!rec || rec->widget != o) return false;
    StaticState* st = StaticStateOf(*rec);
    bool owner = IsOwnerDrawStatic(*rec);
    if (!owner && (rec->proc == rec->classProc || (st->labelProc == rec->proc && st->labelWnd == rec->wnd)))
      return false;
    auto* w = static_cast<QWidget*>(o);
    auto* pe = static_cast<QPaintEvent*>(e);
    // As the layer's own window widget paints: a persistent surface, WM_PAINT
    // for what was invalidated, and a plain copy for what GetDC drew.
    QSize want = w->size().expandedTo(QSize(1, 1));
    if (rec->surface.size() != want) {
      QImage next(want, QImage::Format_RGB32);
      next.fill(ToQColor(GetSysColor(COLOR_BTNFACE)));
      if (!rec->surface.isNull()) QPainter(&next).drawImage(0, 0, rec->surface);
      rec->surface = std::move(next);
      rec->pendingErase = rec->pendingInvalidate = true;
    }
    bool blitOnly = w->property("ovblit").toBool() && !rec->pendingInvalidate;
    w->setProperty("ovblit", QVariant());
    if (!blitOnly) {
      if (!rec->pendingInvalidate) rec->pendingErase = true;
      rec->pendingInvalidate = false;
      rec->paintRegion = pe->region();
      rec->inPaint = true;
      st->fellThrough = false;
      WNDPROC proc = rec->proc;
      CWnd* wnd = rec->wnd;
      SendMessageW(h, WM_PAINT, 0, 0);
      if (!(rec = Lookup(h))) return true;
      rec->inPaint = false;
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

// What a static with an ellipsis style shows of a text too wide for it: the
// text cut at its end with "…", or, for a path, cut in the middle so that
// the file's name after the last "/" stays whole.
QString Elided(const QString& text, const QFontMetrics& metrics, int width, DWORD style) {
  if (metrics.horizontalAdvance(text) <= width) return text;
  if ((style & SS_ELLIPSISMASK) == SS_PATHELLIPSIS) {
    const qsizetype slash = text.lastIndexOf(u'/');
    if (slash > 0) {
      const QString name = text.mid(slash);
      const int room = width - metrics.horizontalAdvance(name);
      if (room > metrics.horizontalAdvance(QStringLiteral("\u2026")) * 2)
        return metrics.elidedText(text.left(slash), Qt::ElideRight, room) + name;
    }
    return metrics.elidedText(text, Qt::ElideMiddle, width);
  }
  return metrics.elidedText(text, Qt::ElideRight, width);
}

// A text static with an ellipsis style: one line, cut to its width as the
// style says instead of wrapping out of sight or running off its edge.
class EllipsisLabel : public QLabel {
 public:
  EllipsisLabel(QWidget* parent, DWORD style) : QLabel(parent), m_style(style) {}
  QString Shown() const { return Elided(text(), fontMetrics(), contentsRect().width(), m_style); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QString shown = Shown();
    if (shown == text()) return QLabel::paintEvent(event);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(), isEnabled(), shown,
                          foregroundRole());
  }

 private:
  DWORD m_style;
};

QWidget* MakeStatic(WindowRecord& rec, QWidget* parent) {
  static auto* painter = new StaticPainter();
  DWORD type = rec.style & SS_TYPEMASK;
  const bool isText = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP ||
                      type == SS_SIMPLE;
  const bool ellipsis = isText && (rec.style & SS_ELLIPSISMASK);
  QLabel* l = ellipsis ? new EllipsisLabel(parent, rec.style) : new QLabel(parent);
  l->installEventFilter(painter);
  if (type == SS_OWNERDRAW) {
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
  if (type == SS_ICON || type == SS_BITMAP) return l;
  l->setText(Mnemonic(rec.text, !(rec.style & SS_NOPREFIX)));
  Qt::Alignment a = type == SS_CENTER ? Qt::AlignHCenter : type == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
  l->setAlignment(a | ((rec.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop));
  l->setWordWrap(!ellipsis && (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT));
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
      HANDLE old = GetPropW(h, u"ovimage");
      HANDLE image = msg == STM_SETICON ? reinterpret_cast<HANDLE>(wp) : reinterpret_cast<HANDLE>(lp);
      SetPropW(h, u"ovimage", image);
      if (l) {
        if (IconObj* icon = IconLookup(static_cast<HICON>(image))) l->setPixmap(QPixmap::fromImage(icon->image));
        else if (GdiGet<BitmapObj>(image, OBJ_BITMAP)) l->setPixmap(QPixmap::fromImage(BitmapImage(static_cast<HBITMAP>(image))));
        else l->clear();
      }
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON: return reinterpret_cast<LRESULT>(GetPropW(h, u"ovimage"));
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_ERASEBKGND: return IsOwnerDrawStatic(*rec) ? 1 : DefWindowProcW(h, msg, wp, lp);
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

}  // namespace

namespace ui::detail {
QString ShownStaticText(HWND static_) {
  WindowRecord* rec = Lookup(static_);
  if (!rec) return QString();
  if (auto* label = dynamic_cast<EllipsisLabel*>(rec->widget.data())) return label->Shown();
  auto* label = qobject_cast<QLabel*>(rec->widget.data());
  return label ? label->text() : QString();
}

void RegisterStatic() {
  RegisterBuiltin(u"Static", StaticProc, MakeStatic);
  RegisterWrapper(u"Static", MakeWrapperOf<CStatic>);
}
}  // namespace ui::detail

BOOL CStatic::OnChildNotify(UINT msg, WPARAM w, LPARAM l, LRESULT* r) {
  if (msg == WM_DRAWITEM) {
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(l));
    return TRUE;
  }
  return CWnd::OnChildNotify(msg, w, l, r);
}
