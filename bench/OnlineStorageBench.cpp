// Online storages against the test servers on loopback, side by side with
// the reference tools in one run:
// - the upload of a 1 GiB archive to s3rver by the engine's S3 storage and
//   by "curl --aws-sigv4 -T" of the same file to the same server, in the
//   same iteration (the goal: at least 0.9 times curl's speed);
// - the listing of a storage that holds 1,000 sessions (an archive, a
//   catalog and a log copy each) on s3rver and on azurite (the goal: under
//   5 s);
// - the synchronisation of a folder of 100 archives to s3rver beside the
//   100 single uploads of the same files (the goal: within 1.2 times their
//   sum).
// The servers come from testing/servers (scripts/install-deps.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "bench/BenchSupport.h"
#include "engine/storages/online/BackupStorageAzure.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/online/BackupStorageS3.h"
#include "engine/sync/BackupStorageSimpleSync.h"
#include "testing/OnlineServerSupport.h"
#include "testing/TempFolder.h"
#include "util/CharSet.h"

namespace {

using onlinetest::Wide;

// s3rver without the proxy (the proxy checks signatures; the speed is the
// client's and the server's), with the key it knows.
struct CS3Bench {
  ov::test::TempFolder folder;
  onlinetest::CS3Server server;
  std::string archive;
  bool ready = false;

  CS3Bench() {
    if (!onlinetest::MissingServers().empty() || !server.Start(folder.Native("s3"), false)) return;
    // 1 GiB that does not compress, as an archive does not.
    archive = folder.Native("archive.zip");
    std::ofstream out(archive, std::ios::binary);
    std::mt19937_64 random(7);
    std::vector<uint64_t> block(1 << 17);
    for (int i = 0; i < 1024; ++i) {
      for (uint64_t& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    ready = out.good();
  }
  CBackupStorageInfo Info(const std::string& root) const {
    CBackupStorageInfo info;
    info.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    info.m_FTPLogon.m_strServer =
        Wide("s3://ovbucket/" + root + "?endpoint=http://127.0.0.1:" + std::to_string(server.Port()));
    info.m_FTPLogon.m_strUser = _T("S3RVER");
    info.m_FTPLogon.m_strPassword = _T("S3RVER");
    return info;
  }
};

CS3Bench& S3Bench() {
  static CS3Bench bench;
  return bench;
}

// The engine's upload and curl's in each iteration, each going first in
// turn, with the ratio curl / engine (the engine's speed as a share of
// curl's) and its spread.
void S3UploadOneGiBBesideCurl(benchmark::State& state) {
  CS3Bench& bench = S3Bench();
  if (!bench.ready) return state.SkipWithError("s3rver cannot be started (scripts/install-deps.sh)");
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(bench.Info("engine"), errors));
  if (!storage) return state.SkipWithError("the storage does not open");
  // The key travels in a config file, not on the command line.
  const std::string config = bench.folder.Native("curl.cfg");
  std::ofstream(config) << "user = \"S3RVER:S3RVER\"\naws-sigv4 = \"aws:amz:us-east-1:s3\"\nsilent\nshow-error\nfail\nheader = \"x-amz-content-sha256: UNSIGNED-PAYLOAD\"\n";
  const std::string url = "http://127.0.0.1:" + std::to_string(bench.server.Port()) + "/ovbucket/curl/archive.zip";
  auto engine = [&] { return storage->SendFile(Wide(bench.archive), _T("archive.zip"), _T(""), errors) != FALSE; };
  auto curl = [&] {
    const char* argv[] = {"curl", "-K", config.c_str(), "-T", bench.archive.c_str(), "-o", "/dev/null", url.c_str(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  ovbench::CRatioSpread share("engine_speed_per_curl");
  ovbench::CSideBySide sides;
  for (auto _ : state) {
    bool engineOk = false;
    double engineSeconds = 0, curlSeconds = 0;
    if (!sides.Run(engine, curl, engineSeconds, curlSeconds, engineOk))
      return state.SkipWithError(!engineOk ? "the upload failed" : "curl failed");
    state.SetIterationTime(engineSeconds);
    state.counters["engine_s"] = engineSeconds;
    state.counters["curl_s"] = curlSeconds;
    share.Add(curlSeconds / engineSeconds);
  }
  share.Report(state);
  state.counters["load"] = ovbench::LoadAverage();
  state.SetBytesProcessed(int64_t(state.iterations()) << 30);
}

// 1,000 sessions of three files each, sent four at a time.
// Why the sessions could not be sent.
std::string& FillError() {
  static std::string text;
  return text;
}

template <class Make>
bool FillSessions(const Make& make) {
  const std::string bytes(2000, 'x');
  ov::test::TempFolder folder;
  const std::string file = folder.Write("f", bytes);
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  auto worker = [&]() {
    KStringArray errors;
    std::unique_ptr<CBackupStorage> storage = make(errors);
    if (!storage) {
      if (!failed.exchange(true))
        FillError() = errors.GetSize() ? std::string(CImmutableANSIString(errors[0], CP_UTF8)) : std::string();
      return;
    }
    for (int i = next++; i < 1000 && !failed; i = next++) {
      char session[64];
      snprintf(session, sizeof session, "docs/docs_%04d", i);
      for (const char* name : {"docs_1.zip", "docs_1.ovcat", "docs_1.log"})
        if (!storage->SendFile(Wide(file), Wide(name), Wide(session), errors) && !failed.exchange(true))
          FillError() = errors.GetSize() ? std::string(CImmutableANSIString(errors[0], CP_UTF8)) : std::string();
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(worker);
  for (std::thread& thread : threads) thread.join();
  return !failed;
}

template <class Make>
void ListSessions(benchmark::State& state, const Make& make) {
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage = make(errors);
  if (!storage) return state.SkipWithError("the storage does not open");
  size_t files = 0;
  for (auto _ : state) {
    if (!storage->BeginFileListing(1)) {
      const KStringArray& why = storage->GetListingErrors();
      static std::string text;
      text = "the listing failed: " + (why.GetSize() ? std::string(CImmutableANSIString(why[0], CP_UTF8)) : std::string());
      return state.SkipWithError(text.c_str());
    }
    files = storage->TakeListing().size();
  }
  if (files != 3000) return state.SkipWithError("the listing is not whole");
  state.counters["files"] = static_cast<double>(files);
}

void S3ListThousandSessions(benchmark::State& state) {
  CS3Bench& bench = S3Bench();
  if (!bench.server.Port()) return state.SkipWithError("s3rver cannot be started (scripts/install-deps.sh)");
  auto make = [&bench](KStringArray& errors) {
    return std::unique_ptr<CBackupStorage>(CBackupStorageHolder::OpenStorage(bench.Info("sessions"), errors));
  };
  static const bool filled = FillSessions(make);
  if (!filled) return state.SkipWithError(("the sessions cannot be sent: " + FillError()).c_str());
  ListSessions(state, make);
}

void AzureListThousandSessions(benchmark::State& state) {
  static ov::test::TempFolder folder;
  static onlinetest::CAzurite server;
  static const bool started = onlinetest::MissingServers().empty() && server.Start(folder.Native("az"));
  if (!started) return state.SkipWithError("azurite cannot be started (scripts/install-deps.sh)");
  CBackupStorageInfo info;
  info.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  info.m_FTPLogon.m_strServer = Wide("azure://devstoreaccount1/bench?endpoint=http://127.0.0.1:" +
                                          std::to_string(server.Port()) + "/devstoreaccount1");
  info.m_FTPLogon.m_strUser = Wide(onlinetest::CAzurite::ACCOUNT);
  info.m_FTPLogon.m_strPassword = Wide(onlinetest::CAzurite::KEY);
  static const bool container = server.MakeContainer("bench");
  if (!container) return state.SkipWithError("the container cannot be made");
  auto make = [&info](KStringArray& errors) {
    return std::unique_ptr<CBackupStorage>(CBackupStorageHolder::OpenStorage(info, errors));
  };
  static const bool filled = FillSessions(make);
  if (!filled) return state.SkipWithError(("the sessions cannot be sent: " + FillError()).c_str());
  ListSessions(state, make);
}

// 100 archives of 2 MiB that do not compress, in ten sessions of a set's
// folder, as a local storage holds them.
struct CSyncBench {
  ov::test::TempFolder folder;
  std::vector<std::string> names;  // below the storage root
  bool ready = false;

  CSyncBench() {
    std::mt19937_64 random(11);
    std::vector<uint64_t> block(1 << 18);
    for (int i = 0; i < 100; ++i) {
      char name[64];
      snprintf(name, sizeof name, "docs/docs_s%02d/docs_%03d.zip", i / 10, i);
      for (uint64_t& word : block) word = random();
      folder.Write(std::string("local/") + name,
                   std::string_view(reinterpret_cast<const char*>(block.data()), block.size() * 8));
      names.push_back(name);
    }
    ready = true;
  }
};

CSyncBench& SyncBench() {
  static CSyncBench bench;
  return bench;
}

// A folder of its own on the server for each round: every archive is sent.
std::string NextSyncRoot() {
  static int round = 0;
  return "sync" + std::to_string(++round);
}

void S3HundredSingleUploads(benchmark::State& state) {
  CS3Bench& bench = S3Bench();
  CSyncBench& archives = SyncBench();
  if (!bench.server.Port() || !archives.ready) return state.SkipWithError("s3rver cannot be started (scripts/install-deps.sh)");
  for (auto _ : state) {
    state.PauseTiming();
    KStringArray errors;
    std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(bench.Info(NextSyncRoot()), errors));
    if (!storage) return state.SkipWithError("the storage does not open");
    state.ResumeTiming();
    for (const std::string& name : archives.names)
      if (!storage->SendFile(Wide(archives.folder.Native("local/" + name)), Wide(name), _T(""), errors))
        return state.SkipWithError("an upload failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 100 * (2 << 20));
}

void S3SyncHundredArchives(benchmark::State& state) {
  CS3Bench& bench = S3Bench();
  CSyncBench& archives = SyncBench();
  if (!bench.server.Port() || !archives.ready) return state.SkipWithError("s3rver cannot be started (scripts/install-deps.sh)");
  CBackupStorageInfo local;
  local.m_strStoragePath = archives.folder.Path("local/");
  for (auto _ : state) {
    CBackupStorageSimpleSync sync(local, bench.Info(NextSyncRoot()), CBackupStorageSimpleSync::SYNC_BOTH);
    sync.StartScan();
    while (sync.IsScanStarted()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!sync.IsScanOK()) return state.SkipWithError("the scan failed");
    try {
      sync.Compare();
    } catch (const CBackupStorageProcessor::Exception&) {
      return state.SkipWithError("a copy failed");
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 100 * (2 << 20));
}

}  // namespace

BENCHMARK(S3HundredSingleUploads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(S3SyncHundredArchives)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(S3UploadOneGiBBesideCurl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(S3ListThousandSessions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(AzureListThousandSessions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
