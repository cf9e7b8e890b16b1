// The web engine's side of the web view: the engine's widget with a page
// that asks the program about every navigation, in a private profile. Built
// as the module "libovwebengine.so" (WebEngineModule.h says why).

#include "gui/webpage/WebEngineModule.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <string>

namespace {

std::string& TrustedCertificate() {
  static std::string fingerprint;
  return fingerprint;
}

std::string& StoredPageFolder() {
  static std::string folder;
  return folder;
}

// Pages are small; a larger file is none of ours.
constexpr qint64 kMaxStoredPage = 8 << 20;

// Serves "ovpage://stored/<name>.htm" from the folder of stored pages: a
// plain name of that folder only, read, never anything else.
class CStoredPageHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    static const QRegularExpression plainName(QStringLiteral("^/[A-Za-z0-9_-]+\\.htm$"));
    const QUrl url = job->requestUrl();
    const std::string folder = StoredPageFolder();
    if (job->requestMethod() != "GET" || url.host() != QStringLiteral("stored") || folder.empty() ||
        !plainName.match(url.path()).hasMatch()) {
      job->fail(QWebEngineUrlRequestJob::RequestDenied);
      return;
    }
    QFile file(QString::fromStdString(folder) + url.path().mid(1));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxStoredPage) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* body = new QBuffer(job);
    body->setData(file.readAll());
    body->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
  }
};

// The scheme is made known to the engine before its first profile.
const bool g_schemeRegistered = [] {
  QWebEngineUrlScheme scheme(kStoredPageScheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::NoAccessAllowed);
  QWebEngineUrlScheme::registerScheme(scheme);
  return true;
}();

// One profile for every view, kept in memory only (a profile without a
// storage name is off the record): no cookies, cache or storage of a
// service reach the disk.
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
    made->installUrlSchemeHandler(kStoredPageScheme, new CStoredPageHandler(made));
    return made;
  }();
  return profile;
}

std::u16string Text(const QString& text) { return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), text.size()); }

// The engine scrolls to an anchor of the page shown without a navigation
// the program could see. A script of ours, in a world of its own that the
// page's scripts cannot reach, sees the user's clicks on such links (a
// script's click is not the user's) and asks the program through a channel
// that only that world has; what the program does not take goes on to the
// anchor as before.
const char kAnchorScript[] = R"JS(
(function() {
  var reporter = null, waiting = [], waitingForms = [];
  function report(target) {
    reporter.anchorClicked(target, function(taken) { if (!taken) location.href = target; });
  }
  new QWebChannel(qt.webChannelTransport, function(channel) {
    reporter = channel.objects.ovAnchors;
    waiting.splice(0).forEach(report);
    waitingForms.splice(0).forEach(function(send) { send(); });
  });
  window.addEventListener('click', function(event) {
    if (!event.isTrusted || event.button !== 0 || event.defaultPrevented) return;
    var node = event.target;
    while (node && !(node.nodeType === 1 && node.localName === 'a' && node.hasAttribute('href'))) node = node.parentNode;
    if (!node || typeof node.href !== 'string') return;
    var target = node.href;
    var hash = target.indexOf('#');
    // A link to another document reaches the program as a navigation.
    if (hash < 0 || target.substring(0, hash) !== location.href.split('#')[0]) return;
    event.preventDefault();
    // The engine does not ask the program about a jump within the page, so
    // a click made before the channel is up waits for it: else a program
    // link clicked early would only move to its anchor.
    if (reporter) report(target); else waiting.push(target);
  }, true);
  // A form the user sends to a "#" address of the page's own document (its
  // login form): its values go to the program with the address, as a link
  // of the page would carry them; what the program does not take is sent
  // as the page meant it.
  window.addEventListener('submit', function(event) {
    var form = event.target;
    if (!event.isTrusted || event.defaultPrevented || !form || form.localName !== 'form') return;
    var action = form.action;
    var hash = typeof action === 'string' ? action.indexOf('#') : -1;
    if (hash < 0) return;
    event.preventDefault();
    var values = new URLSearchParams(new FormData(form)).toString();
    var base = action.substring(0, hash).split('?')[0];
    var target = base + (values ? '?' + values : '') + action.substring(hash);
    function send() {
      reporter.formSubmitted(target, function(taken) { if (!taken) HTMLFormElement.prototype.submit.call(form); });
    }
    if (reporter) send(); else waitingForms.push(send);
  }, true);
})();
)JS";

// The script's side of the channel.
class CAnchorReporter : public QObject {
  Q_OBJECT
 public:
  CAnchorReporter(QWidget* view, const WebEngineCallbacks* callbacks, QObject* parent)
      : QObject(parent), m_view(view), m_callbacks(callbacks) {}
  Q_INVOKABLE bool anchorClicked(const QString& url) {
    return m_view && m_callbacks->anchorClicked(m_view, std::u16string(reinterpret_cast<const char16_t*>(url.utf16()), url.size()).c_str());
  }
  Q_INVOKABLE bool formSubmitted(const QString& url) {
    return m_view && m_callbacks->formSubmitted(m_view, std::u16string(reinterpret_cast<const char16_t*>(url.utf16()), url.size()).c_str());
  }

 private:
  QPointer<QWidget> m_view;
  const WebEngineCallbacks* m_callbacks;
};

// The channel's own script and ours after it; empty when the channel's
// script is not in the library (then no anchor reaches the program).
const QString& AnchorScriptSource() {
  static const QString source = [] {
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channel.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(channel.readAll()) + QString::fromUtf8(kAnchorScript);
  }();
  return source;
}

// Asks the program about every request of one page.
class CRequestGate : public QWebEngineUrlRequestInterceptor {
 public:
  CRequestGate(QWidget* view, const WebEngineCallbacks* callbacks, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), m_view(view), m_callbacks(callbacks) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString url = info.requestUrl().toString(QUrl::FullyEncoded);
    info.block(!m_view || !m_callbacks->acceptRequest(m_view, Text(url).c_str()));
  }

 private:
  QPointer<QWidget> m_view;
  const WebEngineCallbacks* m_callbacks;
};

class CCheckedPage : public QWebEnginePage {
 public:
  CCheckedPage(QWidget* view, const WebEngineCallbacks* callbacks)
      : QWebEnginePage(PrivateProfile(), view), m_view(view), m_callbacks(callbacks) {
    setUrlRequestInterceptor(new CRequestGate(view, callbacks, this));
    if (!AnchorScriptSource().isEmpty()) {
      auto* channel = new QWebChannel(this);
      channel->registerObject(QStringLiteral("ovAnchors"), new CAnchorReporter(view, callbacks, channel));
      setWebChannel(channel, QWebEngineScript::ApplicationWorld);
      QWebEngineScript script;
      script.setName(QStringLiteral("ovanchors"));
      script.setSourceCode(AnchorScriptSource());
      script.setInjectionPoint(QWebEngineScript::DocumentCreation);
      script.setWorldId(QWebEngineScript::ApplicationWorld);
      script.setRunsOnSubFrames(false);
      scripts().insert(script);
    }
    // Pages get no camera, microphone, location, notifications and the like.
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
              setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& error) {
      // Only the one certificate named by its fingerprint, and only for a
      // failure a user could have let pass (never a revoked one).
      const std::string& trusted = TrustedCertificate();
      const QList<QSslCertificate> chain = error.certificateChain();
      if (trusted.empty() || chain.isEmpty() || !error.isOverridable()) return;
      const QByteArray digest = chain.first().digest(QCryptographicHash::Sha256).toHex();
      if (QString::fromLatin1(digest).compare(QString::fromStdString(trusted), Qt::CaseInsensitive) == 0) {
        QWebEngineCertificateError accepted = error;
        accepted.acceptCertificate();
      }
    });
    connect(this, &QWebEnginePage::titleChanged, this,
            [this](const QString& title) { m_callbacks->titleChanged(m_view, Text(title).c_str()); });
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
      m_callbacks->urlChanged(m_view, Text(url.toString(QUrl::FullyEncoded)).c_str());
    });
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool) { m_callbacks->loadFinished(m_view); });
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
              if (status != QWebEnginePage::NormalTerminationStatus) m_callbacks->processFailed(m_view);
            });
  }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    return m_callbacks->acceptNavigation(m_view, Text(url.toString(QUrl::FullyEncoded)).c_str(),
                                         type == NavigationTypeLinkClicked, isMainFrame);
  }
  // Pages open no windows (target="_blank", window.open).
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  QWidget* m_view;
  const WebEngineCallbacks* m_callbacks;
};

QWidget* MakeView(QWidget* parent, const WebEngineCallbacks* callbacks) {
  auto* view = new QWebEngineView(parent);
  view->setPage(new CCheckedPage(view, callbacks));
  view->setContextMenuPolicy(Qt::NoContextMenu);
  return view;
}

void Load(QWidget* view, const QUrl& url) {
  if (auto* web = qobject_cast<QWebEngineView*>(view)) web->load(url);
}

void SetTrustedCertificate(const char* sha256Hex) { TrustedCertificate() = sha256Hex ? sha256Hex : ""; }

void SetStoredPageFolder(const char* folder) { StoredPageFolder() = folder ? folder : ""; }

}  // namespace

extern "C" __attribute__((visibility("default"))) const WebEngineModule* OvWebEngineModule() {
  static const WebEngineModule module{kWebEngineModuleVersion, &MakeView, &Load, &SetTrustedCertificate,
                                      &SetStoredPageFolder};
  return &module;
}

#include "WebEngineModule.moc"
