// libFuzzer target: the local and remote storage pair's file
// (remotestorages.dat), which a user or another program may have edited.
// Whatever its bytes, Load ends; what it took survives a save and a load
// unchanged, and a file that read whole reads back whole.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/storages/LocalRemoteBackupStorages.h"
#include "testing/fuzz/FuzzFile.h"
#include "util/NativeText.h"

namespace {

// The fields a pair's sides are used by.
std::string Described(const CBackupStorageInfo& side) {
  return std::to_string(side.m_nStorageType) + "|" + NativeText(side.m_strStoragePath) + "|" +
         NativeText(side.m_FTPLogon.m_strServer) + "|" + std::to_string(side.m_FTPLogon.m_nPort) + "|" +
         NativeText(side.m_FTPLogon.m_strUser) + "|" + NativeText(side.m_FTPLogon.m_strPassword) + "|" +
         NativeText(side.m_strFTPPath);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The per-user data folder, where the pair's file lives, is the fuzz
  // folder's own.
  setenv("OVINDO_HOME", ov::fuzz::FuzzFolder::Get().Native().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = NativeText(CLocalRemoteBackupStorages::GetFileName());
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) std::abort();
  if (size && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);

  CLocalRemoteBackupStorages pair;
  const BOOL whole = pair.Load();
  const std::string local = Described(pair.GetLocal()), remote = Described(pair.GetRemote());
  (void)pair.IsConfigured();
  if (!pair.Save()) return 0;
  // Damaged lines are kept through a save: only a whole file must read
  // back whole.
  CLocalRemoteBackupStorages again;
  if (!again.Load() && whole) std::abort();
  if (Described(again.GetLocal()) != local || Described(again.GetRemote()) != remote) std::abort();
  return 0;
}
