// The program's side of the web view: a window of the layer whose widget
// the web engine module makes. Every navigation the engine makes for a page
// (links, scripts, form posts, redirects, frames) comes back through the
// module's page and so through AcceptNavigation.

#include "gui/webpage/WebPageView.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "gui/HelpPages.h"
#include "gui/webpage/WebEngineModule.h"
#include "platform/ui/Core.h"
#include "platform/win32/CodePage.h"
#include "util/CaseTables.h"

using namespace ui::detail;

// The toolkit's own setter of the drawing context that every later one
// shares (its Gui library exports it; the engine reads it as it starts).
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

constexpr char16_t kWebPageClass[] = u"OvindoWebPage";
// How long a press of the user's lets a link leave the allowed origins (as
// long as a browser lets a page open a window after one).
constexpr std::chrono::seconds kUserActivation{5};

std::string& TrustedCertificate() {
  static std::string fingerprint;
  return fingerprint;
}

const WebEngineModule* g_loadedModule = nullptr;

// The engine draws its pages with contexts that share with one made before
// its first view. The toolkit would make it with the application when told
// so beforehand, but loading and starting the drawing library takes about
// 160 ms, which every start of the program would then pay before its first
// window (the splash) for views that most starts never show: it is made
// here, with the first view, the way the engine makes it when it starts
// first. A context that cannot be made leaves the engine drawing without
// one, as it does when the application's fails.
void PrepareSharedDrawingContext() {
  if (QOpenGLContext::globalShareContext()) return;
  static QOpenGLContext* shared = nullptr;
  shared = new QOpenGLContext;
  shared->create();
  qt_gl_set_global_share_context(shared);
  // The toolkit notes that this is said after the application was made; the
  // note is for windows that made drawing contexts before, which ours do
  // not, so it is kept off the user's terminal.
  static QtMessageHandler previous = nullptr;
  previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (!text.contains(QLatin1String("AA_ShareOpenGLContexts")) && previous) previous(type, context, text);
  });
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  qInstallMessageHandler(previous);
  qAddPostRoutine([] {
    qt_gl_set_global_share_context(nullptr);
    delete shared;
    shared = nullptr;
  });
}

// The module beside the program, loaded once; null when it is missing or
// cannot be loaded (the views then cannot be made).
const WebEngineModule* Module() {
  static const WebEngineModule* module = []() -> const WebEngineModule* {
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0) return nullptr;
    std::string path(program, static_cast<size_t>(length));
    path = path.substr(0, path.rfind('/') + 1) + kWebEngineModuleFile;
    PrepareSharedDrawingContext();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto entry = reinterpret_cast<const WebEngineModule* (*)()>(dlsym(handle, OV_WEBENGINE_ENTRY));
    const WebEngineModule* found = entry ? entry() : nullptr;
    if (!found || found->version != kWebEngineModuleVersion) return nullptr;
    found->setTrustedCertificate(TrustedCertificate().c_str());
    g_loadedModule = found;
    return found;
  }();
  return module;
}

CWebPageView* ViewOfWidget(const QObject* widget) {
  return dynamic_cast<CWebPageView*>(CWnd::FromHandlePermanent(HandleOf(widget)));
}

const WebEngineCallbacks kCallbacks{
    [](QObject* view, const char16_t* url, bool followedLink, bool mainFrame) {
      CWebPageView* owner = ViewOfWidget(view);
      return owner && owner->AcceptNavigation(CString(url), followedLink, mainFrame);
    },
    [](QObject* view, const char16_t* title) {
      if (CWebPageView* owner = ViewOfWidget(view)) owner->SetTitle(CString(title));
    },
    [](QObject* view, const char16_t* url) {
      if (CWebPageView* owner = ViewOfWidget(view)) owner->SetLocation(CString(url));
    },
    [](QObject* view) {
      if (CWebPageView* owner = ViewOfWidget(view)) owner->OnNavigateComplete2(owner->GetLocationURL());
    },
    [](QObject* view) {
      if (CWebPageView* owner = ViewOfWidget(view)) owner->SetProcessFailed();
    },
    [](QObject* view, const char16_t* url) {
      CWebPageView* owner = ViewOfWidget(view);
      return owner && owner->OnAnchorClicked(CString(url));
    },
    [](QObject* view, const char16_t* url) {
      CWebPageView* owner = ViewOfWidget(view);
      return owner && owner->OnFormSubmitted(CString(url));
    },
    [](QObject* view, const char16_t* url) {
      const CWebPageView* owner = ViewOfWidget(view);
      return owner && owner->AcceptRequest(CString(url));
    },
};

QWidget* MakeWebView(WindowRecord&, QWidget* parent) {
  const WebEngineModule* module = Module();
  return module ? module->makeView(parent, &kCallbacks) : nullptr;
}

bool IsAboutPage(const CString& url) {
  return CompareStringsNoCase(url, u"about:blank") == 0 || CompareStringsNoCase(url, u"about:srcdoc") == 0;
}

// What a page holds itself: inline data and objects its scripts made.
bool IsPageOwnData(const CString& url) {
  return CompareStringsNoCaseLen(url, u"data:", 5) == 0 || CompareStringsNoCaseLen(url, u"blob:", 5) == 0 ||
         IsAboutPage(url);
}

}  // namespace

CWebPageView::CWebPageView(const KStringArray& allowed) : m_Allowed(allowed) {}
CWebPageView::~CWebPageView() = default;

BOOL CWebPageView::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  ui::EnsureApplication();
  if (!Module()) return FALSE;
  EnsureBuiltinClasses();
  if (!FindClass(kWebPageClass)) RegisterBuiltin(kWebPageClass, ::DefWindowProcW, MakeWebView);
  return CreateEx(0, kWebPageClass, u"", style | WS_CHILD, rect, parent, id);
}

BOOL CWebPageView::Navigate2(LPCTSTR url) {
  const WebEngineModule* module = Module();
  WindowRecord* record = m_hWnd ? Lookup(m_hWnd) : nullptr;
  QWidget* view = record ? record->widget.data() : nullptr;
  if (!module || !view || !url || !IsAllowedWebAddress(url, m_Allowed)) return FALSE;
  // The engine reads the address by its own rules: what it makes of it
  // must be allowed too.
  const QUrl address(ToQ(url), QUrl::StrictMode);
  if (!address.isValid()) return FALSE;
  const std::u16string read = ToU16(address.toString(QUrl::FullyEncoded));
  if (!IsAllowedWebAddress(read.c_str(), m_Allowed)) return FALSE;
  BOOL cancel = FALSE;
  OnBeforeNavigate2(url, &cancel);
  if (cancel) return FALSE;
  module->load(view, address);
  return TRUE;
}

bool CWebPageView::IsUserActivated() const {
  return m_bInputUnused && std::chrono::steady_clock::now() - m_lastInput < kUserActivation;
}

void CWebPageView::SetCommandLinks(CommandCheck accepts, CommandRun run) {
  m_commandCheck = std::move(accepts);
  m_commandRun = std::move(run);
}

bool CWebPageView::IsOwnAddress(const CString& url) const {
  if (IsAllowedWebAddress(url, m_Allowed)) return true;
  return !m_strStoredFolder.IsEmpty() && !GetStoredPageName(url).IsEmpty();
}

BOOL CWebPageView::ShowStoredPage(const TCHAR* folder, const TCHAR* name) {
  const WebEngineModule* module = Module();
  WindowRecord* record = m_hWnd ? Lookup(m_hWnd) : nullptr;
  QWidget* view = record ? record->widget.data() : nullptr;
  const KString address = KString(kStoredPageAddress) + (name ? name : _T(""));
  if (!module || !view || !folder || !*folder || GetStoredPageName(address).IsEmpty()) return FALSE;
  KString path = folder;
  if (path[path.GetLength() - 1] != '/') path += _T("/");
  m_strStoredFolder = path;
  module->setStoredPageFolder(Utf16ToUtf8(std::u16string_view(path)).c_str());
  BOOL cancel = FALSE;
  OnBeforeNavigate2(address, &cancel);
  if (cancel) return FALSE;
  module->load(view, QUrl(ToQ(static_cast<const TCHAR*>(address)), QUrl::StrictMode));
  return TRUE;
}

bool CWebPageView::AcceptRequest(const CString& url) const {
  if (IsOwnAddress(url) || IsPageOwnData(url)) return true;
  return false;
}

bool CWebPageView::OfferCommandLink(const CString& url, BOOL form) {
  if (!m_commandCheck || !m_commandRun || url.Find(u'#') < 0) return false;
  const IWebPageView::CCommandLink link{url, m_strUrl, form};
  if (!m_commandCheck(link)) return false;
  m_bInputUnused = false;
  // A command may open windows of its own or show another page: never
  // inside the engine's call.
  WindowRecord* record = m_hWnd ? Lookup(m_hWnd) : nullptr;
  QWidget* widget = record ? record->widget.data() : nullptr;
  if (!widget) return true;
  const CommandRun run = m_commandRun;
  QTimer::singleShot(0, widget, [run, link] { run(link); });
  return true;
}

bool CWebPageView::OnAnchorClicked(const CString& url) {
  // The module's script reports only the user's own clicks on such links;
  // the address must still be the page's own.
  return IsUserActivated() && IsOwnAddress(url) && OfferCommandLink(url, FALSE);
}

bool CWebPageView::OnFormSubmitted(const CString& url) {
  // The script reports only forms the user sent; a script's own sending
  // counts only as what the user just did.
  return IsUserActivated() && IsOwnAddress(url) && OfferCommandLink(url, TRUE);
}

bool CWebPageView::AcceptNavigation(const CString& url, bool followedLink, bool mainFrame) {
  // A link to another page of the origins with a "#" command: the engine
  // counts a script's navigation as a followed link, so only one the user
  // just clicked is offered.
  if (mainFrame && followedLink && IsUserActivated() && IsOwnAddress(url) && OfferCommandLink(url, FALSE))
    return false;
  if (IsOwnAddress(url)) return true;
  // Frames of a page start empty before their own address loads.
  if (!mainFrame && IsAboutPage(url)) return true;
  // The engine counts a script's navigation as a followed link too: only
  // what the user just did may reach the desktop's browser, so that a page
  // cannot open address after address there by itself.
  if (mainFrame && followedLink && IsUserActivated() &&
      (CompareStringsNoCaseLen(url, u"https://", 8) == 0 || CompareStringsNoCaseLen(url, u"http://", 7) == 0)) {
    m_bInputUnused = false;
    if (m_onOpen)
      m_onOpen(url);
    else
      OpenUrl(m_hWnd, url);
  }
  OnNavigationRefused(url);
  return false;
}

void CWebPageView::OnBeforeNavigate2(LPCTSTR, BOOL*) {}
void CWebPageView::OnTitleChange(LPCTSTR) {}
void CWebPageView::OnNavigateComplete2(LPCTSTR) {}
void CWebPageView::OnNavigationRefused(LPCTSTR) {}

void CWebPageView::SetTitle(const CString& title) {
  if (title == m_strTitle) return;
  m_strTitle = title;
  OnTitleChange(m_strTitle);
  if (m_onTitle) m_onTitle(m_strTitle);
}

void CWebPageView::SetTrustedCertificate(const std::string& sha256Hex) {
  TrustedCertificate() = sha256Hex;
  // A module loaded later is told when it loads.
  if (g_loadedModule) g_loadedModule->setTrustedCertificate(sha256Hex.c_str());
}

CWnd* CWebPageView::CreateOwned(CWnd* parent, const RECT& rect, UINT id, const KStringArray& allowed) {
  auto* view = new CWebPageView(allowed);
  if (!view->Create(WS_CHILD | WS_VISIBLE, rect, parent, id)) {
    delete view;
    return nullptr;
  }
  view->m_bDeleteWithWindow = TRUE;
  return view;
}

LRESULT CWebPageView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LBUTTONDOWN || msg == WM_MBUTTONDOWN || msg == WM_KEYDOWN) {
    m_lastInput = std::chrono::steady_clock::now();
    m_bInputUnused = true;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

void CWebPageView::PostNcDestroy() {
  CWnd::PostNcDestroy();
  if (m_bDeleteWithWindow) delete this;
}

void EnableWebPageViews() {
  // The module, and the drawing context its views share, come with the
  // first view.
  SetWebPageViewFactory(&CWebPageView::CreateOwned);
}
