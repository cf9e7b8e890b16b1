#pragma once
// Request bodies of the esestub-esehost pipe protocol built byte by byte,
// well-formed or not, for the tests of both sides.

#include <cstdint>
#include <cstring>
#include <string>

#include "exchange/RemoteCommandArguments.h"
#include "util/DynamicMemoryBlock.h"

class CRequestBuilder {
 public:
  CRequestBuilder() = default;
  // Marker and command code, as every request starts.
  explicit CRequestBuilder(uint32_t command) { Dword(REMOTE_REQUEST_MARKER).Dword(command); }

  CRequestBuilder& Header(uint32_t type, uint32_t length) {
    U32(type);
    U32(length);
    return *this;
  }
  CRequestBuilder& Record(uint32_t type, const std::string& data) {
    Header(type, static_cast<uint32_t>(data.size()));
    m_bytes += data;
    return *this;
  }
  CRequestBuilder& Dword(uint32_t value) { return Record(REMOTE_RECORD_DWORD, Le(value, 4)); }
  CRequestBuilder& Int64(uint64_t value) { return Record(REMOTE_RECORD_INT64, Le(value, 8)); }
  CRequestBuilder& Context(uint64_t value = 0x1122334455667788ULL) { return Record(REMOTE_RECORD_CONTEXT, Le(value, 8)); }
  CRequestBuilder& File(uint64_t value = 0x0102030405060708ULL) { return Record(REMOTE_RECORD_FILE, Le(value, 8)); }
  CRequestBuilder& Guid(char fill = 1) { return Record(REMOTE_RECORD_GUID, std::string(16, fill)); }
  // UTF-16LE of an ASCII text with its terminator.
  CRequestBuilder& Text(const std::string& ascii) {
    std::string data;
    for (char c : ascii) data += std::string{c, '\0'};
    return Record(REMOTE_RECORD_TEXT, data + std::string(2, '\0'));
  }
  CRequestBuilder& Bytes(const std::string& bytes) {
    m_bytes += bytes;
    return *this;
  }

  const std::string& Data() const { return m_bytes; }
  // The body in a block, as the server holds it.
  void Into(CDynamicMemoryBlock& block) const {
    block.SetSize(0);
    block.Append(reinterpret_cast<const unsigned char*>(m_bytes.data()), static_cast<unsigned>(m_bytes.size()));
  }

  static std::string Le(uint64_t value, int width) {
    std::string bytes;
    for (int i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
  }

 private:
  void U32(uint32_t value) { m_bytes += Le(value, 4); }
  std::string m_bytes;
};
