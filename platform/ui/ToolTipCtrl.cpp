// The tooltip control: its tools, its delays and the tip window it shows.

#include "platform/ui/ToolTipCtrl.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QToolTip>

#include "platform/ui/Core.h"
#include "platform/ui/WinApi.h"

using namespace ui::detail;

namespace {

constexpr UINT_PTR kShowTimer = CToolTipCtrl::kShowTimerId;
constexpr UINT_PTR kPopTimer = CToolTipCtrl::kPopTimerId;
// The tip stands this far below the mouse, clear of the pointer.
constexpr int kPointerHeight = 20;
// Tool texts are copied out into buffers of this many characters, the
// size callers of the system's control provide.
constexpr int kTextBufferSize = 80;

struct Tool {
  UINT flags = 0;
  HWND hwnd{};
  UINT_PTR id = 0;
  RECT rect{};
  std::u16string text;
  LPARAM lParam = 0;
  // The window whose mouse input shows this tool's tip.
  HWND Watched() const { return (flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(id) : hwnd; }
};

struct ToolTipState {
  std::vector<Tool> tools;
  bool active = true;
  int maxWidth = -1;
  // -1: derived from the double-click time, as the system does.
  int initial = -1, autopop = -1, reshow = -1;
  int pending = -1;  // the tool waiting for its initial delay
  int shown = -1;    // the tool whose tip shows
  QPoint at;         // where the mouse rests, screen coordinates
  QLabel* label = nullptr;

  int Delay(DWORD which) const {
    int base = initial >= 0 ? initial : static_cast<int>(GetDoubleClickTime());
    switch (which) {
      case TTDT_AUTOPOP: return autopop >= 0 ? autopop : base * 10;
      case TTDT_RESHOW: return reshow >= 0 ? reshow : base / 5;
      default: return base;
    }
  }
  int Find(HWND hwnd, UINT_PTR id) const {
    for (size_t i = 0; i < tools.size(); ++i)
      if (tools[i].hwnd == hwnd && tools[i].id == id) return static_cast<int>(i);
    return -1;
  }
  bool Showing() const { return shown >= 0 && label && label->isVisible(); }
};

ToolTipState* TipStateOf(HWND h) {
  WindowRecord* rec = Lookup(h);
  return rec ? static_cast<ToolTipState*>(rec->controlState.get()) : nullptr;
}

QWidget* TipWidgetOf(HWND h) {
  WindowRecord* rec = Lookup(h);
  return rec ? rec->widget.data() : nullptr;
}

std::u16string ToolText(const TOOLINFOW& info) {
  if (!info.lpszText || info.lpszText == LPSTR_TEXTCALLBACKW) return {};
  if (IS_INTRESOURCE(info.lpszText)) return CString(info.lpszText).str();
  return info.lpszText;
}

// The text as the tip shows it: prefix characters taken out unless the
// style keeps them, and lines broken at words to fit the maximum width.
QString TipText(const std::u16string& raw, DWORD style, int maxWidth, const QFont& font) {
  QString text = ToQ(raw);
  text.replace("\r\n", "\n");
  if (!(style & TTS_NOPREFIX)) {
    QString out;
    for (int i = 0; i < text.size(); ++i) {
      if (text[i] == '&') {
        if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
        continue;
      }
      out += text[i];
    }
    text = out;
  }
  if (maxWidth <= 0) return text;
  QFontMetrics metrics(font);
  QStringList lines;
  for (const QString& paragraph : text.split('\n')) {
    QString line;
    for (const QString& word : paragraph.split(' ')) {
      QString candidate = line.isEmpty() ? word : line + ' ' + word;
      // A word wider than the limit stands alone on its line, unbroken.
      if (!line.isEmpty() && metrics.horizontalAdvance(candidate) > maxWidth) {
        lines << line;
        line = word;
      } else {
        line = candidate;
      }
    }
    lines << line;
  }
  return lines.join('\n');
}

// The tip itself. A balloon tip (TTS_BALLOON) is a rounded box with a stem
// at its top left whose point is the place the tip belongs to; its window
// takes that shape (the region), and the box is painted inside it.
class TipLabel : public QLabel {
 public:
  static constexpr int kStem = 10;        // the stem's height
  static constexpr int kStemPoint = 16;   // its point, from the left edge
  static constexpr int kRadius = 6;

  TipLabel(QWidget* parent, bool balloon) : QLabel(parent, Qt::ToolTip | Qt::BypassGraphicsProxyWidget), m_balloon(balloon) {
    if (!balloon) return;
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setContentsMargins(6, kStem + 4, 6, 4);
  }
  bool IsBalloon() const { return m_balloon; }
  // The balloon's outline in the label's coordinates.
  QPainterPath Outline() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(0.5, kStem + 0.5, width() - 1.0, height() - kStem - 1.0), kRadius, kRadius);
    QPainterPath stem;
    stem.moveTo(kStemPoint - 6, kStem + 1);
    stem.lineTo(kStemPoint, 0.5);
    stem.lineTo(kStemPoint + 8, kStem + 1);
    stem.closeSubpath();
    return path.united(stem);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    if (m_balloon) setMask(QRegion(Outline().toFillPolygon().toPolygon()));
  }
  void paintEvent(QPaintEvent* event) override {
    if (m_balloon) {
      QPainter p(this);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(palette().color(QPalette::ToolTipText), 1));
      p.setBrush(palette().color(QPalette::ToolTipBase));
      p.drawPath(Outline());
    }
    QLabel::paintEvent(event);
  }

 private:
  bool m_balloon;
};

void Pop(HWND h, ToolTipState* s) {
  KillTimer(h, kShowTimer);
  KillTimer(h, kPopTimer);
  s->pending = -1;
  s->shown = -1;
  if (s->label) s->label->hide();
}

// Whether the window of a tool waits behind another window: a modal window
// over it or an open menu. A tip is shown only for the window the user can
// work in; a tip that came up over a dialog opened from a menu covered it.
bool IsBehindAnotherWindow(HWND watched) {
  WindowRecord* rec = Lookup(watched);
  if (!rec || !rec->widget) return true;
  if (QApplication::activePopupWidget()) return true;
  QWidget* modal = QApplication::activeModalWidget();
  return modal && modal != rec->widget->window();
}

void Show(HWND h, ToolTipState* s, int index) {
  KillTimer(h, kShowTimer);
  s->pending = -1;
  if (!s->active || index < 0 || index >= static_cast<int>(s->tools.size())) return;
  const Tool& tool = s->tools[static_cast<size_t>(index)];
  if (tool.text.empty() || !IsWindow(tool.Watched())) return;
  if (IsBehindAnotherWindow(tool.Watched())) return;
  WindowRecord* rec = Lookup(h);
  if (!rec || !s->label) return;
  s->label->setText(TipText(tool.text, rec->style, s->maxWidth, s->label->font()));
  s->label->adjustSize();
  // A balloon's stem points just below the mouse pointer's tip.
  const auto* tip = dynamic_cast<const TipLabel*>(s->label);
  QPoint pos = tip && tip->IsBalloon() ? s->at + QPoint(-TipLabel::kStemPoint, kPointerHeight / 2)
                                       : s->at + QPoint(0, kPointerHeight);
  if (QScreen* screen = QGuiApplication::screenAt(s->at)) {
    QRect area = screen->availableGeometry();
    pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() - s->label->width())));
    if (pos.y() + s->label->height() > area.bottom()) pos.setY(s->at.y() - s->label->height() - 2);
  }
  s->label->move(pos);
  s->label->show();
  s->shown = index;
  SetTimer(h, kPopTimer, static_cast<UINT>(s->Delay(TTDT_AUTOPOP)), nullptr);
}

// The mouse rests at `global` over tool `index` (-1: over no tool).
void Hover(HWND h, ToolTipState* s, int index, QPoint global) {
  s->at = global;
  if (index < 0 || !s->active || s->tools[static_cast<size_t>(index)].text.empty()) {
    Pop(h, s);
    return;
  }
  if (s->Showing() && s->shown == index) return;
  if (s->pending == index) return;
  // Moving from one tip to the next takes the short delay.
  int delay = s->Showing() ? s->Delay(TTDT_RESHOW) : s->Delay(TTDT_INITIAL);
  s->pending = index;
  SetTimer(h, kShowTimer, static_cast<UINT>(std::max(0, delay)), nullptr);
}

// The tool under a point of `window`'s client area; `watchedOnly` keeps to
// the tools the control watches itself.
int ToolAt(const ToolTipState* s, HWND window, POINT client, bool watchedOnly) {
  for (size_t i = 0; i < s->tools.size(); ++i) {
    const Tool& t = s->tools[i];
    if (t.flags & TTF_IDISHWND) {
      if (reinterpret_cast<HWND>(t.id) == window) return static_cast<int>(i);
    } else if (t.hwnd == window && (!watchedOnly || (t.flags & TTF_SUBCLASS)) && PtInRect(&t.rect, client)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Whether any tool is still shown through `window`'s input.
bool Watches(const ToolTipState* s, HWND window) {
  for (const Tool& t : s->tools)
    if (t.Watched() == window && ((t.flags & TTF_IDISHWND) || (t.flags & TTF_SUBCLASS))) return true;
  return false;
}

// Watches the mouse over its tools' windows. It filters the application's
// events rather than the windows' own: the layer turns mouse input of the
// windows it draws into messages before their filters would see it, and
// the parts a control is made of report for the control's window too.
class ToolTipWindow : public QWidget {
 public:
  explicit ToolTipWindow(QWidget* parent) : QWidget(parent) {
    // Filters installed later run earlier: this one sees input before the
    // layer's bridge takes it.
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    QEvent::Type type = event->type();
    switch (type) {
      case QEvent::Enter:
      case QEvent::MouseMove:
      case QEvent::Leave:
      case QEvent::Hide:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::WindowBlocked: break;
      default: return false;
    }
    if (!object->isWidgetType()) return false;
    HWND h = HandleOf(this);
    ToolTipState* s = TipStateOf(h);
    if (!s || s->tools.empty()) return false;
    // A modal window opening over the tip's window ends the tip, shown or
    // waiting to show.
    if (type == QEvent::WindowBlocked) {
      int current = s->shown >= 0 ? s->shown : s->pending;
      if (current < 0) return false;
      WindowRecord* watched = Lookup(s->tools[static_cast<size_t>(current)].Watched());
      if (watched && watched->widget && watched->widget->window() == object) Pop(h, s);
      return false;
    }
    HWND window = HandleOf(object);
    WindowRecord* rec = Lookup(window);
    if (!rec || !rec->widget || window == h || !Watches(s, window)) return false;
    if (type == QEvent::Enter || type == QEvent::MouseMove) {
      auto* pointer = dynamic_cast<QSinglePointEvent*>(event);
      // Dragging shows no tips.
      if (pointer && pointer->buttons() != Qt::NoButton) return false;
      QPoint global = pointer ? pointer->globalPosition().toPoint() : QCursor::pos();
      QPoint local = rec->widget->mapFromGlobal(global);
      Hover(h, s, ToolAt(s, window, POINT{local.x(), local.y()}, true), global);
      return false;
    }
    // Leaving or hiding counts for the window itself, not for the parts
    // inside it.
    if ((type == QEvent::Leave || type == QEvent::Hide) && object != rec->widget.data()) return false;
    // Only the window the tip belongs to ends it.
    int current = s->shown >= 0 ? s->shown : s->pending;
    if (current >= 0 && s->tools[static_cast<size_t>(current)].Watched() == window) Pop(h, s);
    return false;
  }
};

QWidget* MakeToolTip(WindowRecord& rec, QWidget* parent) {
  auto state = std::make_shared<ToolTipState>();
  rec.controlState = state;
  auto* w = new ToolTipWindow(parent);
  // The tip is a window of its own, dying with the control.
  const bool balloon = (rec.style & TTS_BALLOON) != 0;
  auto* label = new TipLabel(w, balloon);
  label->setObjectName("ovtooltip");
  label->setTextFormat(Qt::PlainText);
  label->setPalette(QToolTip::palette());
  label->setFont(QToolTip::font());
  label->setForegroundRole(QPalette::ToolTipText);
  label->setBackgroundRole(QPalette::ToolTipBase);
  if (!balloon) {
    label->setAutoFillBackground(true);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setMargin(3);
  }
  label->hide();
  state->label = label;
  return w;
}

LRESULT CALLBACK ToolTipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ToolTipState* s = TipStateOf(h);
  auto* window = dynamic_cast<ToolTipWindow*>(TipWidgetOf(h));
  if (!s || !window) return DefWindowProcW(h, msg, wp, lp);
  switch (msg) {
    case TTM_ACTIVATE:
      s->active = wp != 0;
      if (!s->active) Pop(h, s);
      return 0;
    case TTM_SETDELAYTIME: {
      // A negative time restores the default.
      int ms = std::max(-1, static_cast<int>(static_cast<short>(LOWORD(lp))));
      switch (wp) {
        case TTDT_AUTOMATIC:
          s->initial = ms;
          s->autopop = ms < 0 ? -1 : ms * 10;
          s->reshow = ms < 0 ? -1 : ms / 5;
          break;
        case TTDT_INITIAL: s->initial = ms; break;
        case TTDT_AUTOPOP: s->autopop = ms; break;
        case TTDT_RESHOW: s->reshow = ms; break;
        default: break;
      }
      return 0;
    }
    case TTM_GETDELAYTIME: return s->Delay(static_cast<DWORD>(wp));
    case TTM_SETMAXTIPWIDTH: {
      int old = s->maxWidth;
      s->maxWidth = static_cast<int>(lp);
      return old;
    }
    case TTM_GETMAXTIPWIDTH: return s->maxWidth;
    case TTM_ADDTOOLW: {
      auto* info = reinterpret_cast<const TOOLINFOW*>(lp);
      if (!info) return FALSE;
      Tool tool;
      tool.flags = info->uFlags;
      tool.hwnd = info->hwnd;
      tool.id = info->uId;
      tool.rect = info->rect;
      tool.text = ToolText(*info);
      tool.lParam = info->lParam;
      // A tool added again keeps one entry, so that code adding its tools
      // at every activation does not pile them up.
      int at = s->Find(tool.hwnd, tool.id);
      if (at >= 0) s->tools[static_cast<size_t>(at)] = tool;
      else s->tools.push_back(tool);
      return TRUE;
    }
    case TTM_DELTOOLW: {
      auto* info = reinterpret_cast<const TOOLINFOW*>(lp);
      int at = info ? s->Find(info->hwnd, info->uId) : -1;
      if (at < 0) return 0;
      if (s->shown == at || s->pending == at) Pop(h, s);
      s->tools.erase(s->tools.begin() + at);
      // Indexes behind the removed tool moved down by one.
      if (s->shown > at) --s->shown;
      if (s->pending > at) --s->pending;
      return 0;
    }
    case TTM_GETTOOLCOUNT: return static_cast<LRESULT>(s->tools.size());
    case TTM_GETTOOLINFOW:
    case TTM_GETCURRENTTOOLW: {
      auto* info = reinterpret_cast<TOOLINFOW*>(lp);
      int at = -1;
      if (msg == TTM_GETCURRENTTOOLW) {
        if (!s->Showing()) return FALSE;
        at = s->shown;
        if (!info) return TRUE;
      } else {
        at = info ? s->Find(info->hwnd, info->uId) : -1;
        if (at < 0) return FALSE;
      }
      const Tool& t = s->tools[static_cast<size_t>(at)];
      info->uFlags = t.flags;
      info->hwnd = t.hwnd;
      info->uId = t.id;
      info->rect = t.rect;
      info->lParam = t.lParam;
      if (info->lpszText && info->lpszText != LPSTR_TEXTCALLBACKW && !IS_INTRESOURCE(info->lpszText))
        CopyText(t.text, info->lpszText, kTextBufferSize);
      return TRUE;
    }
    case TTM_GETTEXTW: {
      // wParam: the buffer's size in characters (0: the size of old callers).
      auto* info = reinterpret_cast<TOOLINFOW*>(lp);
      const int at = info ? s->Find(info->hwnd, info->uId) : -1;
      if (!info || !info->lpszText || info->lpszText == LPSTR_TEXTCALLBACKW || IS_INTRESOURCE(info->lpszText)) return 0;
      const int size = wp ? static_cast<int>(wp) : kTextBufferSize;
      CopyText(at >= 0 ? s->tools[static_cast<size_t>(at)].text : std::u16string(), info->lpszText, size);
      return 0;
    }
    case TTM_UPDATETIPTEXTW: {
      auto* info = reinterpret_cast<const TOOLINFOW*>(lp);
      int at = info ? s->Find(info->hwnd, info->uId) : -1;
      if (at < 0) return 0;
      s->tools[static_cast<size_t>(at)].text = ToolText(*info);
      if (s->Showing() && s->shown == at) {
        if (s->tools[static_cast<size_t>(at)].text.empty()) Pop(h, s);
        else Show(h, s, at);
      }
      return 0;
    }
    case TTM_RELAYEVENT: {
      auto* m = reinterpret_cast<const MSG*>(lp);
      if (!m || !IsWindow(m->hwnd)) return 0;
      switch (m->message) {
        case WM_MOUSEMOVE: {
          if (m->wParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) return 0;
          POINT p{GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)};
          POINT screen = p;
          ClientToScreen(m->hwnd, &screen);
          Hover(h, s, ToolAt(s, m->hwnd, p, false), QPoint(screen.x, screen.y));
          return 0;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK: Pop(h, s); return 0;
        default: return 0;
      }
    }
    case TTM_POP: Pop(h, s); return 0;
    case WM_TIMER:
      if (wp == kShowTimer) Show(h, s, s->pending);
      else if (wp == kPopTimer) Pop(h, s);
      return 0;
    case WM_DESTROY: Pop(h, s); return DefWindowProcW(h, msg, wp, lp);
    default: return DefWindowProcW(h, msg, wp, lp);
  }
}

CWnd* MakeTipWrapper() { return new CToolTipCtrl(); }

}  // namespace

namespace ui::detail {
void RegisterToolTip() {
  RegisterBuiltin(TOOLTIPS_CLASSW, ToolTipProc, MakeToolTip);
  RegisterWrapper(TOOLTIPS_CLASSW, MakeTipWrapper);
}
}  // namespace ui::detail

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) { return CreateEx(parent, style, 0); }

BOOL CToolTipCtrl::CreateEx(CWnd* parent, DWORD style, DWORD exStyle) {
  return CWnd::CreateEx(exStyle, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, parent ? parent->GetSafeHwnd() : nullptr, nullptr);
}

// A whole window is a tool of its parent, known by its own handle; an area
// is a tool of the window itself, known by the caller's id.
void CToolTipCtrl::FillInToolInfo(TOOLINFOW& info, CWnd* wnd, UINT_PTR idTool) const {
  info = TOOLINFOW{};
  info.cbSize = sizeof(TOOLINFOW);
  HWND hwnd = wnd ? wnd->GetSafeHwnd() : nullptr;
  if (idTool == 0) {
    info.hwnd = ::GetParent(hwnd);
    info.uFlags = TTF_IDISHWND;
    info.uId = reinterpret_cast<UINT_PTR>(hwnd);
  } else {
    info.hwnd = hwnd;
    info.uId = idTool;
  }
}

BOOL CToolTipCtrl::AddTool(CWnd* wnd, LPCTSTR text, LPCRECT rectTool, UINT_PTR idTool) {
  if (!wnd || !wnd->GetSafeHwnd()) return FALSE;
  TOOLINFOW info;
  FillInToolInfo(info, wnd, idTool);
  if (rectTool) info.rect = *rectTool;
  info.lpszText = const_cast<LPWSTR>(text);
  return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::DelTool(CWnd* wnd, UINT_PTR idTool) {
  TOOLINFOW info;
  FillInToolInfo(info, wnd, idTool);
  SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(LPCTSTR text, CWnd* wnd, UINT_PTR idTool) {
  TOOLINFOW info;
  FillInToolInfo(info, wnd, idTool);
  info.lpszText = const_cast<LPWSTR>(text);
  SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::GetText(CString& text, CWnd* wnd, UINT_PTR idTool) const {
  TOOLINFOW info;
  FillInToolInfo(info, wnd, idTool);
  // The text whole, however long: one more character than it has.
  std::u16string buffer(4096, u'\0');
  for (;;) {
    buffer.assign(buffer.size(), u'\0');
    info.lpszText = buffer.data();
    SendMessage(TTM_GETTEXTW, buffer.size(), reinterpret_cast<LPARAM>(&info));
    const size_t length = std::char_traits<char16_t>::length(buffer.data());
    if (length + 1 < buffer.size()) {
      text = CString(buffer.c_str());
      return;
    }
    buffer.resize(buffer.size() * 2);
  }
}

BOOL CToolTipCtrl::GetToolInfo(TOOLINFOW& info, CWnd* wnd, UINT_PTR idTool) const {
  LPWSTR buffer = info.lpszText;
  FillInToolInfo(info, wnd, idTool);
  info.lpszText = buffer;
  return static_cast<BOOL>(SendMessage(TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
}
