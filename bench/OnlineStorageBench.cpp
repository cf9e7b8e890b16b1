// Online storages against the test servers on loopback, side by side with
// the reference tools in one run:
// - uploads to s3rver by the engine's S3 storage beside "curl --aws-sigv4
//   -T" of the same bytes in the same requests with the same checks, in
//   the same iteration: files sent in one request, and a 1 GiB archive
//   sent in parts beside curl sending those parts one by one (the goal:
//   at least 0.9 times curl's speed);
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

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "bench/BenchSupport.h"
#include "engine/storages/online/BackupStorageAzure.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/online/BackupStorageS3.h"
#include "engine/storages/online/OnlineStorageCrypto.h"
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

// curl run with the transfers `text` (see CurlTransfer) in the config file
// `config`, its output to `out`.
bool RunCurl(const std::string& config, std::string text, const std::string& out = "/dev/null") {
  // "next" begins another transfer: none follows the last.
  if (text.size() >= 5 && text.compare(text.size() - 5, 5, "next\n") == 0) text.resize(text.size() - 5);
  std::ofstream(config) << "silent\nshow-error\n" << text;
  const char* argv[] = {"curl", "-K", config.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "curl", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A whole file, read in one go.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string data(static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
  in.seekg(0);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

// One transfer of a curl config, signed as the engine signs its requests
// (the key travels in the file, not on the command line); "next" ends it.
std::string CurlTransfer(const std::string& url, const std::vector<std::string>& lines) {
  std::string text = "url = \"" + url + "\"\nuser = \"S3RVER:S3RVER\"\naws-sigv4 = \"aws:amz:us-east-1:s3\"\nfail\n";
  for (const std::string& line : lines) text += line + "\n";
  return text + "next\n";
}

// The headers the engine sends with a body held in memory: its MD5 for
// the server to check and its SHA-256 in the signature, computed here for
// curl as the engine computes them for itself.
std::vector<std::string> CheckedBodyHeaders(std::string_view body, std::string* md5 = nullptr) {
  const std::string digest = onlinecrypto::Md5(body);
  if (md5) *md5 = digest;
  return {"header = \"Content-MD5: " + onlinecrypto::Base64(digest) + "\"",
          "header = \"x-amz-content-sha256: " + onlinecrypto::Hex(onlinecrypto::Sha256(body)) + "\"",
          "header = \"Content-Type: application/octet-stream\""};
}

// A HEAD as the engine sends it: the empty body's hash signed.
std::vector<std::string> LookAt() {
  return {"head", "output = \"/dev/null\"",
          "header = \"x-amz-content-sha256: " + onlinecrypto::Hex(onlinecrypto::Sha256("")) + "\""};
}

std::string ReadPart(const std::string& path, uint64_t offset, size_t size) {
  std::string data(size, '\0');
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(data.data(), static_cast<std::streamsize>(size));
  return data;
}

// The engine's upload and curl's of the same bytes in the same requests,
// in each iteration, each going first in turn, with the ratio curl /
// engine (the engine's speed as a share of curl's) and its spread. Both
// sides send what the engine sends and check what it checks: each body
// with its MD5 (Content-MD5) and its SHA-256 signed, each answer's ETag
// against the MD5, and one HEAD of the object afterwards.
void UploadBesideCurl(benchmark::State& state, const std::function<bool()>& engine, const std::function<bool()>& curl,
                      const char* ratio, int64_t bytes) {
  ovbench::CRatioSpread share(ratio);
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
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

// A file the engine sends in one request (up to one part, 16 MiB), sent
// under eight names in a row; curl sends the eight in one run, reusing
// its connection as the engine does.
void S3UploadWholeFilesBesideCurl(benchmark::State& state) {
  CS3Bench& bench = S3Bench();
  if (!bench.ready) return state.SkipWithError("s3rver cannot be started (scripts/install-deps.sh)");
  const uint64_t size = CBackupStorageOnline::CUploadPlan().SingleLimit;
  const std::string file = bench.folder.Write("single.zip", ReadPart(bench.archive, 0, static_cast<size_t>(size)));
  constexpr int kFiles = 8;
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(bench.Info("engine"), errors));
  if (!storage) return state.SkipWithError("the storage does not open");
  const std::string base = "http://127.0.0.1:" + std::to_string(bench.server.Port()) + "/ovbucket/curl/single";
  auto engine = [&] {
    for (int i = 0; i < kFiles; ++i)
      if (!storage->SendFile(Wide(file), Wide("single" + std::to_string(i) + ".zip"), _T(""), errors)) return false;
    return true;
  };
  const std::string config = bench.folder.Native("single.cfg"), tags = bench.folder.Native("single.tags");
  auto curl = [&] {
    std::string text, md5;
    std::vector<std::string> expected;
    for (int i = 0; i < kFiles; ++i) {
      // Read and hashed for each request, as the engine does.
      std::vector<std::string> lines = CheckedBodyHeaders(ReadText(file), &md5);
      expected.push_back("\"" + onlinecrypto::Hex(md5) + "\"");
      lines.insert(lines.end(), {"upload-file = \"" + file + "\"", "output = \"/dev/null\"",
                                 "write-out = \"%header{etag}\\n\""});
      const std::string url = base + std::to_string(i) + ".zip";
      text += CurlTransfer(url, lines);
      text += CurlTransfer(url, LookAt());
    }
    if (!RunCurl(config, text, tags)) return false;
    std::istringstream answers(ReadText(tags));
    std::string tag;
    for (const std::string& want : expected)
      if (!std::getline(answers, tag) || tag != want) return false;
    return true;
  };
  UploadBesideCurl(state, engine, curl, "engine_speed_per_curl", kFiles * int64_t(size));
}

// 1 GiB, which the engine sends in parts (16 MiB, four at a time), beside
// curl sending the same parts one by one: the upload begun, each part with
// its checks, the parts joined with their ETags, the object looked at.
void S3UploadOneGiBInPartsBesideCurl(benchmark::State& state) {
  CS3Bench& bench = S3Bench();
  if (!bench.ready) return state.SkipWithError("s3rver cannot be started (scripts/install-deps.sh)");
  const CBackupStorageOnline::CUploadPlan plan;
  const uint64_t size = uint64_t(1) << 30;
  const int count = static_cast<int>(size / plan.PartSize);
  // curl sends a file: the parts are files of their own, read as the
  // engine reads its parts from the archive.
  static const std::vector<std::string> parts = [&] {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i)
      paths.push_back(bench.folder.Write("parts/" + std::to_string(i + 1),
                                         ReadPart(bench.archive, uint64_t(i) * plan.PartSize, plan.PartSize)));
    return paths;
  }();
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(bench.Info("engine"), errors));
  if (!storage) return state.SkipWithError("the storage does not open");
  auto engine = [&] { return storage->SendFile(Wide(bench.archive), _T("archive.zip"), _T(""), errors) != FALSE; };
  const std::string url = "http://127.0.0.1:" + std::to_string(bench.server.Port()) + "/ovbucket/curl/archive.zip";
  const std::string config = bench.folder.Native("parts.cfg"), out = bench.folder.Native("parts.out");
  auto curl = [&] {
    if (!RunCurl(config,
                 CurlTransfer(url + "?uploads=",
                              {"request = \"POST\"",
                                           "header = \"x-amz-meta-ovindo-part-size: " + std::to_string(plan.PartSize) + "\"",
                                           "header = \"Content-Type: application/octet-stream\"",
                                           "header = \"x-amz-content-sha256: " +
                                   onlinecrypto::Hex(onlinecrypto::Sha256("")) + "\""}),
                 out))
      return false;
    const std::string answer = ReadText(out);
    const size_t from = answer.find("<UploadId>"), to = answer.find("</UploadId>");
    if (from == std::string::npos || to == std::string::npos) return false;
    const std::string id = answer.substr(from + 10, to - from - 10);
    std::string text, md5;
    std::vector<std::string> expected;
    for (int i = 0; i < count; ++i) {
      std::vector<std::string> lines = CheckedBodyHeaders(ReadText(parts[static_cast<size_t>(i)]), &md5);
      expected.push_back("\"" + onlinecrypto::Hex(md5) + "\"");
      lines.insert(lines.end(), {"upload-file = \"" + parts[static_cast<size_t>(i)] + "\"", "output = \"/dev/null\"",
                                 "write-out = \"%header{etag}\\n\""});
      text += CurlTransfer(url + "?partNumber=" + std::to_string(i + 1) + "&uploadId=" + id, lines);
    }
    if (!RunCurl(config, text, out)) return false;
    std::istringstream answers(ReadText(out));
    std::string body = "<CompleteMultipartUpload xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">", tag;
    for (int i = 0; i < count; ++i) {
      if (!std::getline(answers, tag) || tag != expected[static_cast<size_t>(i)]) return false;
      body += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" + tag + "</ETag></Part>";
    }
    body += "</CompleteMultipartUpload>";
    const std::string complete = bench.folder.Write("complete.xml", body);
    return RunCurl(config,
                   CurlTransfer(url + "?uploadId=" + id,
                                          {"request = \"POST\"", "data-binary = \"@" + complete + "\"",
                                           "header = \"Content-Type: application/xml\"",
                                           "header = \"x-amz-content-sha256: " +
                                               onlinecrypto::Hex(onlinecrypto::Sha256(body)) + "\"",
                                           "output = \"/dev/null\""}) +
                       CurlTransfer(url, LookAt()),
                   out);
  };
  UploadBesideCurl(state, engine, curl, "engine_speed_per_curl_parts", int64_t(1) << 30);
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
BENCHMARK(S3UploadWholeFilesBesideCurl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(S3UploadOneGiBInPartsBesideCurl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(S3ListThousandSessions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(AzureListThousandSessions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
