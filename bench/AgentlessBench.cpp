// The agent over loopback: reading a large file with 1 MiB READs (plain and
// TLS, and through the engine's agentless file system) against sending the
// same file through a plain socket pair, many sessions reading small files,
// and the processor time of an idle agent.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agentless/AgentlessNetworkServer.h"
#include "agentless/AgentlessRequest.h"
#include "agentless/AgentlessSettings.h"
#include "agentless/tests/AgentlessTestSupport.h"
#include "bench/BenchSupport.h"
#include "bench/ProcessCpu.h"
#include "engine/core/BackupExecutor.h"
#include "engine/core/DirInfo.h"
#include "engine/agentclient/AgentlessFileSystem.h"
#include "platform/win32/FileHandle.h"
#include "util/FileAPI.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/PamLogon.h"
#include "util/BlowFish.h"
#include "util/DynamicMemoryBlock.h"
#include "util/NetworkSocket.h"
#include "util/SystemUtil.h"
#include "testing/TempFolder.h"
#include "util/tests/NetTestSupport.h"

namespace {

constexpr size_t kLarge = size_t(1) << 30;
constexpr unsigned kRead = 1u << 20;
constexpr int kSmallFiles = 200;
constexpr const char* kPassword = "bench password";
constexpr const char* kComputer = "BENCHPC";

std::string Utf8(const KString& text) { return Utf16ToUtf8(static_cast<const TCHAR*>(text)); }
KString Text(const std::string& text) { return KString(Utf8ToUtf16(text).c_str()); }

// OVINDO_HOME with a logon configuration that accepts this process's
// account with kPassword, the data files, and a TLS key pair.
struct CHome {
  ov::test::TempFolder folder;
  std::string large, smallDir;
  nettest::CertificatePair certificate;
  bool tls = false;

  CHome() {
    const std::string& home = folder.Native();
    setenv("OVINDO_HOME", home.c_str(), 1);
    std::filesystem::create_directories(home + "/pam.d");
    std::string checker = home + "/check-password";
    std::ofstream(checker) << "#!/bin/sh\n[ \"$(tr -d '\\000')\" = '" << kPassword << "' ]\n";
    std::filesystem::permissions(checker, std::filesystem::perms::owner_all);
    // A failed check waits two seconds, as Debian's pam_unix makes it wait.
    std::ofstream(home + "/pam.d/ovindo-agentless")
        << "auth optional pam_faildelay.so delay=2000000\n"
        << "auth requisite pam_succeed_if.so quiet user = " << Utf8(GetUserNameW()) << "\n"
        << "auth required pam_exec.so quiet expose_authtok " << checker << "\n"
        << "account required pam_permit.so\n";
    SetPamConfigurationFolder((home + "/pam.d").c_str());
    large = home + "/large.bin";
    {
      std::ofstream out(large, std::ios::binary);
      std::vector<char> chunk(kRead);
      for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 3);
      for (size_t done = 0; done < kLarge; done += kRead) out.write(chunk.data(), kRead);
    }
    // Written back before timing, so that the disk is not busy beside it.
    int fd = open(large.c_str(), O_RDONLY);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
    smallDir = home + "/small";
    std::filesystem::create_directories(smallDir);
    for (int i = 0; i < kSmallFiles; ++i)
      std::ofstream(smallDir + "/f" + std::to_string(i), std::ios::binary) << std::string(4000 + i, 'a' + i % 26);
    tls = nettest::MakeCertificate(folder, "bench", certificate);
  }
};

CHome& Home() {
  static CHome home;
  return home;
}

// The agent, in this process, on a free loopback port.
struct CAgent {
  CAgentlessSettings settings;
  std::unique_ptr<CAgentlessNetworkServer> server;
  explicit CAgent(bool tls) {
    settings.strComputerName = Text(kComputer);
    settings.strAccountName = GetUserNameW();
    settings.strLogPath = Text(Home().folder.Native("agent.log"));
    settings.nSSLFlags = tls ? 1 : 0;
    settings.nMaxConnections = 128;  // the small-file run opens 100 sessions at once
    for (int attempt = 0; attempt < 5 && !server; ++attempt) {
      CNetworkSocket probe;
      int port = 0;
      char address[CNetworkSocket::ADDRESS_LENGTH];
      probe.Listen(0, 1, _T("127.0.0.1"));
      probe.GetAddress(address, &port, 0);
      probe.Close();
      settings.nPort = static_cast<unsigned>(port);
      server = std::make_unique<CAgentlessNetworkServer>(settings);
      if (!server->Start()) server.reset();
    }
  }
  ~CAgent() {
    if (server) server->Stop();
  }
};

// The engine's side of a session.
class CClient {
 public:
  CClient() { SetBlowfishKeyFromText(m_cipher, MakeSessionKeyText(GetUserNameW(), Text(kComputer))); }

  bool Connect(unsigned port, bool tls) {
    if (!m_socket.Connect(_T("127.0.0.1"), static_cast<int>(port))) return false;
    if (tls &&
        !m_socket.SetSSLServerMode(nettest::Text(Home().certificate.key), nettest::Text(Home().certificate.certificate)))
      return false;
    return Request(std::string("LIST ") + kPassword) && m_last == "100 OK";
  }
  // Sends one request and reads the reply lines; the raw bytes ("300 n")
  // are appended to `data`. False when the connection failed.
  bool Request(const std::string& line, CDynamicMemoryBlock* data = nullptr) {
    std::u16string text = Utf8ToUtf16(line);
    std::string plain;
    for (char16_t unit : text) {
      plain += static_cast<char>(unit & 0xFF);
      plain += static_cast<char>(unit >> 8);
    }
    int padded = CBlowFish::GetPaddedLength(static_cast<int>(plain.size()));
    std::string frame(4 + static_cast<size_t>(padded), '\0');
    for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<char>(static_cast<unsigned>(padded) >> (8 * i));
    m_cipher.EncryptBuffer(reinterpret_cast<const unsigned char*>(plain.data()),
                           reinterpret_cast<unsigned char*>(frame.data() + 4), static_cast<int>(plain.size()));
    if (m_socket.Send(reinterpret_cast<const unsigned char*>(frame.data()), static_cast<int>(frame.size())) !=
        static_cast<int>(frame.size()))
      return false;
    m_first.clear();
    unsigned long raw = 0;
    for (;;) {
      KString reply;
      if (!m_socket.RecvLine(reply)) return false;
      m_last = Utf8(reply);
      if (m_last.empty()) return false;
      if (m_first.empty()) m_first = m_last;
      if (m_last.rfind("300 ", 0) == 0) raw = std::stoul(m_last.substr(4));
      if (m_last == "100 OK" || m_last.rfind("500 ", 0) == 0) break;
    }
    if (raw) {
      CDynamicMemoryBlock scratch;
      CDynamicMemoryBlock& block = data ? *data : scratch;
      unsigned before = block.GetSize();
      if (!m_socket.RecvBlock(block, static_cast<unsigned>(raw)) || block.GetSize() - before != raw) return false;
    }
    return true;
  }
  const std::string& First() const { return m_first; }
  const std::string& Last() const { return m_last; }

 private:
  CBlowFish m_cipher;
  CNetworkSocket m_socket;
  std::string m_first, m_last;
};

std::string AgentPath(const std::string& local) { return std::string("\\\\") + kComputer + local; }

// The id of an OPEN reply "200 id,metadata,inline".
std::string OpenId(const std::string& reply) {
  if (reply.rfind("200 ", 0) != 0) return std::string();
  return reply.substr(4, reply.find(',') - 4);
}

// Reads the whole file with READs of `size` bytes into `block`; false on any
// failure or when more than `expected` bytes come.
bool ReadThrough(CClient& client, const std::string& path, unsigned size, size_t expected,
                 CDynamicMemoryBlock& block) {
  if (!client.Request("OPEN 0 0 0 0 " + AgentPath(path))) return false;
  std::string id = OpenId(client.First());
  if (id.empty()) return false;
  for (size_t reads = 0;; ++reads) {
    if (reads > expected / size + 1) return false;
    unsigned before = block.GetSize();
    if (!client.Request("READ " + id + " " + std::to_string(size), &block)) return false;
    if (client.First().rfind("200 ", 0) != 0 || client.First().rfind("200 -1", 0) == 0) return false;
    if (block.GetSize() == before || client.First().find(",1,") != std::string::npos) break;
  }
  return client.Request("CLOSE " + id);
}

// The yardstick: the same file sent with 1 MiB reads and writes through a
// plain loopback socket pair and received into memory ("cat" over TCP).
void CatOverSocketPair(benchmark::State& state) {
  const std::string& file = Home().large;
  std::vector<char> target(kLarge);
  for (auto _ : state) {
    CNetworkSocket listener, client, server;
    int port = 0;
    char address[CNetworkSocket::ADDRESS_LENGTH];
    listener.Listen(0, 1, _T("127.0.0.1"));
    listener.GetAddress(address, &port, 0);
    client.Connect(_T("127.0.0.1"), port);
    server.Attach(listener.Accept(nullptr, 10000));
    int in = static_cast<int>(server.GetSocket()), out = static_cast<int>(client.GetSocket());
    std::thread writer([&] {
      int fd = open(file.c_str(), O_RDONLY);
      std::vector<char> chunk(kRead);
      for (;;) {
        ssize_t n = read(fd, chunk.data(), chunk.size());
        if (n <= 0 || send(out, chunk.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
      }
      close(fd);
    });
    size_t done = 0;
    while (done < kLarge) {
      ssize_t n = recv(in, target.data() + done, kLarge - done, 0);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    writer.join();
    if (done != kLarge) state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLarge));
}
BENCHMARK(CatOverSocketPair)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// While it lives, whole pages of [data, data + size) are not mapped into
// forked children.
class CKeptOutOfForks {
 public:
  CKeptOutOfForks(void* data, size_t size) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(page - 1);
    if (end > begin && madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTFORK) == 0) {
      m_begin = reinterpret_cast<void*>(begin);
      m_size = end - begin;
    }
  }
  // The memory goes back to the allocator as it was found.
  ~CKeptOutOfForks() {
    if (m_begin) madvise(m_begin, m_size, MADV_DOFORK);
  }
  CKeptOutOfForks(const CKeptOutOfForks&) = delete;
  CKeptOutOfForks& operator=(const CKeptOutOfForks&) = delete;

 private:
  void* m_begin = nullptr;
  size_t m_size = 0;
};

void ReadLargeFile(benchmark::State& state, bool tls) {
  if (tls && !Home().tls) {
    state.SkipWithError("no OpenSSL");
    return;
  }
  CAgent agent(tls);
  if (!agent.server) {
    state.SkipWithError("the agent did not start");
    return;
  }
  CDynamicMemoryBlock block;
  block.Realloc(static_cast<unsigned>(kLarge) + kRead);
  // Touched once like the yardstick's target, so that both measure moving
  // bytes rather than first-touch page faults.
  std::memset(block.GetData(), 0xA5, block.GetAllocatedSize());
  // The agent runs in this process here, and the logon check that it starts
  // forks it: every page of the block would turn copy-on-write at each logon
  // and fault once more when the reply is written into it, which costs more
  // than the transfer itself. An engine has a process of its own, so the
  // block is kept out of those forks.
  CKeptOutOfForks keptOut(block.GetData(), block.GetAllocatedSize());
  for (auto _ : state) {
    CClient client;
    if (!client.Connect(agent.settings.nPort, tls)) {
      state.SkipWithError("no session");
      return;
    }
    block.SetSize(0);
    if (!ReadThrough(client, Home().large, kRead, kLarge, block) || block.GetSize() != kLarge) {
      state.SkipWithError("the read failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLarge));
}
void AgentReadLargeFile(benchmark::State& state) { ReadLargeFile(state, false); }
BENCHMARK(AgentReadLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
void AgentReadLargeFileTls(benchmark::State& state) { ReadLargeFile(state, true); }
BENCHMARK(AgentReadLargeFileTls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Makes the agent's files readable through the engine's file system plug-in
// (as "\\\\BENCHPC/path"), over TLS with the engine's key and certificate.
void ReachThroughFileSystem(const CAgent& agent) {
  static CAgentlessFileSystem* system = [] {
    auto* made = new CAgentlessFileSystem;  // lives as long as the program, as the engine's does
    CFileAPI::add_file_system(made);
    return made;
  }();
  // The engine's key and certificate in one PEM file, as its record keeps them.
  const std::string pem = Home().folder.Native("engine.pem");
  {
    std::ifstream key(Home().certificate.key, std::ios::binary), certificate(Home().certificate.certificate, std::ios::binary);
    std::ofstream(pem, std::ios::binary) << key.rdbuf() << certificate.rdbuf();
  }
  CAgentlessFileSystem::CComputerData record;
  record.m_strComputerName = Text(kComputer);
  record.m_strUserName = GetUserNameW();
  record.m_strPassword = Text(kPassword);
  record.m_strFirstPEMFile = Text(pem);
  record.m_nPort = static_cast<int>(agent.settings.nPort);
  record.m_strAddress = _T("127.0.0.1");
  // Confirmed as the user does: by the fingerprint the agent logs.
  record.m_strAgentFingerprint = CNetworkSocket::GetCertificateFingerprint(agent.settings.strOwnCertificate);
  system->AddComputer(record);
}

// A TLS agent whose files the engine's plug-in reaches; null (the benchmark
// skipped) when there is no OpenSSL or the agent did not start.
std::unique_ptr<CAgent> StartReachableAgent(benchmark::State& state) {
  if (!Home().tls) {
    state.SkipWithError("no OpenSSL");
    return nullptr;
  }
  auto agent = std::make_unique<CAgent>(true);
  if (!agent->server) {
    state.SkipWithError("the agent did not start");
    return nullptr;
  }
  ReachThroughFileSystem(*agent);
  return agent;
}

// The same file read by the engine's client: CAgentlessFileSystem as a file
// system plug-in over TLS (the client never logs on without it), 1 MiB at a
// time as a backup reads, against CatOverSocketPair.
void AgentlessFileSystemReadLargeFile(benchmark::State& state) {
  std::unique_ptr<CAgent> agent = StartReachableAgent(state);
  if (!agent) return;
  const KString path = CAgentlessFileSystem::MakePath(Text(kComputer), Text(Home().large));
  std::vector<char> target(kLarge);
  // Touched once like the yardstick's target; kept out of the logon's forks
  // for the reason ReadLargeFile gives.
  std::memset(target.data(), 0xA5, target.size());
  CKeptOutOfForks keptOut(target.data(), target.size());
  for (auto _ : state) {
    CFileHandle file = CFileAPI::open_rb(path);
    if (file.IsFailed()) {
      state.SkipWithError("the file cannot be opened through the agent");
      return;
    }
    size_t done = 0;
    for (int got; done < kLarge && (got = CFileAPI::read(file, target.data() + done, kRead)) > 0;)
      done += static_cast<size_t>(got);
    CFileAPI::close(file);
    if (done != kLarge) {
      state.SkipWithError("short read");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLarge));
}
BENCHMARK(AgentlessFileSystemReadLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A full backup of a tree that lies on the agent (the set's source is the
// agent's path, read over TLS) against a full backup of the same tree as a
// local folder, both in each iteration: 2,000 text files of 1-100 KiB.
void AgentBackupTree(benchmark::State& state) {
  std::unique_ptr<CAgent> agent = StartReachableAgent(state);
  if (!agent) return;
  static const uint64_t bytes = ovbench::WriteTextTree(Home().folder, "tree", 2000, 1024, 100 * 1024);
  const std::string tree = Home().folder.Native("tree");
  int sets = 0;
  auto backup = [&](const KString& source) {
    CDirInfo set;
    set.m_strName = Text("agent-bench-" + std::to_string(++sets));
    const std::string store = Home().folder.Native("store-" + std::to_string(sets));
    set.m_strStoragePath = Text(store + "/");
    set.m_IncludeList.Add(TRUE, source, _T(""), _T(""));
    int result = 0;
    const auto start = std::chrono::steady_clock::now();
    result = set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ignored;
    std::filesystem::remove_all(store, ignored);
    return result == CBackupExecutor::RESULT_OK ? seconds : -1.0;
  };
  for (auto _ : state) {
    const double local = backup(Text(tree + "/"));
    const double remote = backup(CAgentlessFileSystem::MakePath(Text(kComputer), Text(tree + "/")));
    if (local < 0 || remote < 0) {
      state.SkipWithError("a backup failed");
      return;
    }
    state.SetIterationTime(remote);
    state.counters["local_s"] = local;
    state.counters["agent_s"] = remote;
    state.counters["agent_per_local_throughput"] = local / remote;
  }
  state.counters["MiB"] = static_cast<double>(bytes) / (1 << 20);
  state.counters["load"] = ovbench::LoadAverage();
}
BENCHMARK(AgentBackupTree)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// Many small files, one session each at a time, from `state.range(0)`
// sessions at once; files per second.
void AgentSmallFiles(benchmark::State& state) {
  CAgent agent(false);
  if (!agent.server) {
    state.SkipWithError("the agent did not start");
    return;
  }
  const int sessions = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::thread> threads;
    std::vector<int> failures(static_cast<size_t>(sessions), 0);
    for (int s = 0; s < sessions; ++s) {
      threads.emplace_back([&, s] {
        CClient client;
        if (!client.Connect(agent.settings.nPort, false)) {
          failures[static_cast<size_t>(s)] = kSmallFiles;
          return;
        }
        for (int i = s; i < kSmallFiles; i += sessions) {
          CDynamicMemoryBlock block;
          if (!ReadThrough(client, Home().smallDir + "/f" + std::to_string(i), kRead, 4000 + i, block) ||
              block.GetSize() != static_cast<unsigned>(4000 + i))
            ++failures[static_cast<size_t>(s)];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int failed : failures)
      if (failed) state.SkipWithError("a small file failed");
  }
  state.SetItemsProcessed(state.iterations() * kSmallFiles);
}
BENCHMARK(AgentSmallFiles)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One logon of the account's user while sixteen other addresses guess
// passwords as fast as the agent lets them, each failed check waiting two
// seconds as pam_unix makes it wait; the goal is well under a second.
void AgentLogonWhileGuessed(benchmark::State& state) {
  CAgent agent(false);
  if (!agent.server) {
    state.SkipWithError("the agent did not start");
    return;
  }
  agenttest::CGuessers guessers(agent.settings.nPort, 16, Text(kComputer));
  if (!guessers.WaitForFailures(1, std::chrono::seconds(120))) {
    state.SkipWithError("the guessers did not start");
    return;
  }
  for (auto _ : state) {
    agenttest::CAgentClient user(GetUserNameW(), Text(kComputer));
    if (!user.ConnectFrom("127.0.0.2", agent.settings.nPort)) {
      state.SkipWithError("no connection");
      return;
    }
    user.Socket().SetTimeouts(60000);
    const auto start = std::chrono::steady_clock::now();
    const bool loggedOn = user.Request(std::string("LIST ") + kPassword).Last() == "100 OK";
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!loggedOn) {
      state.SkipWithError("the logon failed");
      return;
    }
  }
  state.counters["load"] = ovbench::LoadAverage();
}
BENCHMARK(AgentLogonWhileGuessed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The share of one core used while the agent, with one logged-on session
// that sends nothing, waits for 10 s.
void AgentIdleCpu(benchmark::State& state) {
  CAgent agent(false);
  CClient client;
  if (!agent.server || !client.Connect(agent.settings.nPort, false)) {
    state.SkipWithError("the agent did not start");
    return;
  }
  double percent = 0;
  for (auto _ : state) {
    double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    percent = (ProcessCpuSeconds() - before) / 10.0 * 100.0;
  }
  state.counters["cpu_percent"] = percent;
}
BENCHMARK(AgentIdleCpu)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
