// Bulk transfers over loopback through CNetworkSocket against a plain
// socket pair, and the processor time of an idle listener.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ProcessCpu.h"
#include "util/DynamicMemoryBlock.h"
#include "util/NetworkServerInfo.h"
#include "util/NetworkSocket.h"
#include "testing/TempFolder.h"
#include "util/tests/NetTestSupport.h"

namespace {

// 1 GiB is 1,073,741,824 bytes, which still fits the 32-bit unsigned that Realloc and RecvBlock
// are given below. It is also exactly 1024 writes of kWrite, so the payload loop ends on the full
// size.
constexpr size_t kTransfer = size_t(1) << 30;
constexpr size_t kWrite = size_t(1) << 20;

ov::test::TempFolder& Folder() {
  static ov::test::TempFolder folder;
  return folder;
}

// The file is written on the first call and reused by the plain and the TLS transfer. Transfer
// calls this before its timed loop.
const std::string& PayloadFile() {
  static const std::string path = [] {
    std::string file = Folder().Native("payload.bin");
    std::ofstream out(file, std::ios::binary);
    std::vector<char> chunk(kWrite);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + 7);
    for (size_t done = 0; done < kTransfer; done += kWrite) out.write(chunk.data(), static_cast<std::streamsize>(kWrite));
    out.close();
    // Written back before any timing starts, so that the disk writing 1 GiB
    // of dirty pages does not run beside the measured transfers.
    int fd = open(file.c_str(), O_RDONLY);
    // fsync works on the file, not on what this descriptor wrote, so a read-only descriptor is
    // enough to flush the pages written through the stream.
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
    return file;
  }();
  return path;
}

// A connected loopback pair of CNetworkSockets.
void Pair(CNetworkSocket& client, CNetworkSocket& server) {
  CNetworkSocket listener;
  int port = 0;
  char address[CNetworkSocket::ADDRESS_LENGTH];
  // Port 0 lets the system pick a free port, which GetAddress then reads back for the client.
  listener.Listen(0, 1, _T("127.0.0.1"));
  listener.GetAddress(address, &port, 0);
  // Connecting before Accept on the same thread works because the kernel completes the connection
  // in the listener's backlog.
  client.Connect(_T("127.0.0.1"), port);
  server.Attach(listener.Accept(nullptr, 10000));
}

void PlainSocketPair(benchmark::State& state) {
  std::vector<char> target(kTransfer);
  std::vector<char> chunk(kWrite, 'x');
  for (auto _ : state) {
    CNetworkSocket client, server;
    Pair(client, server);
    int in = static_cast<int>(server.GetSocket()), out = static_cast<int>(client.GetSocket());
    // The writer needs a thread of its own: 1 GiB does not fit the socket buffers, so a single
    // thread would block in send with nobody receiving.
    std::thread writer([&] {
      for (size_t done = 0; done < kTransfer;) {
        // send may take fewer bytes than offered, so progress is counted by its result.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        ssize_t n = send(out, chunk.data(), std::min(kWrite, kTransfer - done), MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
      }
    });
    for (size_t done = 0; done < kTransfer;) {
      ssize_t n = recv(in, target.data() + done, kTransfer - done, 0);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // The thread uses the client's descriptor, so it must end before the sockets leave scope;
    // destroying an unjoined std::thread would also terminate the program.
    writer.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
}
// Wall time is used because half of the work happens on the writer thread, which the main thread's
// CPU time would not include.
BENCHMARK(PlainSocketPair)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void Transfer(benchmark::State& state, bool tls) {
  const std::string& file = PayloadFile();
  nettest::CertificatePair certificate;
  if (tls && !nettest::MakeCertificate(Folder(), "bench", certificate)) {
    state.SkipWithError("no OpenSSL");
    return;
  }
  CDynamicMemoryBlock block;
  block.Realloc(static_cast<unsigned>(kTransfer));
  // Touched once like the plain pair's target vector, so that both sides
  // measure moving bytes, not the kernel's first-touch page faults.
  std::memset(block.GetData(), 0xA5, block.GetAllocatedSize());
  for (auto _ : state) {
    CNetworkSocket client, server;
    Pair(client, server);
    if (tls) {
      // Each side of a TLS handshake waits for messages from the other, so the server's half runs
      // beside the client's. Both the connection and the handshake count towards the measured
      // time.
      std::thread handshake([&] {
        server.SetSSLServerMode(nettest::Text(certificate.key), nettest::Text(certificate.certificate));
      });
      client.SetSSLClientMode();
      handshake.join();
    }
    // The block is reused, so its size is reset. Otherwise a failed second round could still show
    // the first round's 1 GiB and pass the check below.
    block.SetSize(0);
    std::thread sender([&] { client.SendFile(nettest::Text(file)); });
    server.RecvBlock(block, static_cast<unsigned>(kTransfer));
    sender.join();
    if (block.GetSize() != kTransfer) state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
}

void SendFileRecvBlock(benchmark::State& state) { Transfer(state, false); }
BENCHMARK(SendFileRecvBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void TlsSendFileRecvBlock(benchmark::State& state) { Transfer(state, true); }
BENCHMARK(TlsSendFileRecvBlock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Start needs a handler, but nothing connects during this benchmark. The accepted socket would
// arrive packed into the pointer argument.
DWORD Ignore(LPVOID argument) {
  CNetworkSocket socket(static_cast<SOCKET>(reinterpret_cast<UINT_PTR>(argument)));
  return 0;
}

// The share of one core the process used while a listener waited 10 s.
void IdleListenerCpu(benchmark::State& state) {
  setenv("OVINDO_HOME", Folder().Native().c_str(), 1);
  CNetworkSocket probe;
  int port = 0;
  char address[CNetworkSocket::ADDRESS_LENGTH];
  probe.Listen(0, 1, _T("127.0.0.1"));
  probe.GetAddress(address, &port, 0);
  // The probe only finds a free port number, and has to let go of it before the server can listen
  // there.
  probe.Close();
  CNetworkServerInfo server;
  server.m_strAddress = _T("127.0.0.1");
  if (!server.Start(Ignore, static_cast<unsigned>(port))) {
    state.SkipWithError("listener did not start");
    return;
  }
  double percent = 0;
  for (auto _ : state) {
    double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    // CPU seconds over the 10 s of waiting, as a percentage: 0.02 s used gives 0.2.
    percent = (ProcessCpuSeconds() - before) / 10.0 * 100.0;
  }
  state.counters["cpu_percent"] = percent;
  server.Stop();
}
BENCHMARK(IdleListenerCpu)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
