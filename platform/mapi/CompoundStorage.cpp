/*
 * Offers storages, streams and lock bytes in memory through the COM-style interfaces a message
 * writer expects. Creating elements and writing streams changes a tree of CStorageNode, which the
 * objects share by shared_ptr. Nothing reaches the lock bytes until Commit on the storage made
 * over them, which has CCompoundFileWriter turn the whole tree into a file and replaces their
 * content with it. Substorages have no lock bytes, so the top storage must be committed last,
 * after the writes it is to include.
 */
#include "platform/mapi/CompoundStorage.h"

#include <algorithm>
#include <cstring>

#include "platform/mapi/CompoundFileWriter.h"
#include "platform/mapi/MAPIFunctions.h"
#include "platform/win32/CodePage.h"

namespace {

// A stream of a storage node: writes go straight into the node.
class CNodeStream : public CUnknownImpl<IStream> {
 public:
  // Sharing the node keeps it alive if the storage object that made this stream is released first.
  CNodeStream(std::shared_ptr<CStorageNode> node, std::string name) : m_node(std::move(node)), m_name(std::move(name)) {}
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return MAPI_E_INVALID_PARAMETER;
    if (IsEqualGUID(iid, IID_IUnknown)) return HandOut<IStream>(this, object);
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override {
    if (size && !buffer) return STG_E_WRITEFAULT;
    // There is no position: bytes go to the end of the stream. It is looked up by name at each
    // write, so no pointer into the node is held between calls.
    m_node->streams[m_name].append(static_cast<const char*>(buffer), size);
    if (written) *written = size;
    return S_OK;
  }
  HRESULT SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > 0x7FFFFFFF) return STG_E_MEDIUMFULL;
    // Growing adds zeros, and a later Write goes after them.
    m_node->streams[m_name].resize(static_cast<size_t>(size.QuadPart));
    return S_OK;
  }
  HRESULT Commit(DWORD) override { return S_OK; }

 private:
  std::shared_ptr<CStorageNode> m_node;
  std::string m_name;
};

// Compound file element names: at most 31 UTF-16 units, none of "/\:!".
bool NameOf(const WCHAR* name, std::string& out) {
  if (!name || !*name) return false;
  const std::u16string_view text(name, WideLength(name));
  // The length is checked in UTF-16 units, before the conversion, since the UTF-8 key may have
  // more bytes than that.
  if (text.size() > 31 || text.find_first_of(u"/\\:!") != std::u16string_view::npos) return false;
  out = Utf16ToUtf8(text);
  return true;
}

}  // namespace

HRESULT CMemoryLockBytes::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown)) return HandOut<ILockBytes>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CMemoryLockBytes::ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG size, ULONG* read) {
  std::lock_guard<std::mutex> guard(m_lock);
  ULONG n = 0;
  // Tested before the subtraction, which would wrap for an offset past the end. Reading there
  // succeeds with 0 bytes; with 100 bytes held, 20 asked for at 90 give 10.
  if (offset.QuadPart < m_bytes.size())
    n = static_cast<ULONG>(std::min<uint64_t>(size, m_bytes.size() - offset.QuadPart));
  if (n) memcpy(buffer, m_bytes.data() + offset.QuadPart, n);
  if (read) *read = n;
  return S_OK;
}

HRESULT CMemoryLockBytes::WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG size, ULONG* written) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (offset.QuadPart + size > 0x7FFFFFFFu) return STG_E_MEDIUMFULL;
  size_t end = static_cast<size_t>(offset.QuadPart) + size;
  // Grows but never shrinks. With 10 bytes held, writing 5 at offset 20 makes 25, and bytes 10 to
  // 19 are zero.
  if (m_bytes.size() < end) m_bytes.resize(end);
  if (size) memcpy(m_bytes.data() + offset.QuadPart, buffer, size);
  if (written) *written = size;
  return S_OK;
}

HRESULT CMemoryLockBytes::SetSize(ULARGE_INTEGER size) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (size.QuadPart > 0x7FFFFFFFu) return STG_E_MEDIUMFULL;
  m_bytes.resize(static_cast<size_t>(size.QuadPart));
  return S_OK;
}

HRESULT CMemoryLockBytes::Stat(STATSTG_SIZE* stat, DWORD) {
  if (!stat) return MAPI_E_INVALID_PARAMETER;
  std::lock_guard<std::mutex> guard(m_lock);
  stat->cbSize.QuadPart = m_bytes.size();
  return S_OK;
}

// The content is swapped under the lock, so a reader on another thread gets bytes of the old file
// or the new one, never of a half-copied one, within one call.
void CMemoryLockBytes::Assign(std::string bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_bytes = std::move(bytes);
}

std::string CMemoryLockBytes::Bytes() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_bytes;
}

CCompoundStorage::CCompoundStorage(std::shared_ptr<CStorageNode> node, ILockBytes* lockBytes)
    : m_node(std::move(node)), m_pLockBytes(lockBytes) {
  // The reference is held until the destructor; a substorage passes null and holds none.
  if (m_pLockBytes) m_pLockBytes->AddRef();
}

CCompoundStorage::~CCompoundStorage() {
  if (m_pLockBytes) m_pLockBytes->Release();
}

HRESULT CCompoundStorage::QueryInterface(REFIID iid, void** object) {
  if (!object) return MAPI_E_INVALID_PARAMETER;
  if (IsEqualGUID(iid, IID_IUnknown)) return HandOut<IStorage>(this, object);
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT CCompoundStorage::CreateStream(const WCHAR* name, DWORD, DWORD, DWORD, IStream** stream) {
  std::string key;
  if (!stream || !NameOf(name, key)) return STG_E_INVALIDNAME;
  // Streams and storages share one set of names. Left in place, a storage of this name would make
  // the writer refuse the tree as holding a duplicate.
  m_node->storages.erase(key);
  // Makes the stream if it is new and empties it if not, so an element exists even when nothing is
  // ever written.
  m_node->streams[key].clear();
  *stream = new CNodeStream(m_node, key);
  return S_OK;
}

HRESULT CCompoundStorage::CreateStorage(const WCHAR* name, DWORD, DWORD, DWORD, IStorage** storage) {
  std::string key;
  if (!storage || !NameOf(name, key)) return STG_E_INVALIDNAME;
  m_node->streams.erase(key);
  auto child = std::make_shared<CStorageNode>();
  // The tree and the returned object share this node, so what is written through the object shows
  // up when the top storage is committed. A storage of the same name is replaced, not merged.
  m_node->storages[key] = child;
  *storage = new CCompoundStorage(child, nullptr);
  return S_OK;
}

HRESULT CCompoundStorage::DestroyElement(const WCHAR* name) {
  std::string key;
  if (!NameOf(name, key)) return STG_E_INVALIDNAME;
  // Both erase calls run and their counts are added, so removing either kind is a success.
  return m_node->streams.erase(key) + m_node->storages.erase(key) ? S_OK : MAPI_E_NOT_FOUND;
}

HRESULT CCompoundStorage::SetClass(REFCLSID clsid) {
  m_node->clsid = clsid;
  return S_OK;
}

bool CCompoundStorage::WriteCompoundFile(const CStorageNode& root, std::string& bytes) {
  return CCompoundFileWriter::Write(root, bytes);
}

HRESULT CCompoundStorage::Commit(DWORD) {
  if (!m_pLockBytes) return S_OK;
  std::string bytes;
  // The file is built completely first; a tree the writer refuses leaves the lock bytes as they
  // were.
  if (!WriteCompoundFile(*m_node, bytes)) return STG_E_WRITEFAULT;
  // Our own lock bytes can take the finished string by move, which saves a copy of the whole file.
  if (auto* memory = dynamic_cast<CMemoryLockBytes*>(m_pLockBytes)) {
    memory->Assign(std::move(bytes));
    return S_OK;
  }
  ULARGE_INTEGER size, start;
  size.QuadPart = bytes.size();
  start.QuadPart = 0;
  // The size is set first so that a shorter file leaves no tail of a longer one behind.
  HRESULT hr = m_pLockBytes->SetSize(size);
  ULONG written = 0;
  if (SUCCEEDED(hr)) hr = m_pLockBytes->WriteAt(start, bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  // A write that reports success but took fewer bytes still counts as failed.
  return FAILED(hr) ? hr : written == bytes.size() ? S_OK : STG_E_WRITEFAULT;
}

// The memory handle and the flag are ignored: the bytes live in the object's own string.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL, BOOL, ILockBytes** lockBytes) {
  if (!lockBytes) return MAPI_E_INVALID_PARAMETER;
  *lockBytes = new CMemoryLockBytes;
  return S_OK;
}

// Starts with an empty tree whatever the lock bytes hold; they are not read, and not written
// before Commit.
HRESULT StgCreateDocfileOnILockBytes(ILockBytes* lockBytes, DWORD, DWORD, IStorage** storage) {
  if (!lockBytes || !storage) return MAPI_E_INVALID_PARAMETER;
  *storage = new CCompoundStorage(std::make_shared<CStorageNode>(), lockBytes);
  return S_OK;
}

HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid) {
  return storage ? storage->SetClass(clsid) : MAPI_E_INVALID_PARAMETER;
}
