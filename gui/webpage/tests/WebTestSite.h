#pragma once
// What the web view's tests share: a local HTTPS server of the test's own on
// a free port, serving a folder, and its certificate trusted by the views
// through its fingerprint, for the test only.
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "testing/ServerTestSupport.h"
#include "gui/webpage/WebPageView.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace ov::webtest {

// Before the application is made (the test program's main makes it): the
// engine's page processes cannot use their sandbox when the tests run as
// root, which is allowed here, for the tests only. Nothing else is said
// before it: the views make what the engine needs with the first of them,
// as in the program.
inline const bool g_prepared = [] {
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  return true;
}();

// Serves the files of a folder ("name.redirect" holding an address sends
// "name" there instead), and writes every path asked for into
// "requests.log" of the folder.
inline const char kServerScript[] = R"PY(
import http.server, os, ssl, sys
root, cert, key = sys.argv[1:4]
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def do_GET(self):
        with open(os.path.join(root, 'requests.log'), 'a') as log:
            log.write(self.path + '\n')
        name = self.path.split('?')[0].split('#')[0].rsplit('/', 1)[-1]
        path = os.path.join(root, name)
        if name and os.path.isfile(path + '.redirect'):
            self.send_response(302)
            self.send_header('Location', open(path + '.redirect').read())
            self.send_header('Content-Length', '0')
            self.end_headers(); return
        if not name or not os.path.isfile(path):
            self.send_response(404); self.end_headers(); return
        body = open(path, 'rb').read()
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        self.do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_port, flush=True)
server.serve_forever()
)PY";

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// One served folder.
class CSite {
 public:
  bool Start(const std::string& certificate, const std::string& key) {
    m_folder.Write("server.py", kServerScript);
    return m_server.Start({servertest::PYTHON, m_folder.Native("server.py"), m_folder.Native(""), certificate, key});
  }
  void Write(const std::string& name, const std::string& text) { m_folder.Write(name, text); }
  std::string Address(const std::string& page) const {
    return "https://127.0.0.1:" + std::to_string(m_server.Port()) + "/" + page;
  }
  std::string Requests() const { return ReadFile(m_folder.Native("requests.log")); }
  int Port() const { return m_server.Port(); }

 private:
  ov::test::TempFolder m_folder;
  servertest::CChildServer m_server;
};

// A key and certificate for 127.0.0.1 in the folder, the certificate
// trusted by the web views by its fingerprint (SHA-256 of its DER form).
inline bool MakeTrustedCertificate(const ov::test::TempFolder& folder, std::string& key, std::string& certificate) {
  if (!servertest::MakeServerCertificate(folder.Native(""), key, certificate)) return false;
  const std::string fingerprint = folder.Native("fingerprint.txt");
  const std::string command = "openssl x509 -in '" + certificate + "' -noout -fingerprint -sha256 > '" + fingerprint + "'";
  if (std::system(command.c_str()) != 0) return false;
  const std::string line = ReadFile(fingerprint);
  std::string hex;
  for (char c : line.substr(line.find('=') + 1))
    if (std::isxdigit(static_cast<unsigned char>(c))) hex += c;
  if (hex.size() != 64) return false;
  CWebPageView::SetTrustedCertificate(hex);
  return true;
}

// Lets the engine work until `done` holds; false after a minute (or the
// time given), which only a fault takes.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

// Clicks at the point of the window until `done` holds (a click the engine
// took before the page could take it is lost); whether it came to hold.
inline bool ClickUntil(HWND window, POINT point, const std::function<bool()>& done) {
  for (int attempt = 0; attempt < 60 && !done(); ++attempt) {
    ui::test::ClickAt(window, point);
    WaitFor(done, std::chrono::seconds(1));
  }
  return done();
}

}  // namespace ov::webtest
