// The HTML view over QTextBrowser. Links never load by themselves: each
// goes through Navigate2 and so through the navigation hook.

#include "platform/ui/HtmlView.h"

#include <QFile>
#include <QTextBrowser>
#include <QUrl>

#include "platform/ui/Core.h"

using namespace ui::detail;

namespace {
constexpr char16_t kClass[] = u"OvindoHtmlView";

QTextBrowser* Browser(HWND h) {
  WindowRecord* r = Lookup(h);
  return r ? qobject_cast<QTextBrowser*>(r->widget.data()) : nullptr;
}

QWidget* MakeHtml(WindowRecord&, QWidget* parent) {
  auto* b = new QTextBrowser(parent);
  // With link opening off, a click only emits anchorClicked. Otherwise the browser would load the
  // target itself and OnBeforeNavigate2 could not cancel it.
  b->setOpenLinks(false);
  b->setOpenExternalLinks(false);
  QObject::connect(b, &QTextBrowser::anchorClicked, [b](const QUrl& url) {
    HWND h = HandleOf(b);
    if (auto* view = dynamic_cast<CHtmlView*>(CWnd::FromHandlePermanent(h))) {
      // Relative links resolve against the page shown.
      QString base = ToQ(view->GetLocationURL().GetString());
      QUrl target = url.isRelative() && base.startsWith("file:") ? QUrl(base).resolved(url) : url;
      std::u16string text = ToU16(target.toString());
      view->Navigate2(text.c_str());
    }
  });
  return b;
}
}  // namespace

BOOL CHtmlView::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  ui::EnsureApplication();
  EnsureBuiltinClasses();
  if (!FindClass(kClass)) RegisterBuiltin(kClass, ::DefWindowProcW, MakeHtml);
  return CreateEx(0, kClass, u"", style | WS_CHILD, rect, parent, id);
}

void CHtmlView::OnBeforeNavigate2(LPCTSTR, DWORD, LPCTSTR, BOOL*) {}
void CHtmlView::OnTitleChange(LPCTSTR) {}
void CHtmlView::OnNavigateComplete2(LPCTSTR) {}

BOOL CHtmlView::Navigate2(LPCTSTR url) {
  if (!url || !*url || !m_hWnd) return FALSE;
  BOOL cancel = FALSE;
  // The hook gets the address as the caller wrote it, before it is parsed, so it also sees
  // addresses that are refused further down.
  OnBeforeNavigate2(url, 0, u"", &cancel);
  if (cancel) return FALSE;
  QString address = ToQ(url);
  QUrl u = address.contains("://") ? QUrl(address) : QUrl::fromLocalFile(QString(address).replace('\\', '/'));
  if (!u.isLocalFile()) return FALSE;  // no network here: only local pages
  QString path = u.toLocalFile();
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return FALSE;
  QString html = QString::fromUtf8(f.readAll());
  if (QTextBrowser* b = Browser(m_hWnd)) b->document()->setBaseUrl(u);
  Show(ToU16(html).c_str(), ToU16(u.toString()).c_str());
  return TRUE;
}

// Does not ask OnBeforeNavigate2; a null text shows an empty page.
void CHtmlView::LoadFromString(LPCTSTR html) { Show(html ? html : u"", u"about:blank"); }

void CHtmlView::Show(const CString& html, const CString& url) {
  QTextBrowser* b = Browser(m_hWnd);
  if (!b) return;
  b->setHtml(ToQ(html.GetString()));
  // The address is stored before the hooks run, so GetLocationURL already gives the new page
  // inside OnNavigateComplete2, while GetLocationName still gives the previous title there. A page
  // without a title takes its address as the title.
  m_strUrl = url;
  CString title = ToU16(b->documentTitle()).c_str();
  OnNavigateComplete2(url);
  if (title != m_strTitle || title.IsEmpty()) {
    m_strTitle = title.IsEmpty() ? url : title;
    OnTitleChange(m_strTitle);
  }
}

CString CHtmlView::GetPageText() const {
  QTextBrowser* b = Browser(m_hWnd);
  return b ? CString(ToU16(b->toPlainText()).c_str()) : CString();
}
