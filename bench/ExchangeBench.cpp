// Speed of an Exchange database backup through the bridge: a 2 GiB database
// of the simulated server read with 64 KiB reads through esestub, which
// forwards every read over its pipe to esehost and the ESE client there,
// beside the same file copied through a plain Unix socket pair with the same
// read size, and beside that copy made the bridge's way, one request and one
// reply per read, with nothing else around it: the floor of any bridge that
// waits for each read's answer. The caller binds esestub by name, as a backup program does; the
// data lives under /tmp and is removed at exit.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exchange/ESEBackupTypes.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/Registry.h"
#include "util/PathUtil.h"

namespace {

constexpr size_t kDatabaseSize = size_t(2) << 30;
constexpr DWORD kReadSize = 64 * 1024;

void SetSetting(HKEY key, const char* name, const std::string& text) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
}

// A simulated server with one database, the settings that point esestub at
// esehost and the ESE client, and esestub bound.
class CBenchServer {
 public:
  CBenchServer() {
    m_home = std::filesystem::path("/tmp") / ("ovbench-exchange-" + std::to_string(std::random_device{}()));
    m_database = m_home / "server" / "SRV" / "SG" / "DB" / "db.edb";
    std::filesystem::create_directories(m_database.parent_path());
    setenv("OVINDO_HOME", m_home.c_str(), 1);
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(7);
    for (char& c : block) c = static_cast<char>(random());
    std::ofstream out(m_database, std::ios::binary);
    for (size_t done = 0; done < kDatabaseSize; done += block.size()) {
      block[done / block.size() % block.size()] ^= 1;
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    std::string bin = Narrow(GetProgramFolder());
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\MSExchangeIS", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      SetSetting(key, "SimulatedServerRoot", (m_home / "server").string());
      SetSetting(key, "64bitApiDll", bin + "esebcli2.so");
      RegCloseKey(key);
    }
    m_stub = dlopen((bin + "esestub.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_stub) {
      prepare = reinterpret_cast<PFN_HrESEBackupPrepare>(dlsym(m_stub, "HrESEBackupPrepare"));
      freeInstances = reinterpret_cast<PFN_ESEBackupFreeInstanceInfo>(dlsym(m_stub, "ESEBackupFreeInstanceInfo"));
      setup = reinterpret_cast<PFN_HrESEBackupSetup>(dlsym(m_stub, "HrESEBackupSetup"));
      open = reinterpret_cast<PFN_HrESEBackupOpenFile>(dlsym(m_stub, "HrESEBackupOpenFile"));
      read = reinterpret_cast<PFN_HrESEBackupReadFile>(dlsym(m_stub, "HrESEBackupReadFile"));
      close = reinterpret_cast<PFN_HrESEBackupCloseFile>(dlsym(m_stub, "HrESEBackupCloseFile"));
      instanceEnd = reinterpret_cast<PFN_HrESEBackupInstanceEnd>(dlsym(m_stub, "HrESEBackupInstanceEnd"));
      end = reinterpret_cast<PFN_HrESEBackupEnd>(dlsym(m_stub, "HrESEBackupEnd"));
    }
  }
  // esestub stays bound until the process ends, as in a backup program: its
  // connection closes with it.
  ~CBenchServer() {
    std::error_code ignored;
    std::filesystem::remove_all(m_home, ignored);
  }
  bool Ready() const { return prepare && freeInstances && setup && open && read && close && instanceEnd && end; }
  const std::filesystem::path& Database() const { return m_database; }

  PFN_HrESEBackupPrepare prepare = nullptr;
  PFN_ESEBackupFreeInstanceInfo freeInstances = nullptr;
  PFN_HrESEBackupSetup setup = nullptr;
  PFN_HrESEBackupOpenFile open = nullptr;
  PFN_HrESEBackupReadFile read = nullptr;
  PFN_HrESEBackupCloseFile close = nullptr;
  PFN_HrESEBackupInstanceEnd instanceEnd = nullptr;
  PFN_HrESEBackupEnd end = nullptr;

 private:
  static std::string Narrow(const KString& text) {
    return Utf16ToUtf8(std::u16string_view(static_cast<const WCHAR*>(text)));
  }

  std::filesystem::path m_home, m_database;
  void* m_stub = nullptr;
};

CBenchServer& Server() {
  static CBenchServer server;
  return server;
}

// Bytes of the database read through esestub and esehost.
size_t BackupThroughBridge(CBenchServer& server, std::vector<char>& buffer) {
  std::u16string serverName = u"SRV", annotation = u"Microsoft Information Store";
  std::string path = server.Database().string();
  std::u16string file = Utf8ToUtf16(path);
  DWORD count = 0;
  ESE_INSTANCE* instances = nullptr;
  HCCX context = nullptr;
  if (server.prepare(serverName.data(), annotation.data(), &count, &instances, &context) != 0) return 0;
  size_t total = 0;
  void* handle = nullptr;
  LARGE_INTEGER size{};
  if (count == 1 && server.setup(context, instances[0].hInstanceId, ESE_BACKUP_TYPE_FULL) == 0) {
    if (server.open(context, file.data(), kReadSize, 1, &handle, &size) == 0) {
      DWORD got = 0;
      while (server.read(context, handle, buffer.data(), kReadSize, &got) == 0 && got) total += got;
      server.close(context, handle);
    }
    server.instanceEnd(context, 0);
  }
  server.freeInstances(count, instances);
  server.end(context);
  return total;
}

void BM_DatabaseBackupThroughEsestubAndEsehost(benchmark::State& state) {
  CBenchServer& server = Server();
  if (!server.Ready()) {
    state.SkipWithError("esestub could not be bound");
    return;
  }
  std::vector<char> buffer(kReadSize);
  for (auto _ : state) {
    size_t total = BackupThroughBridge(server, buffer);
    if (total != kDatabaseSize) {
      state.SkipWithError("the backup read a wrong number of bytes");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDatabaseSize));
}

// Runs one pass of a yardstick: `serve(fd)` sends the database from one end
// of a Unix socket pair on its own thread, `take(fd)` receives it at the
// other end and returns the byte count. False (the benchmark skipped) on
// any failure.
template <class Serve, class Take>
bool PassOverSocketPair(benchmark::State& state, Serve serve, Take take) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    state.SkipWithError("no socket pair");
    return false;
  }
  std::thread server([&] {
    serve(pair[0]);
    ::close(pair[0]);
  });
  const size_t total = take(pair[1]);
  ::close(pair[1]);
  server.join();
  if (total != kDatabaseSize) {
    state.SkipWithError("the copy read a wrong number of bytes");
    return false;
  }
  return true;
}

void BM_DatabaseCopyThroughSocketPair(benchmark::State& state) {
  CBenchServer& server = Server();
  std::vector<char> buffer(kReadSize);
  auto serve = [&](int socket) {
    int fd = ::open(server.Database().c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> block(kReadSize);
    for (ssize_t n; fd >= 0 && (n = ::read(fd, block.data(), block.size())) > 0;)
      for (ssize_t sent = 0, w; sent < n; sent += w)
        if ((w = ::write(socket, block.data() + sent, n - sent)) <= 0) break;
    if (fd >= 0) ::close(fd);
  };
  auto take = [&](int socket) {
    size_t total = 0;
    for (ssize_t n; (n = ::read(socket, buffer.data(), buffer.size())) > 0;) total += n;
    return total;
  };
  for (auto _ : state)
    if (!PassOverSocketPair(state, serve, take)) return;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDatabaseSize));
}

// Each read asks with 8 bytes and waits for a reply of an 8-byte header and
// the bytes, as esestub does of esehost.
void BM_DatabaseRoundTripsThroughSocketPair(benchmark::State& state) {
  CBenchServer& server = Server();
  std::vector<char> buffer(kReadSize);
  auto serve = [&](int socket) {
    int fd = ::open(server.Database().c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> reply(8 + kReadSize);
    char request[8];
    while (fd >= 0 && recv(socket, request, 8, MSG_WAITALL) == 8) {
      ssize_t n = ::read(fd, reply.data() + 8, kReadSize);
      if (n < 0) n = 0;
      memcpy(reply.data(), &n, 8);
      if (send(socket, reply.data(), 8 + static_cast<size_t>(n), MSG_NOSIGNAL) != 8 + n) break;
    }
    if (fd >= 0) ::close(fd);
  };
  auto take = [&](int socket) {
    size_t total = 0;
    char request[8] = {};
    for (;;) {
      int64_t n = 0;
      if (send(socket, request, 8, MSG_NOSIGNAL) != 8 || recv(socket, &n, 8, MSG_WAITALL) != 8 || n <= 0 ||
          recv(socket, buffer.data(), static_cast<size_t>(n), MSG_WAITALL) != n)
        break;
      total += static_cast<size_t>(n);
    }
    return total;
  };
  for (auto _ : state)
    if (!PassOverSocketPair(state, serve, take)) return;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kDatabaseSize));
}

}  // namespace

BENCHMARK(BM_DatabaseCopyThroughSocketPair)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DatabaseRoundTripsThroughSocketPair)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DatabaseBackupThroughEsestubAndEsehost)->Unit(benchmark::kMillisecond)->Iterations(3);
