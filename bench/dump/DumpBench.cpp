// Speed of the mailbox dump: 100 mailboxes of 100 messages of about 100 KiB
// (about 1 GiB) dumped by the dump's workers (one per core) into message files on disk,
// beside "cp -r" of the same Maildir folders in the same run. The data lives
// under /tmp and is removed at exit.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/RatioSpread.h"
#include "exchange/dump/ExchangeDumpAPI.h"
#include "platform/mapi/CompoundStorage.h"
#include "platform/mapi/MailServer.h"
#include "platform/mapi/ProfileAdmin.h"
#include "platform/win32/Registry.h"

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

// Gives 10,000 messages. One is 300 * 64 = 19,200 bytes of text plus 1,000 * 77 = 77,000 of
// attachment and some headers, so the whole is a little over 960 MB.
constexpr int kMailboxes = 100;
constexpr int kMessages = 100;

// Stores one string value, creating the key if needed. The size passed counts the closing null,
// which REG_SZ data should include: "BENCH" is stored as 6 bytes.
void SetText(HKEY root, const std::string& path, const char* name, const std::string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
}

// A message of about 100 KiB: a text body and a base64 attachment.
std::string MakeMessage(int mailbox, int number, std::mt19937& random) {
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string m = "From: Sender <sender@example.org>\nTo: user" + std::to_string(mailbox) +
                  "@example.org\nSubject: Report " + std::to_string(number) +
                  "\nDate: Tue, 14 Nov 2023 10:20:30 +0000\nMIME-Version: 1.0\n"
                  "Content-Type: multipart/mixed; boundary=\"B\"\n\n--B\nContent-Type: text/plain; charset=utf-8\n\n";
  for (int line = 0; line < 300; ++line) m += "The quarterly figures are attached; see the table in section 4.\n";
  m += "--B\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"data.bin\"\n"
       "Content-Transfer-Encoding: base64\n\n";
  for (int line = 0; line < 1000; ++line) {
    // The low six bits pick one of the 64 characters; 76 of them to a line stand for 57 bytes.
    for (int i = 0; i < 76; ++i) m += kBase64[random() & 63];
    m += '\n';
  }
  return m + "--B--\n";
}

// Builds the mailboxes under a randomly numbered home folder, together with the registry values
// that describe the server and the profile. The random part keeps two runs from sharing, and
// removing, one folder.
class CBenchMail {
 public:
  CBenchMail() {
    m_home = fs::path("/tmp") / ("ovbench-dump-" + std::to_string(std::random_device{}()));
    m_mail = m_home / "mail";
    setenv("OVINDO_HOME", m_home.c_str(), 1);
    // A fixed seed: mt19937 yields the same sequence everywhere, so successive runs dump the same
    // messages.
    std::mt19937 random(11);
    for (int box = 0; box < kMailboxes; ++box) {
      char account[16];
      snprintf(account, sizeof account, "user%03d", box);
      fs::path maildir = m_mail / account;
      for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(maildir / sub);
      for (int n = 0; n < kMessages; ++n) {
        std::string bytes = MakeMessage(box, n, random);
        m_bytes += bytes.size();
        // The number is joined as text: message 5 becomes "17000100005.M1P1.bench:2,S". Adding
        // 100000 keeps the names equally long. The temporary stream closes the file at the end of
        // the statement.
        std::ofstream(maildir / "cur" / ("17000" + std::to_string(100000 + n) + ".M1P1.bench:2,S"), std::ios::binary)
            << bytes;
      }
    }
    std::string server = std::string(MAPI_SERVERS_KEY) + "\\BENCH";
    SetText(HKEY_LOCAL_MACHINE, server, "MailboxRoot", m_mail.string());
    for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(m_home / "public" / sub);
    SetText(HKEY_LOCAL_MACHINE, server, "PublicFolders", (m_home / "public").string());
    std::string profile = std::string(MAPI_PROFILES_KEY) + "\\bench\\00112233445566778899aabbccddeeff";
    SetText(HKEY_CURRENT_USER, profile, "001e3d09", "MSEMS");
    SetText(HKEY_CURRENT_USER, profile, "001e6607", "user000");
    SetText(HKEY_CURRENT_USER, profile, "001e6608", "BENCH");
  }
  ~CBenchMail() {
    // Runs at exit, as the object is static; with an error code, a failed removal does not throw
    // out of the destructor.
    std::error_code ignored;
    fs::remove_all(m_home, ignored);
  }
  const fs::path& Home() const { return m_home; }
  const fs::path& Mail() const { return m_mail; }
  uint64_t Bytes() const { return m_bytes; }

 private:
  fs::path m_home, m_mail;
  uint64_t m_bytes = 0;
};

// CPU seconds (user and system) of this process or of its ended children.
double CpuSeconds(int who) {
  // RUSAGE_SELF covers all threads of the process, so the dump's workers are counted.
  // RUSAGE_CHILDREN covers children already waited for, which system() does before it returns.
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

CBenchMail& Mail() {
  static CBenchMail mail;
  return mail;
}

// Writes every message file it gets into the mailbox's folder, read from its
// lock bytes in pieces of 64 KiB as a storage that packs it would.
class CFileStorage : public IExchangeMailboxStorage {
 public:
  explicit CFileStorage(fs::path folder) : m_folder(std::move(folder)), m_buffer(64 * 1024) {}
  int SaveFolder(IMAPIFolder*, const char*, CDynamicMemoryBlock*) override { return 1; }
  int SaveMessage(ILockBytes* message, const char*, SBinary*, int*) override {
    if (!message) return 1;
    STATSTG_SIZE stat{};
    if (FAILED(message->Stat(&stat, 0))) return 0;
    int fd = ::open((m_folder / (std::to_string(m_count++) + ".msg")).c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    bool ok = true;
    // A message of 150,000 bytes takes pieces of 65,536, 65,536 and 18,928. A read of no bytes is
    // a failure, since the offset would otherwise stand still and the loop never end; a short
    // write is one too.
    for (uint64_t at = 0; ok && at < stat.cbSize.QuadPart;) {
      ULARGE_INTEGER offset;
      offset.QuadPart = at;
      ULONG read = 0;
      ok = SUCCEEDED(message->ReadAt(offset, m_buffer.data(), static_cast<ULONG>(m_buffer.size()), &read)) && read &&
           ::write(fd, m_buffer.data(), read) == static_cast<ssize_t>(read);
      at += read;
    }
    // close comes first in the condition so that the descriptor is released after a failed copy as
    // well.
    return ::close(fd) == 0 && ok ? 1 : 0;
  }
  int FinishMailbox() override { return 1; }
  void SetStoreEntryID(const BYTE*, ULONG) override {}
  int NeedMessage(SPropValue*, int) override { return 1; }
  int MarkDeletedMessages(DeletedMessageFunction, void*) override { return 1; }

 private:
  fs::path m_folder;
  std::vector<char> m_buffer;
  int m_count = 0;
};

// Hands the dump a file storage for each mailbox opened and counts reported errors. The dump's
// workers may call it at the same time, hence the lock around the list and the atomic counter.
class CFileCallback : public CExchangeDumpAPI::CCallbackInfo {
 public:
  IExchangeMailboxStorage* OpenMailBox(const char* name, const char*) override {
    std::lock_guard<std::mutex> guard(m_lock);
    // The list owns the storages through unique_ptr, so pointers handed out earlier stay valid
    // when it grows; they live as long as the callback.
    m_storages.push_back(std::make_unique<CFileStorage>(m_dump->GetMailboxFolder(name).operator const char*()));
    return m_storages.back().get();
  }
  int ReportError(int, HRESULT, const char*) override {
    ++errors;
    return 1;
  }
  int IsInterrupted() override { return 0; }
  std::atomic<int> errors{0};
  CExchangeDumpAPI* m_dump = nullptr;

 private:
  std::mutex m_lock;
  std::vector<std::unique_ptr<CFileStorage>> m_storages;
};

// The dump and "cp -r" in each iteration, each going first in turn, with
// the ratio cp / dump (the dump's speed as a share of cp's; goal: at least
// 0.5) and its spread, and the CPU seconds of each side.
void BM_DumpBesideCp(benchmark::State& state) {
  // Made first: its constructor writes the profile that the logon below names.
  CBenchMail& mail = Mail();
  const fs::path target = mail.Home() / "copy", base = mail.Home() / "dump";
  CExchangeDumpAPI::MAPIInit();
  IMAPISession* session = nullptr;
  if (FAILED(CExchangeDumpAPI::LogonToProfile("bench", &session))) {
    state.SkipWithError("logon failed");
    return;
  }
  const std::string command = "cp -r '" + mail.Mail().string() + "' '" + target.string() + "'";
  double cpCpu = 0, dumpCpu = 0;
  auto copy = [&] {
    const double cpu = CpuSeconds(RUSAGE_CHILDREN);
    const bool ok = system(command.c_str()) == 0;
    cpCpu += CpuSeconds(RUSAGE_CHILDREN) - cpu;
    return ok;
  };
  auto dump = [&] {
    const double cpu = CpuSeconds(RUSAGE_SELF);
    fs::create_directories(base);
    // The callback and the dumper refer to each other, so m_dump is filled in once both exist,
    // before OpenMailBox needs it. Declared later, the dumper is destroyed before the callback it
    // was given.
    CFileCallback callback;
    CExchangeDumpAPI dumper(session, base.c_str(), &callback, nullptr, nullptr);
    callback.m_dump = &dumper;
    // One reported error fails the side even when the call itself succeeds.
    const bool ok = SUCCEEDED(dumper.GetMailboxes(1)) && !callback.errors;
    dumpCpu += CpuSeconds(RUSAGE_SELF) - cpu;
    return ok;
  };
  ovbench::CRatioSpread share("dump_speed_per_cp");
  ovbench::CSideBySide sides;
  double dumpTotal = 0, cpTotal = 0;
  for (auto _ : state) {
    bool dumpOk = false;
    double dumpSeconds = 0, cpSeconds = 0;
    const bool ok = sides.Run(dump, copy, dumpSeconds, cpSeconds, dumpOk);
    // Cleared after both sides have run, outside their timing and also after a failure. A folder
    // left at the target would make the next "cp -r" copy into copy/mail instead.
    fs::remove_all(target);
    fs::remove_all(base);
    if (!ok) {
      state.SkipWithError(!dumpOk ? "dump failed" : "cp failed");
      break;
    }
    state.SetIterationTime(dumpSeconds);
    dumpTotal += dumpSeconds;
    cpTotal += cpSeconds;
    // With 4 s for cp and 5 s for the dump the share is 0.8.
    share.Add(cpSeconds / dumpSeconds);
  }
  const double n = static_cast<double>(std::max<int64_t>(1, state.iterations()));
  state.counters["dump_s"] = dumpTotal / n;
  state.counters["cp_s"] = cpTotal / n;
  state.counters["dump_cpu_s"] = dumpCpu / n;
  state.counters["cp_cpu_s"] = cpCpu / n;
  share.Report(state);
  double load = 0;
  if (FILE* file = fopen("/proc/loadavg", "r")) {
    if (fscanf(file, "%lf", &load) != 1) load = 0;
    fclose(file);
  }
  state.counters["load"] = load;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * mail.Bytes()));
  CExchangeDumpAPI::LogoffSession(session);
  MAPIUninitialize();
}
// Manual time makes the dump's seconds the reported time; those of cp show only in the counters.
BENCHMARK(BM_DumpBesideCp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
