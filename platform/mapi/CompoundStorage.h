#pragma once
// Structured storage in memory: CMemoryLockBytes, a growable byte array, and
// CCompoundStorage, a tree of storages and streams that the root's Commit
// writes into its lock bytes as one compound file (CCompoundFileWriter).

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mapi/UnknownImpl.h"

class CMemoryLockBytes : public CUnknownImpl<ILockBytes> {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG size, ULONG* read) override;
  HRESULT WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG size, ULONG* written) override;
  HRESULT Flush() override { return S_OK; }
  HRESULT SetSize(ULARGE_INTEGER size) override;
  HRESULT Stat(STATSTG_SIZE* stat, DWORD flags) override;

  // A copy of every byte, for a caller that keeps the file.
  std::string Bytes() const;
  // Replaces every byte.
  void Assign(std::string bytes);

 private:
  mutable std::mutex m_lock;
  std::string m_bytes;
};

// The contents of one storage.
struct CStorageNode {
  CLSID clsid{};
  std::map<std::string, std::string> streams;  // names in UTF-8
  std::map<std::string, std::shared_ptr<CStorageNode>> storages;
};

class CCompoundStorage : public CUnknownImpl<IStorage> {
 public:
  // The root storage of a compound file kept in `lockBytes` (null for a
  // storage inside another one).
  CCompoundStorage(std::shared_ptr<CStorageNode> node, ILockBytes* lockBytes);
  ~CCompoundStorage() override;

  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT CreateStream(const WCHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** stream) override;
  HRESULT CreateStorage(const WCHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** storage) override;
  HRESULT DestroyElement(const WCHAR* name) override;
  HRESULT SetClass(REFCLSID clsid) override;
  HRESULT Commit(DWORD flags) override;

  // The compound file of a storage tree; false when the writer failed.
  static bool WriteCompoundFile(const CStorageNode& root, std::string& bytes);

 private:
  std::shared_ptr<CStorageNode> m_node;
  ILockBytes* m_pLockBytes;  // a reference of our own; null below the root
};
