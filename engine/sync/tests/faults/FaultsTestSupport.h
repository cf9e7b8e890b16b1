#pragma once
// What the fault tests share: the system's unzip on an archive, and the
// check of a storage read back through its own client (every archive whole,
// every catalog beside its archive).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "engine/base/BackupFileNames.h"
#include "engine/storages/BackupStorageHolder.h"
#include "testing/OnlineServerSupport.h"

namespace faultstest {

inline bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline std::string Quoted(const std::string& path) {
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What a command wrote (stdout and stderr), and its exit status.
inline int RunCommand(const std::string& command, std::string& said) {
  said.clear();
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, n);
  return pclose(pipe);
}

// What `unzip -t` says of an archive that does not pass it; empty when it does.
inline std::string UnzipTestFailure(const std::string& archive) {
  std::string said;
  const int status = RunCommand("unzip -tqq " + Quoted(archive), said);
  if (status == -1) return "unzip cannot be started";
  return status == 0 ? std::string() : said.empty() ? std::string("unzip -t failed") : said;
}

// The two sides of a synchronisation: a storage folder of this computer at
// `localPath` and the folder "pc1" of the S3 test server, started with its
// files in `serverFolder`. Empty when both are there, else why not.
inline std::string StartSyncSides(onlinetest::CS3Server& server, const std::string& serverFolder,
                                  const KString& localPath, CBackupStorageInfo& local, CBackupStorageInfo& remote) {
  const std::string missing = onlinetest::MissingServers();
  if (!missing.empty()) return "the test servers are not installed: " + missing;
  if (!server.Start(serverFolder)) return "the S3 test server does not start";
  local.m_nStorageType = CBackupStorageInfo::STORAGE_FOLDER;
  local.m_strStoragePath = localPath;
  server.PointAt(remote, _T("pc1"));
  return std::string();
}

// What the storage holds, by name below its root.
inline std::map<std::string, uint64_t> ListedOnStorage(const CBackupStorageInfo& info) {
  std::map<std::string, uint64_t> files;
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(info, errors));
  EXPECT_TRUE(storage) << onlinetest::Joined(errors);
  if (!storage || !storage->BeginFileListing(1)) return files;
  for (CDiskFileInfo file; storage->GetNextFile(file);)
    files[onlinetest::U8(file.m_strName)] = static_cast<uint64_t>(file.m_stat.st_size);
  return files;
}

// Every archive of the storage is fetched through the storage into `copy`
// and must pass `isWhole` (given the name and the copy; empty: whole, else
// what is wrong); every catalog
// must have its archive beside it, unless `catalogMayLackArchive` says
// otherwise for it. Archives for which `skip` is true are not fetched. The
// archives checked.
inline int ExpectStoredArchivesWhole(const CBackupStorageInfo& info, const std::string& copy,
                                     const std::function<std::string(const std::string&, const std::string&)>& isWhole,
                                     const std::function<bool(const std::string&, uint64_t)>& skip = {},
                                     const std::function<bool(const std::string&)>& catalogMayLackArchive = {}) {
  const std::map<std::string, uint64_t> files = ListedOnStorage(info);
  KStringArray errors;
  std::unique_ptr<CBackupStorage> storage(CBackupStorageHolder::OpenStorage(info, errors));
  EXPECT_TRUE(storage) << onlinetest::Joined(errors);
  if (!storage) return 0;
  int checked = 0;
  for (const auto& [name, size] : files) {
    SCOPED_TRACE(name);
    if (EndsWith(name, ".zip")) {
      if (skip && skip(name, size)) continue;
      std::filesystem::remove(copy);
      EXPECT_TRUE(storage->GetFile(onlinetest::Wide(name), onlinetest::Wide(copy), errors)) << onlinetest::Joined(errors);
      std::error_code error;
      EXPECT_EQ(size, std::filesystem::file_size(copy, error));
      EXPECT_EQ("", isWhole(name, copy)) << "a broken archive under an archive's name";
      ++checked;
    } else if (CBackupFileNames::IsCatalogFile(onlinetest::Wide(name))) {
      const std::string archive = name.substr(0, name.size() - onlinetest::U8(CBackupFileNames::CATALOG_EXT).size()) + ".zip";
      if (catalogMayLackArchive && catalogMayLackArchive(archive)) continue;
      EXPECT_EQ(1u, files.count(archive)) << "a catalog without its archive";
    }
  }
  return checked;
}

}  // namespace faultstest
