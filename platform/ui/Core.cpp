/*
 * Maps window handles to their records and brings work and messages from other threads to the GUI
 * thread. A widget carries its handle as a dynamic property, so a search can start from a handle
 * or from a Qt object inside a window. Calls and posted messages travel as events to one invoker
 * object, which EnsureApplication creates in the application's thread. Input sent to a window is
 * tracked on a stack, so that default handling can report that the message got that far. A quit
 * request is held in flags here, beside the exit request Qt keeps for itself.
 */
#include "platform/ui/Core.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QHelpEvent>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <atomic>
#include <condition_variable>
#include <vector>
#include <mutex>
#include <unordered_map>

#include "platform/ui/ControlEdgeStyle.h"
#include "platform/ui/WinApi.h"
#include "platform/ui/Wnd.h"

namespace ui::detail {
namespace {

// The map is never destroyed, so lookups still work while static objects are torn down at exit.
std::unordered_map<uintptr_t, std::unique_ptr<WindowRecord>>& Table() {
  static auto* table = new std::unordered_map<uintptr_t, std::unique_ptr<WindowRecord>>();
  return *table;
}
// Handles start above the small numbers that carry meaning (HWND_BOTTOM)
// and are never given twice.
uintptr_t g_nextHandle = 0x10010;
const char* const kHandleProperty = "ovhwnd";

}  // namespace

// The map holds records through unique_ptr, so the pointer survives growth of the table and stays
// good until TakeRecord removes the record.
WindowRecord* Lookup(HWND hwnd) {
  if (!hwnd) return nullptr;
  auto it = Table().find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == Table().end()) return nullptr;
  return it->second.get();
}

// Climbs from the object through its parents to the first one carrying a handle. If that handle
// has no record any more the answer is null; the search does not go on to an outer window.
HWND HandleOf(const QObject* object) {
  for (const QObject* o = object; o; o = o->parent()) {
    QVariant v = o->property(kHandleProperty);
    if (v.isValid()) {
      HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong()));
      if (Lookup(h)) return h;
      return nullptr;
    }
    // A top-level widget without a handle ends the climb, because its Qt parent is another window
    // and not one it lies inside.
    if (o->isWidgetType() && static_cast<const QWidget*>(o)->isWindow()) break;
  }
  return nullptr;
}

WindowRecord* RecordOf(const QObject* object) { return Lookup(HandleOf(object)); }

// Takes ownership of the record. The widget must already be set, as it is stamped with the handle
// here for HandleOf and ChildrenOf to find. Handles rise by two (0x10010, 0x10012), so sorting
// them gives creation order.
HWND AddRecord(std::unique_ptr<WindowRecord> record) {
  uintptr_t value = g_nextHandle;
  g_nextHandle += 2;
  HWND h = reinterpret_cast<HWND>(value);
  record->hwnd = h;
  if (record->widget) record->widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(value));
  Table()[value] = std::move(record);
  return h;
}

std::unique_ptr<WindowRecord> TakeRecord(HWND hwnd) {
  auto it = Table().find(reinterpret_cast<uintptr_t>(hwnd));
  if (it == Table().end()) return nullptr;
  auto rec = std::move(it->second);
  Table().erase(it);
  // An invalid QVariant removes the dynamic property, so the widget no longer counts as a window
  // in HandleOf.
  if (rec->widget) rec->widget->setProperty(kHandleProperty, QVariant());
  return rec;
}

std::vector<HWND> ChildrenOf(HWND hwnd) {
  std::vector<HWND> out;
  WindowRecord* rec = Lookup(hwnd);
  if (!rec || !rec->widget) return out;
  // Children in creation order: Qt keeps children in the order they were
  // added, which is also the dialog's tab order. A frame's children may sit
  // in its client container or in docks, so walk the whole subtree and keep
  // the windows whose parent is this one.
  std::vector<QObject*> stack(rec->widget->children().rbegin(), rec->widget->children().rend());
  // Children go onto the stack in reverse, so the first child is popped first and the walk keeps
  // creation order.
  while (!stack.empty()) {
    QObject* o = stack.back();
    stack.pop_back();
    if (!o->isWidgetType()) continue;
    QVariant v = o->property(kHandleProperty);
    if (v.isValid()) {
      HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(v.toULongLong()));
      WindowRecord* child = Lookup(h);
      if (child && child->parent == hwnd) out.push_back(h);
      // A widget with a handle is a window of its own: what lies beneath it is not searched.
      continue;
    }
    const auto& kids = o->children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

std::vector<HWND> OwnedBy(HWND hwnd) {
  std::vector<HWND> out;
  for (auto& [value, rec] : Table())
    if (rec->owner == hwnd && !(rec->style & WS_CHILD)) out.push_back(rec->hwnd);
  // The table is unordered; sorting by handle gives the windows in creation order.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<HWND> AllWindows() {
  std::vector<HWND> out;
  for (auto& [value, rec] : Table()) out.push_back(rec->hwnd);
  std::sort(out.begin(), out.end());
  return out;
}

// ---- input delivery ----
namespace {
// One input message on its way to a window; reached turns true when default handling sees it.
struct PendingInput {
  HWND hwnd;
  UINT msg;
  bool reached;
};
std::vector<PendingInput> g_pending;
}  // namespace

bool DeliverInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Nested deliveries push and pop in pairs, so after SendMessageW the last entry is this one
  // again. It is read through back() because a nested push may move the vector's storage.
  g_pending.push_back({hwnd, msg, false});
  SendMessageW(hwnd, msg, wParam, lParam);
  bool reached = g_pending.back().reached;
  g_pending.pop_back();
  return !reached;
}

// Searches from the newest entry, so the innermost delivery of the same message is marked. A
// message that was not sent through DeliverInput matches nothing and leaves no trace.
void NoteDefault(HWND hwnd, UINT msg) {
  for (auto it = g_pending.rbegin(); it != g_pending.rend(); ++it)
    if (it->hwnd == hwnd && it->msg == msg) {
      it->reached = true;
      return;
    }
}

// Only tells whether such a delivery is under way; the entry and its reached flag stay as they
// are.
bool ConsumeDefault(HWND hwnd, UINT msg) {
  for (auto it = g_pending.rbegin(); it != g_pending.rend(); ++it)
    if (it->hwnd == hwnd && it->msg == msg) return true;
  return false;
}

LRESULT NotifyParent(HWND control, UINT code, NMHDR* header) {
  WindowRecord* rec = Lookup(control);
  if (!rec) return 0;
  NMHDR local{};
  // A caller's header may be the start of a larger notification structure, so it is filled in
  // place and passed on; without one a plain local header serves for the duration of the send.
  NMHDR* hdr = header ? header : &local;
  hdr->hwndFrom = control;
  hdr->idFrom = rec->id;
  hdr->code = code;
  // A window without a parent notifies its owner instead. CommandParent has no such fallback.
  HWND parent = rec->parent ? rec->parent : rec->owner;
  if (!parent) return 0;
  return SendMessageW(parent, WM_NOTIFY, rec->id, reinterpret_cast<LPARAM>(hdr));
}

void CommandParent(HWND control, UINT code) {
  WindowRecord* rec = Lookup(control);
  if (!rec || !rec->parent) return;
  // The id goes in the low word and the code in the high word: id 1000 with code 3 gives
  // 0x000303E8.
  SendMessageW(rec->parent, WM_COMMAND, MAKEWPARAM(rec->id, code), reinterpret_cast<LPARAM>(control));
}

// ---- conversions ----
void AnswerToolTip(QEvent* event, const QString& tip, QWidget* view) {
  if (tip.isEmpty()) {
    QToolTip::hideText();
    event->ignore();
  } else {
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, view);
  }
}

QString ToQ(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }
QString ToQ(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
std::u16string ToU16(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}
QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
// QRect::right() is one less than the RECT edge, so the edges are computed from the size: a RECT
// from 10 to 20 has width 10 and right() 19, and comes back as 20.
RECT FromQRect(const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

// maxCount includes the terminator: "hello" into a buffer of 4 stores "hel" and a null, and
// returns 3.
size_t CopyText(const std::u16string& text, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  size_t n = std::min(text.size(), static_cast<size_t>(maxCount - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return n;
}

std::u16string TextOf(LPCWSTR text) {
  // A resource id passed as a pointer is a number, not an address, and must not be read as text.
  if (!text || IS_INTRESOURCE(text)) return {};
  return std::u16string(text);
}

bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
  return ToQ(a).compare(ToQ(b), Qt::CaseInsensitive) == 0;
}

}  // namespace ui::detail

// ---- the GUI thread ----
namespace {

constexpr QEvent::Type kInvokeEvent = static_cast<QEvent::Type>(QEvent::User + 71);
constexpr QEvent::Type kPostedMessageEvent = static_cast<QEvent::Type>(QEvent::User + 72);

// Shared by the waiting thread and the event, and freed by whichever lets go of it last.
struct InvokeState {
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
};

class InvokeEvent : public QEvent {
 public:
  InvokeEvent(std::function<void()> call, std::shared_ptr<InvokeState> state)
      : QEvent(kInvokeEvent), call_(std::move(call)), state_(std::move(state)) {}
  // An event deleted without having run must still release the thread waiting for it.
  ~InvokeEvent() override { Finish(); }
  void Run() {
    if (call_) call_();
    // Destroys the captures before the waiter is released, as they may refer to variables on its
    // stack.
    call_ = nullptr;
    Finish();
  }

 private:
  // Does its work once: Run and the destructor both call it, and the second call finds no state.
  void Finish() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->done = true;
    state_->cv.notify_all();
    state_.reset();
  }
  std::function<void()> call_;
  std::shared_ptr<InvokeState> state_;
};

class PostedMessageEvent : public QEvent {
 public:
  PostedMessageEvent(const MSG& msg) : QEvent(kPostedMessageEvent), msg_(msg) {}
  MSG msg_;
};

// Receives both kinds of event in the thread it lives in, which EnsureApplication makes the
// application's.
class Invoker : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == kInvokeEvent) {
      static_cast<InvokeEvent*>(e)->Run();
      return true;
    }
    if (e->type() == kPostedMessageEvent) {
      MSG msg = static_cast<PostedMessageEvent*>(e)->msg_;
      if (msg.message == WM_QUIT) {
        // A posted WM_QUIT becomes a quit request and is not dispatched to a window.
        PostQuitMessage(static_cast<int>(msg.wParam));
      } else if (!msg.hwnd || IsWindow(msg.hwnd)) {
        // The window may have died between posting and now, in which case its message is dropped.
        // Messages without a window are still dispatched.
        DispatchMessageW(&msg);
      }
      return true;
    }
    return QObject::event(e);
  }
};

Invoker* g_invoker = nullptr;
std::atomic<int> g_quitCode{0};

}  // namespace

namespace ui {

namespace {
// Function-local, as other files' initialisers add to it.
std::vector<std::function<void()>>& StartCalls() {
  static std::vector<std::function<void()>> calls;
  return calls;
}
}  // namespace

// Runs the call at once when an application exists, else keeps it for EnsureApplication.
void AtApplicationStart(std::function<void()> call) {
  if (QCoreApplication::instance()) {
    call();
    return;
  }
  StartCalls().push_back(std::move(call));
}

void EnsureApplication() {
  if (!QCoreApplication::instance()) {
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "ovindo";
    static char* argv[] = {name, nullptr};
    // Kept for the life of the process: windows and posted events refer to it.
    new QApplication(argc, argv);
  }
  // Before any window is made or any look reads the palette.
  static bool styled = false;
  if (!styled) {
    // Set before Install, so that a call coming back here does not install twice.
    styled = true;
    ui::detail::ControlEdgeStyle::Install();
  }
  // Also when the program made the application itself (AfxWinMain).
  if (!StartCalls().empty()) {
    std::vector<std::function<void()>> calls;
    // The list is emptied before the calls run, so a call that re-enters this function cannot run
    // them again or change the vector being walked.
    calls.swap(StartCalls());
    for (auto& call : calls) call();
  }
  if (!g_invoker) {
    g_invoker = new Invoker();
    g_invoker->moveToThread(QCoreApplication::instance()->thread());
    ui::detail::WatchSystemChanges();
  }
}

// Before an application exists any thread counts as the GUI thread; the one that then creates it
// in EnsureApplication keeps that role.
bool IsGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void RunOnGuiThread(const std::function<void()>& call) {
  if (IsGuiThread()) {
    EnsureApplication();
    call();
    return;
  }
  auto state = std::make_shared<InvokeState>();
  QCoreApplication::postEvent(g_invoker, new InvokeEvent(call, state));
  std::unique_lock lock(state->mutex);
  // Testing done covers a call that finished before the wait began. The caller must not hold a
  // lock the GUI thread needs, or neither will proceed.
  state->cv.wait(lock, [&] { return state->done; });
}

// Handles events until done() holds, or gives false after the timeout. A condition that already
// holds gives true even with a timeout of 0.
bool PumpMessagesUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  EnsureApplication();
  QElapsedTimer clock;
  clock.start();
  // A slow heartbeat so that a condition changed without a wake-up is
  // still noticed.
  QTimer heartbeat;
  heartbeat.start(10);
  while (!done()) {
    if (timeoutMs != INFINITE && clock.elapsed() >= static_cast<qint64>(timeoutMs)) return false;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QCoreApplication::sendPostedEvents();
    // Posted events may just have met the condition; without this test the loop would wait for
    // another event first.
    if (done()) break;
    dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Lets another thread that changed a condition have it noticed at once, without waiting for the
// heartbeat in PumpMessagesUntil.
void WakeGuiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance(app->thread())) d->wakeUp();
}

}  // namespace ui

namespace ui::detail {
namespace {
// This flag stays set until ClearQuit, while g_quitForPeek is handed out once by TakeQuitForPeek.
bool g_quitRequested = false;
bool g_quitForPeek = false;
}  // namespace

bool QuitRequested(int* code) {
  if (code) *code = g_quitCode.load();
  return g_quitRequested;
}

void ClearQuit() {
  g_quitRequested = false;
  g_quitForPeek = false;
  // Qt keeps its own exit request, which ends every later event loop at
  // once, until the application's loop has run: run it for a moment.
  QCoreApplication* app = QCoreApplication::instance();
  // Only possible on the GUI thread with no event loop running.
  if (!app || QThread::currentThread() != app->thread() || QThread::currentThread()->loopLevel() > 0) return;
  // Queued before exec, so that the loop ends again as soon as it starts.
  QTimer::singleShot(0, app, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

void SetQuit(int code) {
  g_quitCode = code;
  g_quitRequested = true;
  g_quitForPeek = true;
}

bool TakeQuitForPeek() {
  bool was = g_quitForPeek;
  g_quitForPeek = false;
  return was;
}
}  // namespace ui::detail

// TRUE means only that the message was queued. The window is checked here on the GUI thread alone;
// for other threads Invoker checks it on arrival. They also fail until the invoker exists.
BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (ui::IsGuiThread()) {
    ui::EnsureApplication();
    if (hwnd && !IsWindow(hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
  } else if (!g_invoker) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  MSG m{hwnd, msg, wParam, lParam, GetTickCount(), {}};
  QCoreApplication::postEvent(g_invoker, new PostedMessageEvent(m));
  return TRUE;
}
