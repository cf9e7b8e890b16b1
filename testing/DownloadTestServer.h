#pragma once
// A web server for the download tests, started by the test itself on
// loopback ports (Python's standard library): HTTPS with a test
// certificate made for 127.0.0.1, and a plain HTTP twin. It serves the
// files of a folder by name, and shapes the reply by the first part of the
// path:
//   /<name>        the file, with its length
//   /gated/<name>  the first half, then nothing until /release is asked for,
//                  then the rest (so a test sees a download half done)
//   /held/<name>   nothing at all until /release, then the whole file
//   /cut/<name>    the full length announced, the first half sent, closed
//   /to-http/<name> a redirect to the plain twin's /<name>
//   /release       lets every waiting reply go on
// Every path asked for is written to "requests.log" in the folder.
#include <string>

#include "engine/http/MemoryWinInetDownloader.h"
#include "testing/ServerTestSupport.h"
#include "util/CharSet.h"

namespace servertest {

inline const char* DOWNLOAD_SCRIPT = R"PY(
import http.server, os, ssl, sys, threading
root, cert, key, plain_port = sys.argv[1:5]
release = threading.Event()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args): pass
    def do_GET(self):
        with open(os.path.join(root, 'requests.log'), 'a') as log:
            log.write(self.path + '\n')
        parts = self.path.strip('/').split('/')
        if parts == ['release']:
            release.set()
            self.reply(b'released')
            return
        shape = parts[0] if len(parts) == 2 else ''
        name = parts[-1]
        if shape == 'to-http':
            self.send_response(302)
            self.send_header('Location', 'http://127.0.0.1:%s/%s' % (plain_port, name))
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        path = os.path.join(root, name)
        if not name or name == 'requests.log' or not os.path.isfile(path):
            self.send_response(404); self.send_header('Content-Length', '0'); self.end_headers(); return
        body = open(path, 'rb').read()
        if shape == 'held':
            release.wait()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Content-Type', 'application/octet-stream')
        self.end_headers()
        half = len(body) // 2
        if shape == 'gated':
            self.wfile.write(body[:half]); self.wfile.flush()
            release.wait()
            self.wfile.write(body[half:])
        elif shape == 'cut':
            self.wfile.write(body[:half]); self.wfile.flush()
            self.close_connection = True
        else:
            self.wfile.write(body)
    def reply(self, body):
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
if cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_port, flush=True)
server.serve_forever()
)PY";

class CDownloadServer {
 public:
  // Serves `root`; the script and the certificate go to `folder`.
  bool Start(const std::string& folder, const std::string& root) {
    m_strRoot = root;
    const std::string script = folder + "/downloadserver.py";
    std::ofstream(script) << DOWNLOAD_SCRIPT;
    std::filesystem::create_directories(root);
    if (!MakeServerCertificate(folder, m_strKey, m_strCertificate)) return false;
    if (!m_Plain.Start({PYTHON, script, root, "", "", "0"})) return false;
    return m_Secure.Start({PYTHON, script, root, m_strCertificate, m_strKey, std::to_string(m_Plain.Port())});
  }
  std::string Secure(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_Secure.Port()) + path;
  }
  std::string Plain(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_Plain.Port()) + path;
  }
  // The certificate a client must trust to reach the HTTPS server.
  const std::string& Certificate() const { return m_strCertificate; }
  // Lets the gated and held replies go on; true when the server answered.
  bool Release() const {
    CDynamicMemoryBlock reply;
    const KString address = KString::GetStringFromANSI(Secure("/release").c_str(), CP_UTF8);
    CMemoryWinInetDownloader downloader(address, reply);
    const KString trust = KString::GetStringFromANSI(m_strCertificate.c_str(), CP_UTF8);
    downloader.SetTrustFile(trust);
    return downloader.Download(1) != 0;
  }
  std::string Requests() const {
    std::ifstream in(m_strRoot + "/requests.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string m_strRoot, m_strKey, m_strCertificate;
  CChildServer m_Plain, m_Secure;
};

}  // namespace servertest
