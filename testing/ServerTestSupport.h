#pragma once
// Real servers for the storage tests, started by the tests themselves on
// free loopback ports: an FTP server (pyftpdlib, with or without TLS), a
// second one (vsftpd) that protects data connections too, and an SMTP
// server (aiosmtpd) that keeps every message it receives. Each is a
// child process that prints its port once it listens, so a test waits for
// that line, never for a time. Test certificates are made with the openssl
// program, for 127.0.0.1 and localhost.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/LoopbackPort.h"

extern char** environ;

namespace servertest {

// The system's Python, which has the servers' Debian packages.
constexpr const char* PYTHON = "/usr/bin/python3";

inline bool HavePythonModule(const char* module) {
  const std::string command = std::string(PYTHON) + " -c 'import " + module + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A key and a self-signed certificate naming 127.0.0.1 and localhost, in
// one PEM file each.
inline bool MakeServerCertificate(const std::string& folder, std::string& key, std::string& certificate) {
  key = folder + "/server.key";
  certificate = folder + "/server.pem";
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                              "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                              key + "' -out '" + certificate + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Ends a child at once and reaps it; the id is cleared.
inline void KillChild(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  pid = -1;
}

// A child process that prints the port it listens on: as its first line,
// or, with a marker, after the last ':' of the first line that holds the
// marker. Its output is not read after that line, but stays open until
// the child is stopped, so that a later line never kills it.
class CChildServer {
 public:
  CChildServer() = default;
  CChildServer(const CChildServer&) = delete;
  CChildServer& operator=(const CChildServer&) = delete;
  ~CChildServer() { Stop(); }

  bool Start(const std::vector<std::string>& arguments, const std::string& marker = "") {
    Stop();
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
      close(out[0]);
      m_pid = -1;
      return false;
    }
    m_fdOut = out[0];
    m_port = 0;
    std::string line;
    char c;
    while (read(m_fdOut, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (marker.empty()) {
        m_port = atoi(line.c_str());
        break;
      }
      if (line.find(marker) != std::string::npos) {
        m_port = atoi(line.c_str() + line.rfind(':') + 1);
        break;
      }
      line.clear();
    }
    if (m_port <= 0) Stop();
    return m_port > 0;
  }
  // Ends the server at once, as a crash or a pulled cable would.
  void Stop() {
    KillChild(m_pid);
    if (m_fdOut >= 0) close(m_fdOut);
    m_fdOut = -1;
  }
  // Waits for a server that ends by itself (it was told to die).
  void WaitEnded() {
    if (m_pid <= 0) return;
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
  }
  int Port() const { return m_port; }

 private:
  pid_t m_pid = -1;
  int m_fdOut = -1;
  int m_port = 0;
};

// pyftpdlib serving `root` to one user. With a certificate it offers
// AUTH TLS; `dieAfterBytes` > 0 makes the server end itself once an upload
// has brought that many bytes (a server that goes down mid-upload). A
// server that lies (`lie`) sends 32 MiB of zeros after each archive (a
// ".zip" file) it sends, and says of every file's size either 2^62 bytes
// ("size") or nothing ("nosize"); a full server ("full") refuses every
// upload for want of room (452), in the words such servers use.
inline const char* FTP_SCRIPT = R"PY(
import os, sys, logging
logging.basicConfig(level=logging.ERROR)
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, DTPHandler, TLS_FTPHandler, TLS_DTPHandler
from pyftpdlib.servers import FTPServer
root, user, password, cert, key, die, port = sys.argv[1:8]
lie = sys.argv[8] if len(sys.argv) > 8 else ""
die = int(die)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
handler = TLS_FTPHandler if cert else FTPHandler
dtp = TLS_DTPHandler if cert else DTPHandler
received = [0]
class Dtp(dtp):
    def handle_read(self):
        super().handle_read()
        if die > 0 and self.receive:
            received[0] = self.tot_bytes_received
            if received[0] >= die:
                os._exit(3)
    handle_read_event = handle_read
handler.dtp_handler = Dtp
if lie == "full":
    class Full(handler):
        def ftp_STOR(self, file, mode="w"):
            self.respond("452 Insufficient storage space in system.")
    handler = Full
elif lie:
    class Liar(handler):
        def ftp_SIZE(self, path):
            self.respond("213 4611686018427387904" if lie == "size" else "502 Command not implemented.")
        def ftp_RETR(self, file):
            if not file.endswith(".zip"):
                return super().ftp_RETR(file)
            with open(file, "rb") as whole:
                data = whole.read()
            self.push_dtp_data(data + bytes(32 << 20), cmd="RETR")
            return file
    handler = Liar
handler.authorizer = authorizer
handler.passive_ports = None
handler.permit_foreign_addresses = False
if cert:
    handler.certfile = cert
    handler.keyfile = key
    handler.tls_control_required = False
    handler.tls_data_required = False
server = FTPServer(("127.0.0.1", int(port)), handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever(handle_exit=False)
)PY";

class CFtpServer {
 public:
  bool Start(const std::string& folder, const std::string& root, const std::string& certificate = "",
             const std::string& key = "", long dieAfterBytes = 0, int port = 0, const std::string& lie = "") {
    const std::string script = folder + "/ftpserver.py";
    std::ofstream(script) << FTP_SCRIPT;
    std::filesystem::create_directories(root);
    return m_Child.Start({PYTHON, script, root, USER, PASSWORD, certificate, key, std::to_string(dieAfterBytes),
                          std::to_string(port), lie});
  }
  void Stop() { m_Child.Stop(); }
  void WaitEnded() { m_Child.WaitEnded(); }
  int Port() const { return m_Child.Port(); }

  static constexpr const char* USER = "backup";
  static constexpr const char* PASSWORD = "ftp secret 1";

 private:
  CChildServer m_Child;
};

// A server that takes connections (the kernel's backlog does) and never
// answers: it keeps a client waiting until the client gives up or is
// cancelled.
class CSilentServer {
 public:
  CSilentServer() = default;
  CSilentServer(const CSilentServer&) = delete;
  CSilentServer& operator=(const CSilentServer&) = delete;
  ~CSilentServer() {
    if (m_fd >= 0) close(m_fd);
  }
  // Listens on a free loopback port; false when it cannot.
  bool Start() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_fd, 4) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return false;
    m_nPort = ntohs(address.sin_port);
    return true;
  }
  int Port() const { return m_nPort; }

 private:
  int m_fd = -1;
  int m_nPort = 0;
};

// vsftpd serving `root` on a loopback port of its own, run as the user who
// runs the tests (it drops no rights and needs no account: the logon is
// the anonymous one, which may write). TLS is required for the logon and
// for every data connection: explicit (AUTH TLS) or, with `implicit`,
// from the first byte.
class CVsftpdServer {
 public:
  static constexpr const char* PROGRAM = "/usr/sbin/vsftpd";
  static constexpr const char* USER = "anonymous";
  static constexpr const char* PASSWORD = "backup@localhost";

  static bool IsInstalled() { return access(PROGRAM, X_OK) == 0; }

  CVsftpdServer() = default;
  CVsftpdServer(const CVsftpdServer&) = delete;
  CVsftpdServer& operator=(const CVsftpdServer&) = delete;
  ~CVsftpdServer() { Stop(); }

  // vsftpd listens on the port it is told: one another program takes
  // meanwhile makes it end, and it is started again on another.
  bool Start(const std::string& folder, const std::string& root, const std::string& certificate,
             const std::string& key, bool implicit) {
    std::filesystem::create_directories(root);
    return ov::test::StartOnFreePort([&](unsigned port) { return StartOn(port, folder, root, certificate, key, implicit); },
                                     20) != 0;
  }
  void Stop() { KillChild(m_pid); }
  int Port() const { return m_port; }
  // What vsftpd said when it refused to start.
  std::string Errors() const {
    std::ifstream in(m_strErrors);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  bool StartOn(unsigned port, const std::string& folder, const std::string& root, const std::string& certificate,
               const std::string& key, bool implicit) {
    Stop();
    m_port = static_cast<int>(port);
    const std::string config = folder + "/vsftpd.conf";
    std::ofstream(config) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << m_port
                          << "\nbackground=NO\nrun_as_launching_user=YES\nanonymous_enable=YES\nlocal_enable=NO\n"
                             "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                             "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=077\n"
                             "anon_root="
                          << root
                          << "\npasv_enable=YES\npasv_address=127.0.0.1\nseccomp_sandbox=NO\nisolate=NO\n"
                             "isolate_network=NO\nssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\n"
                             "force_anon_data_ssl=YES\nrequire_ssl_reuse=NO\nimplicit_ssl="
                          << (implicit ? "YES" : "NO") << "\nrsa_cert_file=" << certificate
                          << "\nrsa_private_key_file=" << key << "\nxferlog_enable=NO\nsecure_chroot_dir=" << folder
                          << "\n";
    // vsftpd writes its start-up refusals to its standard input.
    m_strErrors = folder + "/vsftpd.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, m_strErrors.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(PROGRAM), const_cast<char*>(config.c_str()), nullptr};
    const int spawned = posix_spawn(&m_pid, PROGRAM, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      m_pid = -1;
      return false;
    }
    // It prints nothing once it listens: the port is tried until it
    // answers, or the server has ended, for at most ten seconds.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (Answers()) return true;
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        return false;
      }
      poll(nullptr, 0, 10);
    }
    Stop();
    return false;
  }
  bool Answers() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(m_port));
    const bool connected = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) close(fd);
    return connected;
  }

  pid_t m_pid = -1;
  int m_port = 0;
  std::string m_strErrors;
};

// aiosmtpd keeping each message: "<n>.eml" (the whole message), and for
// each part "<n>.part<k>" with its decoded bytes and "<n>.part<k>.name"
// with its file name; "<n>.rcpt" holds the recipients. With a certificate
// it offers STARTTLS, and a logon is accepted only with USER and PASSWORD
// (and only inside TLS).
inline const char* SMTP_SCRIPT = R"PY(
import asyncio, os, ssl, sys
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword
from email import message_from_bytes, policy
folder, cert, key, user, password = sys.argv[1:6]
count = [0]
class Keeper:
    async def handle_DATA(self, server, session, envelope):
        count[0] += 1
        base = os.path.join(folder, str(count[0]))
        with open(base + ".eml", "wb") as f: f.write(envelope.original_content)
        with open(base + ".rcpt", "w") as f: f.write("\n".join(envelope.rcpt_tos))
        message = message_from_bytes(envelope.original_content, policy=policy.default)
        k = 0
        for part in message.walk():
            if part.is_multipart(): continue
            k += 1
            with open("%s.part%d" % (base, k), "wb") as f: f.write(part.get_payload(decode=True) or b"")
            with open("%s.part%d.name" % (base, k), "w") as f: f.write(part.get_filename() or "")
        with open(base + ".subject", "w") as f: f.write(str(message["subject"]))
        return "250 OK"
def check(server, session, envelope, mechanism, data):
    if isinstance(data, LoginPassword) and data.login.decode() == user and data.password.decode() == password:
        return AuthResult(success=True)
    return AuthResult(success=False, handled=False)
context = None
if cert:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
import socket
probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()
controller = Controller(Keeper(), hostname="127.0.0.1", port=port, tls_context=context,
                        authenticator=check, auth_require_tls=True, auth_required=False)
controller.start()
print(port, flush=True)
import threading
threading.Event().wait()
)PY";

class CSmtpServer {
 public:
  bool Start(const std::string& folder, const std::string& mailFolder, const std::string& certificate = "",
             const std::string& key = "") {
    const std::string script = folder + "/smtpserver.py";
    std::ofstream(script) << SMTP_SCRIPT;
    std::filesystem::create_directories(mailFolder);
    return m_Child.Start({PYTHON, script, mailFolder, certificate, key, USER, PASSWORD});
  }
  void Stop() { m_Child.Stop(); }
  int Port() const { return m_Child.Port(); }

  static constexpr const char* USER = "sender";
  static constexpr const char* PASSWORD = "smtp secret 2";

 private:
  CChildServer m_Child;
};

// A web service over HTTPS: serves the files of a folder by the last part
// of the path (before '?'), and writes every path asked for into
// "requests.log" of the folder. Arguments: the folder, the certificate,
// its key, and the port (0 or none: one the kernel picks, printed).
inline constexpr char kWebServiceScript[] = R"PY(
import http.server, os, ssl, sys
root, cert, key = sys.argv[1:4]
port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args): pass
    def do_GET(self):
        with open(os.path.join(root, 'requests.log'), 'a') as log:
            log.write(self.path + '\n')
        name = self.path.split('?')[0].rsplit('/', 1)[-1]
        path = os.path.join(root, name)
        if not name or not os.path.isfile(path):
            self.send_response(404); self.end_headers(); return
        body = open(path, 'rb').read()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_port, flush=True)
server.serve_forever()
)PY";

}  // namespace servertest
