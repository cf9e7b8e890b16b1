#pragma once
// Real online-storage servers for the tests, started by each fixture on
// loopback ports of their own (so concurrent shards never meet) with data
// folders of their own:
// - s3rver (npm) speaking S3, with the recording proxy of
//   servers/storage_proxy.py in front, which checks every request's
//   Signature Version 4 with botocore (s3rver checks only the access key),
//   answers AbortMultipartUpload and ListMultipartUploads (which s3rver
//   lacks) from s3rver's own folder, records each request and plays the
//   faults a test writes into its faults file;
// - azurite (npm) speaking Azure Blob with its well-known development
//   account, which checks the Shared Key signatures itself; the same proxy
//   may stand in front of it for faults.
// The npm packages are installed by scripts/install-deps.sh ("npm ci" in
// testing/servers). A test that needs one that is missing fails: the
// setup script was not run.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/storages/online/BackupStorageAzure.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/online/OnlineStorageCrypto.h"
#include "engine/base/ReserveSettingStorage.h"
#include "testing/ServerTestSupport.h"
#include "util/CharSet.h"
#include "util/KStringArray.h"

namespace onlinetest {

// testing/servers of the source tree, as the build names it
// (OV_TEST_SERVERS_DIR), or OV_TEST_SERVERS when set.
inline std::string ServersFolder() {
  if (const char* given = getenv("OV_TEST_SERVERS"); given && *given) return given;
#ifdef OV_TEST_SERVERS_DIR
  return OV_TEST_SERVERS_DIR;
#else
  return "";
#endif
}

inline std::string NodeProgram() {
  for (const char* path : {"/usr/bin/node", "/usr/local/bin/node"})
    if (access(path, X_OK) == 0) return path;
  return "";
}

// Why the servers cannot be started ("" when they can).
inline std::string MissingServers() {
  const std::string folder = ServersFolder();
  if (folder.empty()) return "testing/servers is not found (set OV_TEST_SERVERS)";
  if (NodeProgram().empty()) return "node is not installed";
  for (const char* module : {"s3rver/bin/s3rver.js", "azurite/dist/src/blob/main.js"})
    if (!std::filesystem::exists(folder + "/node_modules/" + module))
      return std::string(module) + " is missing: run scripts/install-deps.sh (npm ci in testing/servers)";
  if (!servertest::HavePythonModule("botocore")) return "python3-botocore is not installed";
  return "";
}

inline std::string U8(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }
inline KString Wide(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

// The lines, one a line, for a failure message.
inline std::string Joined(const KStringArray& lines) {
  std::string text;
  for (int i = 0; i < lines.GetSize(); ++i) text += U8(lines[i]) + "\n";
  return text;
}

// The engine's settings with retries but without waits between them, so
// that a test of retries takes no time.
inline KString RetryingSettings(int id) {
  if (id == -21) return KString(_T("3"));
  if (id == -20) return KString(_T("0"));
  return KString();
}

// The lines that hold `part`.
inline int Count(const std::vector<std::string>& lines, const std::string& part) {
  int count = 0;
  for (const std::string& line : lines) count += line.find(part) != std::string::npos;
  return count;
}

// The set's online storage, made as the engine makes it and opened, with
// this upload plan (parts of `partSize`; whole up to `singleLimit`, or one
// part). Null, with the reasons in `errors`, when it cannot be opened or
// is not an online storage of the kind `Storage`.
template <class Storage>
std::unique_ptr<CBackupStorage> OpenWithPlan(const CBackupStorageInfo& set, KStringArray& errors, uint64_t partSize,
                                             uint64_t singleLimit) {
  std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(set, errors);
  auto* online = dynamic_cast<Storage*>(storage.get());
  if (!online) return nullptr;
  CBackupStorageOnline::CUploadPlan plan;
  plan.PartSize = partSize;
  plan.SingleLimit = singleLimit ? singleLimit : partSize;
  online->SetUploadPlan(plan);
  if (!storage->Open(errors)) return nullptr;
  return storage;
}

// The recording, signature-checking proxy.
class CStorageProxy {
 public:
  bool Start(const std::string& folder, int upstream, const std::vector<std::string>& mode) {
    m_strRecord = folder + "/requests.log";
    m_strFaults = folder + "/faults.txt";
    std::ofstream(m_strRecord, std::ios::trunc).close();
    std::ofstream(m_strFaults, std::ios::trunc).close();
    m_Arguments = {servertest::PYTHON, ServersFolder() + "/storage_proxy.py", std::to_string(upstream), m_strRecord,
                   m_strFaults};
    m_Arguments.insert(m_Arguments.end(), mode.begin(), mode.end());
    return m_Child.Start(m_Arguments, "");
  }
  // Starts the proxy again on the port it had (after it died or was
  // stopped), without faults: clients find the same address answer again.
  bool StartAgain() {
    const int port = m_Child.Port();
    m_Child.Stop();
    SetFaults("");
    std::vector<std::string> arguments = m_Arguments;
    arguments.insert(arguments.end(), {"--port", std::to_string(port)});
    return ov::test::StartAgainOnPort(static_cast<unsigned>(port), [&](unsigned) {
      return m_Child.Start(arguments, "") && m_Child.Port() == port;
    });
  }
  // Replaces the faults ("COUNT METHOD SUBSTRING ACTION" lines).
  void SetFaults(const std::string& lines) {
    const std::string temporary = m_strFaults + ".new";
    std::ofstream(temporary, std::ios::trunc) << lines;
    std::filesystem::rename(temporary, m_strFaults);
  }
  // The requests recorded so far, one a line.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(m_strRecord);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void ClearRequests() { std::ofstream(m_strRecord, std::ios::trunc).close(); }
  int Port() const { return m_Child.Port(); }
  void Stop() { m_Child.Stop(); }

 private:
  servertest::CChildServer m_Child;
  std::string m_strRecord, m_strFaults;
  std::vector<std::string> m_Arguments;
};

// s3rver with one bucket, behind the proxy.
class CS3Server {
 public:
  static constexpr const char* BUCKET = "ovbucket";
  // s3rver knows only this access key; the proxy holds it to its secret.
  static constexpr const char* KEY = "S3RVER";
  static constexpr const char* SECRET = "ov/test+secret=1";
  static constexpr const char* REGION = "eu-test-1";

  bool Start(const std::string& folder, bool withProxy = true) {
    std::filesystem::create_directories(folder + "/s3data");
    // s3rver enciphers its continuation tokens with DES, which Node's
    // OpenSSL 3 keeps in its legacy provider.
    if (!m_Server.Start({NodeProgram(), "--openssl-legacy-provider", ServersFolder() + "/node_modules/s3rver/bin/s3rver.js", "-d", folder + "/s3data",
                         "-a", "127.0.0.1", "-p", "0", "--configure-bucket", BUCKET, "--service-endpoint", "localhost",
                         "--silent"},
                        "listening on"))
      return false;
    if (!withProxy) return true;
    return m_Proxy.Start(folder, m_Server.Port(), {"--sigv4", KEY, SECRET, REGION, "--s3data", folder + "/s3data"});
  }
  // The port clients use: the proxy's.
  int Port() const { return m_Proxy.Port() ? m_Proxy.Port() : m_Server.Port(); }
  int ServerPort() const { return m_Server.Port(); }
  // A storage on this server: `folder` below "office" in the bucket.
  void PointAt(CBackupStorageInfo& info, const TCHAR* folder) const {
    info.m_nStorageType = CBackupStorageInfo::STORAGE_FTP;
    info.m_strFTPPath = folder;
    info.m_FTPLogon.m_strServer = KString::GetStringFromANSI((std::string("s3://") + BUCKET +
                                                              "/office?endpoint=http://127.0.0.1:" + std::to_string(Port()) +
                                                              "&region=" + REGION).c_str());
    info.m_FTPLogon.m_strUser = KString::GetStringFromANSI(KEY);
    info.m_FTPLogon.m_strPassword = KString::GetStringFromANSI(SECRET);
  }
  CStorageProxy& Proxy() { return m_Proxy; }
  void Stop() {
    m_Proxy.Stop();
    m_Server.Stop();
  }

 private:
  servertest::CChildServer m_Server;
  CStorageProxy m_Proxy;
};

// azurite's blob service with the development account.
class CAzurite {
 public:
  static constexpr const char* ACCOUNT = "devstoreaccount1";
  static constexpr const char* KEY =
      "Eby8vdM02xNOcqFlqUwJPLlmEtlCDXJ1OUzFT50uSRZ6IFsuFq2UVErCz4I6tq/K1SZFPTOtr/KBHBeksoGMGw==";

  bool Start(const std::string& folder, bool withProxy = false) {
    std::filesystem::create_directories(folder + "/azdata");
    if (!m_Server.Start({NodeProgram(), ServersFolder() + "/node_modules/azurite/dist/src/blob/main.js", "--blobHost",
                         "127.0.0.1", "--blobPort", "0", "--location", folder + "/azdata", "--silent",
                         "--disableTelemetry", "--skipApiVersionCheck"},
                        "successfully listens on"))
      return false;
    if (!withProxy) return true;
    return m_Proxy.Start(folder, m_Server.Port(), {"--azure"});
  }
  int Port() const { return m_Proxy.Port() ? m_Proxy.Port() : m_Server.Port(); }
  int ServerPort() const { return m_Server.Port(); }
  CStorageProxy& Proxy() { return m_Proxy; }
  void Stop() {
    m_Proxy.Stop();
    m_Server.Stop();
  }
  // Makes a container with a request signed as the storage signs its own.
  bool MakeContainer(const std::string& container) const {
    COnlineStorageHttp http;
    COnlineStorageHttp::CRequest request;
    request.Method = "PUT";
    request.Url = "http://127.0.0.1:" + std::to_string(m_Server.Port()) + "/" + ACCOUNT + "/" + container +
                  "?restype=container";
    char date[64];
    const time_t now = time(nullptr);
    struct tm parts {};
    gmtime_r(&now, &parts);
    strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    request.Headers = {std::string("x-ms-date: ") + date,
                       std::string("x-ms-version: ") + CBackupStorageAzure::API_VERSION};
    request.Headers.push_back(std::string("Authorization: SharedKey ") + ACCOUNT + ":" +
                              onlinecrypto::Base64(onlinecrypto::HmacSha256(
                                  Key(), CBackupStorageAzure::StringToSign(request, ACCOUNT))));
    COnlineStorageHttp::CResponse response;
    return http.Perform(request, response) && response.Status == 201;
  }
  // The account key's bytes.
  static std::string Key() {
    std::string key;
    onlinecrypto::FromBase64(KEY, key);
    return key;
  }

 private:
  servertest::CChildServer m_Server;
  CStorageProxy m_Proxy;
};

}  // namespace onlinetest
