// The storage tree of a storage holding 1,000 sessions of 1,000 files,
// listed and shown: from a folder storage, and from the same folder served
// by an FTP server on loopback. The files are made once, outside the
// measured time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/TreeBenchHost.h"
#include "engine/core/DirInfo.h"
#include "engine/base/ReserveSettingStorage.h"
#include "testing/ServerTestSupport.h"
#include "platform/ui/Dialog.h"
#include "platform/win32/CodePage.h"
#include "storage/FTPStorageTreeCtrl.h"
#include "testing/TempFolder.h"
#include "testing/ui/TestHelper.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSessions = 1000;
constexpr int kFilesPerSession = 1000;

// The storage folder, made on first use: "docs/<session>/<file>". It goes,
// with its million files, when the benchmark program ends.
const ov::test::TempFolder& Storage() {
  static const std::unique_ptr<ov::test::TempFolder> folder = [] {
    auto made = std::make_unique<ov::test::TempFolder>();
    for (int s = 0; s < kSessions; ++s) {
      char session[64];
      snprintf(session, sizeof session, "docs/docs_%02d-%02d-20%02d_10-00", s % 28 + 1, s / 28 % 12 + 1, 10 + s / 336);
      const fs::path dir = fs::path(made->Native(session));
      fs::create_directories(dir);
      for (int f = 0; f < kFilesPerSession; ++f) {
        char name[64];
        snprintf(name, sizeof name, "log_20%02d%02d%02d1000%02d-%d.txt", 10 + s / 336, s / 28 % 12 + 1, s % 28 + 1,
                 f % 60, f);
        std::ofstream(dir / name) << "x";
      }
    }
    return made;
  }();
  return *folder;
}

using Host = ovbench::TreeBenchHost<CFTPStorageTreeCtrl>;

void BM_StorageTreeFolder(benchmark::State& state) {
  const ov::test::TempFolder& storage = Storage();
  Host host;
  CDirInfo set;
  set.m_strName = _T("docs");
  set.m_strStoragePath = storage.Path("");
  for (auto _ : state) {
    host.tree.LoadStorage(&set);
    ui::test::Flush();
  }
  state.counters["files"] = static_cast<double>(host.tree.GetRecordCount());
}
BENCHMARK(BM_StorageTreeFolder)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_StorageTreeFtp(benchmark::State& state) {
  if (!servertest::HavePythonModule("pyftpdlib")) {
    state.SkipWithError("pyftpdlib is not installed");
    return;
  }
  const ov::test::TempFolder& storage = Storage();
  ov::test::TempFolder scratch;
  servertest::CFtpServer server;
  if (!server.Start(scratch.Native(""), storage.Native(""))) {
    state.SkipWithError("the FTP server did not start");
    return;
  }
  Host host;
  CDirInfo set;
  set.m_strName = _T("docs");
  set.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
  set.m_FTPLogon.m_strServer = _T("127.0.0.1");
  set.m_FTPLogon.m_nPort = server.Port();
  set.m_FTPLogon.m_strUser = KString::GetStringFromANSI(servertest::CFtpServer::USER);
  set.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(servertest::CFtpServer::PASSWORD);
  // A listing that fails says so in a message box: it is the run's error,
  // not a window left waiting for a click.
  std::u16string failure;
  ui::SetMessageBoxHook([&failure](HWND, const std::u16string& text, const std::u16string&, UINT) {
    failure = text;
    return IDOK;
  });
  for (auto _ : state) {
    host.tree.LoadStorage(&set);
    ui::test::Flush();
  }
  ui::SetMessageBoxHook(nullptr);
  state.counters["files"] = static_cast<double>(host.tree.GetRecordCount());
  server.Stop();
  if (!failure.empty()) state.SkipWithError(Utf16ToUtf8(failure).c_str());
}
BENCHMARK(BM_StorageTreeFtp)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
