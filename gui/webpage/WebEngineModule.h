#pragma once
// The seam between the web view and the web engine. The engine's libraries
// are large: linked into the program they would be mapped and relocated on
// every start, a silent run's too. So the engine's side of the view is a
// module of its own ("libovwebengine.so" beside the program), loaded on the
// first web view, and the two sides meet only through the table below: the
// module calls none of the program's functions, so the program need not
// export any.

#include <cstddef>

class QUrl;
class QWidget;
class QObject;

// The program's side, called by the module with the engine's widget (the
// window the view is); all on the GUI thread.
struct WebEngineCallbacks {
  // Every navigation of a page: true lets it happen.
  bool (*acceptNavigation)(QObject* view, const char16_t* url, bool followedLink, bool mainFrame);
  void (*titleChanged)(QObject* view, const char16_t* title);
  void (*urlChanged)(QObject* view, const char16_t* url);
  void (*loadFinished)(QObject* view);
  // The page's process ended before its time.
  void (*processFailed)(QObject* view);
  // The user clicked a link to a "#" part of the page shown (an anchor of
  // the same page, which the engine scrolls to without asking
  // acceptNavigation); true when the program takes it as its own, and the
  // page then does not go to the anchor.
  bool (*anchorClicked)(QObject* view, const char16_t* url);
  // The user sent a form whose address has a "#" part: the address with the
  // form's values as its query (and the "#" part after them); true when the
  // program takes it as its own, and the form is then not sent.
  bool (*formSubmitted)(QObject* view, const char16_t* url);
  // Every request a page makes (the page itself, its pictures, scripts,
  // frames, fetches): true lets it go out.
  bool (*acceptRequest)(QObject* view, const char16_t* url);
};

// The module's side.
struct WebEngineModule {
  // The table's layout; a module of another layout is not used.
  int version;
  // A new engine widget (a child of `parent`) that reports through
  // `callbacks`, which must outlive it.
  QWidget* (*makeView)(QWidget* parent, const WebEngineCallbacks* callbacks);
  void (*load)(QWidget* view, const QUrl& url);
  // The one certificate accepted besides those the system trusts (SHA-256
  // of its DER form in hex); null or empty for none.
  void (*setTrustedCertificate)(const char* sha256Hex);
  // The folder (UTF-8, ending with '/') whose pages the scheme of stored
  // pages serves: "ovpage://stored/<name>.htm" is the file <name>.htm of it.
  // Null or empty serves none.
  void (*setStoredPageFolder)(const char* folder);
};

constexpr int kWebEngineModuleVersion = 3;
// The scheme of the pages the program stored itself. Its pages have an
// origin of their own that reaches nothing (no local files, no other page's
// storage); what they may fetch is decided by acceptRequest.
constexpr char kStoredPageScheme[] = "ovpage";
constexpr char16_t kStoredPagePrefix[] = u"ovpage://stored/";
constexpr char kWebEngineModuleFile[] = "libovwebengine.so";
// The one name the program looks up in the module.
#define OV_WEBENGINE_ENTRY "OvWebEngineModule"
extern "C" const WebEngineModule* OvWebEngineModule();
