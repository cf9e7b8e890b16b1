// The web view over the engine's widget. Every navigation the engine makes
// for a page (links, scripts, form posts, redirects, frames) comes through
// the page's acceptNavigationRequest and so through AcceptNavigation.

#include "gui/webpage/WebPageView.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "gui/LinkCtrl.h"
#include "platform/ui/Core.h"
#include "util/CaseTables.h"

using namespace ui::detail;

namespace {

constexpr char16_t kWebPageClass[] = u"OvindoWebPage";

std::string& TrustedCertificate() {
  static std::string fingerprint;
  return fingerprint;
}

CWebPageView* ViewOfWidget(const QObject* widget) {
  return dynamic_cast<CWebPageView*>(CWnd::FromHandlePermanent(HandleOf(widget)));
}

// One profile for every view, kept in memory only: a profile without a
// storage name is off the record.
QWebEngineProfile* PrivateProfile() {
  static QWebEngineProfile* profile = [] {
    auto* made = new QWebEngineProfile(QCoreApplication::instance());
    made->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    QWebEngineSettings* settings = made->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    // Nothing a page offers for download is fetched.
    QObject::connect(made, &QWebEngineProfile::downloadRequested, [](QWebEngineDownloadRequest* download) {
      if (download) download->cancel();
    });
    return made;
  }();
  return profile;
}

class CCheckedPage : public QWebEnginePage {
 public:
  explicit CCheckedPage(QObject* parent) : QWebEnginePage(PrivateProfile(), parent) {
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
              setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
      // Only the one certificate named by its fingerprint, and only for
      // the failures a user could have let pass (never a revoked one).
      const std::string& trusted = TrustedCertificate();
      const QList<QSslCertificate> chain = error.certificateChain();
      if (trusted.empty() || chain.isEmpty() || !error.isOverridable()) return;
      const QByteArray digest = chain.first().digest(QCryptographicHash::Sha256).toHex();
      if (CompareStringsNoCase(digest.constData(), trusted.c_str()) == 0) {
        QWebEngineCertificateError accepted = error;
        accepted.acceptCertificate();
      }
    });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    CWebPageView* view = ViewOfWidget(parent());
    if (!view) return false;
    const std::u16string text = ToU16(url.toString(QUrl::FullyEncoded));
    return view->AcceptNavigation(CString(text.c_str()), type == NavigationTypeLinkClicked, isMainFrame);
  }
  // Pages open no windows (target="_blank", window.open).
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

QWidget* MakeWebView(WindowRecord&, QWidget* parent) {
  auto* view = new QWebEngineView(parent);
  auto* page = new CCheckedPage(view);
  view->setPage(page);
  view->setContextMenuPolicy(Qt::NoContextMenu);
  QObject::connect(page, &QWebEnginePage::titleChanged, view, [view](const QString& title) {
    if (CWebPageView* owner = ViewOfWidget(view)) owner->SetTitle(CString(ToU16(title).c_str()));
  });
  QObject::connect(page, &QWebEnginePage::urlChanged, view, [view](const QUrl& url) {
    if (CWebPageView* owner = ViewOfWidget(view))
      owner->SetLocation(CString(ToU16(url.toString(QUrl::FullyEncoded)).c_str()));
  });
  QObject::connect(page, &QWebEnginePage::loadFinished, view, [view](bool) {
    if (CWebPageView* owner = ViewOfWidget(view)) owner->OnNavigateComplete2(owner->GetLocationURL());
  });
  QObject::connect(page, &QWebEnginePage::renderProcessTerminated, view,
                   [view](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                     if (status == QWebEnginePage::NormalTerminationStatus) return;
                     if (CWebPageView* owner = ViewOfWidget(view)) owner->SetProcessFailed();
                   });
  return view;
}

QWebEngineView* EngineView(HWND hwnd) {
  WindowRecord* record = Lookup(hwnd);
  return record ? qobject_cast<QWebEngineView*>(record->widget.data()) : nullptr;
}

bool IsAboutPage(const CString& url) {
  return CompareStringsNoCase(url, u"about:blank") == 0 || CompareStringsNoCase(url, u"about:srcdoc") == 0;
}

}  // namespace

CWebPageView::CWebPageView(const KStringArray& allowed) : m_Allowed(allowed) {}
CWebPageView::~CWebPageView() = default;

BOOL CWebPageView::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  ui::EnsureApplication();
  EnsureBuiltinClasses();
  if (!FindClass(kWebPageClass)) RegisterBuiltin(kWebPageClass, ::DefWindowProcW, MakeWebView);
  return CreateEx(0, kWebPageClass, u"", style | WS_CHILD, rect, parent, id);
}

BOOL CWebPageView::Navigate2(LPCTSTR url) {
  QWebEngineView* view = EngineView(m_hWnd);
  if (!view || !url || !IsAllowedWebAddress(url, m_Allowed)) return FALSE;
  // The engine reads the address by its own rules: what it makes of it
  // must be allowed too.
  const QUrl address(ToQ(url), QUrl::StrictMode);
  if (!address.isValid()) return FALSE;
  const std::u16string read = ToU16(address.toString(QUrl::FullyEncoded));
  if (!IsAllowedWebAddress(read.c_str(), m_Allowed)) return FALSE;
  BOOL cancel = FALSE;
  OnBeforeNavigate2(url, &cancel);
  if (cancel) return FALSE;
  view->load(address);
  return TRUE;
}

bool CWebPageView::AcceptNavigation(const CString& url, bool followedLink, bool mainFrame) {
  if (IsAllowedWebAddress(url, m_Allowed)) return true;
  // Frames of a page start empty before their own address loads.
  if (!mainFrame && IsAboutPage(url)) return true;
  if (mainFrame && followedLink && (CompareStringsNoCaseLen(url, u"https://", 8) == 0 ||
                                    CompareStringsNoCaseLen(url, u"http://", 7) == 0)) {
    if (m_onOpen)
      m_onOpen(url);
    else if (KLinkCtrl::IsOpenableTarget(url))
      KLinkCtrl::OpenLinkTarget(url);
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
}

void CWebPageView::SetTrustedCertificate(const std::string& sha256Hex) { TrustedCertificate() = sha256Hex; }
const std::string& CWebPageView::GetTrustedCertificate() { return TrustedCertificate(); }

CWnd* CWebPageView::CreateOwned(CWnd* parent, const RECT& rect, UINT id, const KStringArray& allowed) {
  auto* view = new CWebPageView(allowed);
  if (!view->Create(WS_CHILD | WS_VISIBLE, rect, parent, id)) {
    delete view;
    return nullptr;
  }
  view->m_bDeleteWithWindow = TRUE;
  return view;
}

void CWebPageView::PostNcDestroy() {
  CWnd::PostNcDestroy();
  if (m_bDeleteWithWindow) delete this;
}

void EnableWebPageViews() {
  // The engine shares its drawing contexts with the application's windows;
  // this must be said before the application is made.
  if (!QCoreApplication::instance()) QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  SetWebPageViewFactory(&CWebPageView::CreateOwned);
}
