/*
 * Builds the request of one forwarded call and decodes its reply. Requests are a run of typed
 * records, each a type, a length and the data, whereas replies are bare fields without headers, so
 * the readers must be called in exactly the order the fields were written. They all move one
 * shared cursor through the reply and check what remains before taking bytes. Nodes and instances
 * are rebuilt as calloc'd structures whose zeroed fields let the free functions at the end release
 * half-decoded ones as well.
 */
#include "exchange/esestub/RemoteCommand.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "exchange/PipeFraming.h"
#include "exchange/RemoteCommandArguments.h"
#include "exchange/esestub/RemoteCommandServer.h"

namespace {

// Owns the handle blocks of all commands. The vector holds pointers to separately allocated
// blocks, so its growth moves the pointers but not the blocks, whose addresses callers use as
// handles.
struct CHandleBlocks {
  std::mutex lock;
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
};

CHandleBlocks& HandleBlocks() {
  static CHandleBlocks blocks;
  return blocks;
}

// Counts the closing empty string too. For "A", "BC" the pointer advances 2 and then 3 units, and
// (5 + 1) * 2 gives 12 bytes. The text must end in two terminators, or the scan runs past it.
size_t MultiStringBytes(const WCHAR* text) {
  const WCHAR* at = text;
  while (*at) at += std::char_traits<WCHAR>::length(at) + 1;
  return (at - text + 1) * sizeof(WCHAR);
}

}  // namespace

void* NewHandleBlock(const void* bytes) {
  std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[8]);
  if (!block) return nullptr;
  memcpy(block.get(), bytes, 8);
  CHandleBlocks& blocks = HandleBlocks();
  std::lock_guard<std::mutex> guard(blocks.lock);
  blocks.blocks.push_back(std::move(block));
  // back() is evaluated while the lock is still held, so another thread's block can't be returned
  // by mistake.
  return blocks.blocks.back().get();
}

// The marker and the command number become the first two records, 12 bytes apiece with their
// headers, ahead of anything the caller adds.
CRemoteCommand::CRemoteCommand(int command) : m_request(10240), m_reply(10240) {
  AddDword(REMOTE_REQUEST_MARKER);
  AddDword(static_cast<DWORD>(command));
}

int CRemoteCommand::AddRecord(uint32_t type, const void* data, uint32_t length) {
  if (!data || length == 0) return 0;
  unsigned char header[8];
  PutU32(header, type);
  PutU32(header + 4, length);
  return m_request.Append(header, 8) && m_request.Append(static_cast<const unsigned char*>(data), length);
}

int CRemoteCommand::AddString(const WCHAR* text) {
  static const WCHAR empty[1] = {0};
  // Null is sent as an empty string. Its terminator makes the record 2 bytes long, so AddRecord
  // doesn't drop it and the following arguments keep their positions.
  if (!text) text = empty;
  return AddRecord(REMOTE_RECORD_TEXT, text,
                   static_cast<uint32_t>((std::char_traits<WCHAR>::length(text) + 1) * sizeof(WCHAR)));
}

int CRemoteCommand::AddMultiString(const WCHAR* text) {
  static const WCHAR empty[2] = {0, 0};
  // Null goes out as 4 zero bytes and an empty list as 2, reading no more than the one terminator
  // the caller is sure to have supplied.
  if (!text) return AddRecord(REMOTE_RECORD_TEXT, empty, 4);
  if (!*text) return AddRecord(REMOTE_RECORD_TEXT, text, 2);
  return AddRecord(REMOTE_RECORD_TEXT, text, static_cast<uint32_t>(MultiStringBytes(text)));
}

// Sends the 8 bytes stored in the block, not the block's address, so the handle must point to at
// least 8 readable bytes, as those from NewHandleBlock do.
int CRemoteCommand::AddContextHandle(HCCX handle) { return AddRecord(REMOTE_RECORD_CONTEXT, handle, handle ? 8 : 0); }
int CRemoteCommand::AddFileHandle(void* handle) { return AddRecord(REMOTE_RECORD_FILE, handle, handle ? 8 : 0); }

int CRemoteCommand::AddInt64(uint64_t value) {
  unsigned char bytes[8];
  // Low half first, as ReadInt64 expects: 0x0000000100000002 is written as 2, then 1.
  PutU32(bytes, static_cast<uint32_t>(value));
  PutU32(bytes + 4, static_cast<uint32_t>(value >> 32));
  return AddRecord(REMOTE_RECORD_INT64, bytes, 8);
}

int CRemoteCommand::AddDword(DWORD value) {
  unsigned char bytes[4];
  PutU32(bytes, value);
  return AddRecord(REMOTE_RECORD_DWORD, bytes, 4);
}

int CRemoteCommand::AddGuid(const GUID& guid) { return AddRecord(REMOTE_RECORD_GUID, &guid, sizeof guid); }
int CRemoteCommand::AddRaw(const void* data, DWORD length) { return AddRecord(REMOTE_RECORD_RAW, data, length); }

DWORD CRemoteCommand::Execute(CRemoteCommandServer* server, CRemoteCommandServer::CReadTarget* target) {
  // Dropping the old reply and cursor lets one command be executed again. Pointers from an earlier
  // TakeReplyBytes must not be used after this.
  m_reply.SetSize(0);
  m_nCursor = 0;
  return (server ? *server : TheRemoteCommandServer()).Execute(m_request, m_reply, target);
}

uint32_t CRemoteCommand::RemainingBytes() const {
  return m_nCursor < m_reply.GetSize() ? m_reply.GetSize() - m_nCursor : 0;
}

const unsigned char* CRemoteCommand::TakeReplyBytes(uint32_t n) {
  // All or nothing: when too few bytes remain the cursor stays where it was. The pointer returned
  // refers to the reply block itself and is not a copy.
  if (RemainingBytes() < n) return nullptr;
  const unsigned char* at = m_reply.GetData() + m_nCursor;
  m_nCursor += n;
  return at;
}

DWORD CRemoteCommand::ReadDword() {
  const unsigned char* at = TakeReplyBytes(4);
  // A missing value reads as 0, just like a real 0. The node and instance readers rely on this,
  // since 0 ends or rejects what they decode.
  return at ? GetU32(at) : 0;
}

uint64_t CRemoteCommand::ReadInt64() {
  const unsigned char* at = TakeReplyBytes(8);
  return at ? GetU32(at) | static_cast<uint64_t>(GetU32(at + 4)) << 32 : 0;
}

GUID CRemoteCommand::ReadGuid() {
  GUID guid{};
  if (const unsigned char* at = TakeReplyBytes(16)) memcpy(&guid, at, 16);
  return guid;
}

bool CRemoteCommand::ReadBytes(void* target, uint32_t n) {
  const unsigned char* at = TakeReplyBytes(n);
  if (!at) return false;
  if (n) memcpy(target, at, n);
  return true;
}

void* CRemoteCommand::ReadHandle(uint32_t n) {
  if (n != 8) return nullptr;
  const unsigned char* at = TakeReplyBytes(n);
  return at ? NewHandleBlock(at) : nullptr;
}

uint32_t CRemoteCommand::TextUnits() const {
  uint32_t remaining = RemainingBytes();
  const unsigned char* at = m_reply.GetData() + m_nCursor;
  // Steps by whole 2-byte units and compares bytes, so the cursor needs no alignment. "ab" with
  // its terminator stops at i = 4 and gives 4 / 2 + 1 = 3 units.
  for (uint32_t i = 0; i + 1 < remaining; i += 2)
    if (at[i] == 0 && at[i + 1] == 0) return i / 2 + 1;
  return 0;
}

WCHAR* CRemoteCommand::ReadString() {
  uint32_t units = TextUnits();
  if (!units) return nullptr;
  auto* text = static_cast<WCHAR*>(calloc(units, sizeof(WCHAR)));
  if (!text) return nullptr;
  memcpy(text, TakeReplyBytes(units * 2), units * 2);
  return text;
}

WCHAR* CRemoteCommand::ReadMultiString() {
  uint32_t remaining = RemainingBytes();
  if (remaining <= 5) return nullptr;
  // Takes everything left, so this must be the last read of a reply. The spare zeroed units end
  // the list even if the reply doesn't: 13 bytes left allocate 16 units and copy 12 bytes,
  // dropping the odd one.
  auto* text = static_cast<WCHAR*>(calloc(remaining / 2 + 10, sizeof(WCHAR)));
  if (!text) return nullptr;
  memcpy(text, TakeReplyBytes(remaining), remaining & ~1u);
  return text;
}

ESE_NODE* CRemoteCommand::ReadNode() {
  DWORD marker = ReadDword();
  // The flags are consumed before the marker is tested, so an end marker takes 8 bytes as well.
  DWORD flags = ReadDword();
  if (marker == 0) return nullptr;
  auto* node = static_cast<ESE_NODE*>(calloc(1, sizeof(ESE_NODE)));
  if (!node) return nullptr;
  node->wszName = ReadString();
  if (!node->wszName) {
    free(node);
    return nullptr;
  }
  node->fFlags = flags;
  return node;
}

// The reply is a flat list: the first node is the root and the later ones become its children,
// chained as siblings in order of arrival. A zero marker or an exhausted reply ends the loop.
ESE_NODE* CRemoteCommand::ReadNodeTree() {
  ESE_NODE* root = ReadNode();
  if (!root) return nullptr;
  ESE_NODE* last = nullptr;
  while (ESE_NODE* node = ReadNode()) {
    if (!last) root->pChildren = node;
    else last->pNextSibling = node;
    last = node;
  }
  return root;
}

ESE_INSTANCE* CRemoteCommand::ReadInstances(DWORD* count) {
  DWORD n = ReadDword();
  // Each instance takes at least 38 bytes (its id, an empty name, a count
  // and one database): a count beyond that is a lie, and nothing is
  // reserved for it.
  if (n < 1 || n > 1000000 || n > RemainingBytes() / 38) return nullptr;
  auto* instances = static_cast<ESE_INSTANCE*>(calloc(n, sizeof(ESE_INSTANCE)));
  if (!instances) return nullptr;
  for (DWORD i = 0; i < n; ++i)
    if (!ReadInstance(instances[i])) {
      // Includes the instance that failed, whose name or databases may already be allocated.
      FreeInstances(instances, i + 1);
      return nullptr;
    }
  *count = n;
  return instances;
}

bool CRemoteCommand::ReadInstance(ESE_INSTANCE& instance) {
  instance.hInstanceId = ReadInt64();
  instance.wszInstanceName = ReadString();
  DWORD databases = ReadDword();
  // Each database takes at least 24 bytes; a count beyond that is a lie.
  if (!instance.wszInstanceName || databases == 0 || databases > RemainingBytes() / 24) return false;
  instance.rgDatabase = static_cast<ESE_DATABASE*>(calloc(databases, sizeof(ESE_DATABASE)));
  if (!instance.rgDatabase) return false;
  // Set before the databases are read, so that FreeInstances also reaches those filled before a
  // failure.
  instance.cDatabase = databases;
  for (DWORD d = 0; d < databases; ++d)
    if (!ReadDatabase(instance.rgDatabase[d])) return false;
  return true;
}

// Reads n pairs of name and stream, then one GUID. The pairs are split into two parallel
// multi-strings: ("DB", "a"), ("L", "b") gives "DB", "L" and "a", "b". A pair takes at least 4
// bytes, two bare terminators, which bounds n.
bool CRemoteCommand::ReadDatabase(ESE_DATABASE& database) {
  DWORD n = ReadDword();
  if (n == 0 || n > RemainingBytes() / 4) return false;
  CDynamicMemoryBlock names(10240), streams(10240);
  for (DWORD k = 0; k < n; ++k) {
    uint32_t units = TextUnits();
    if (!units || !names.Append(TakeReplyBytes(units * 2), units * 2)) return false;
    units = TextUnits();
    if (!units || !streams.Append(TakeReplyBytes(units * 2), units * 2)) return false;
  }
  auto copy = [](const CDynamicMemoryBlock& block) {
    // The zeroed spare units supply the second terminator that closes the list.
    auto* text = static_cast<WCHAR*>(calloc(block.GetSize() / 2 + 10, sizeof(WCHAR)));
    if (text) memcpy(text, block.GetData(), block.GetSize());
    return text;
  };
  database.wszDatabaseDisplayName = copy(names);
  database.wszDatabaseStreams = copy(streams);
  database.guidDatabase = ReadGuid();
  return database.wszDatabaseDisplayName && database.wszDatabaseStreams;
}

void FreeNodeTree(ESE_NODE* tree) {
  while (tree) {
    // The sibling must be fetched before its node is freed. Siblings are walked in the loop and
    // only children recurse, so a long list adds no stack depth.
    ESE_NODE* next = tree->pNextSibling;
    FreeNodeTree(tree->pChildren);
    free(tree->wszName);
    free(tree);
    tree = next;
  }
}

void FreeInstances(ESE_INSTANCE* instances, DWORD count) {
  if (!instances) return;
  for (DWORD i = 0; i < count; ++i) {
    free(instances[i].wszInstanceName);
    // The array is checked as well as the count, because an instance that failed early has no
    // databases yet.
    for (DWORD d = 0; instances[i].rgDatabase && d < instances[i].cDatabase; ++d) {
      free(instances[i].rgDatabase[d].wszDatabaseDisplayName);
      free(instances[i].rgDatabase[d].wszDatabaseStreams);
    }
    free(instances[i].rgDatabase);
  }
  free(instances);
}
