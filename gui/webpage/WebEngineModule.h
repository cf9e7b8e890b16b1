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
};

constexpr int kWebEngineModuleVersion = 2;
constexpr char kWebEngineModuleFile[] = "libovwebengine.so";
// The one name the program looks up in the module.
#define OV_WEBENGINE_ENTRY "OvWebEngineModule"
extern "C" const WebEngineModule* OvWebEngineModule();
