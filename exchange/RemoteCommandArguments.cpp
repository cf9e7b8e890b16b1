/*
 * Parses a request body once in the constructor and then serves typed arguments from the record
 * table. Records point into the body rather than copying it. GetArgument checks index, type and
 * width, and the typed readers build on it, so they can decode without checking the length again.
 * A malformed body leaves the table empty and the command at -1, which makes every argument lookup
 * fail.
 */
#include "exchange/RemoteCommandArguments.h"

#include <cstring>

#include "util/DynamicMemoryBlock.h"

namespace {

// Reads byte by byte because records are packed and a value may lie at an unaligned address.
uint32_t ReadU32(const unsigned char* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

// A width of 0 means that the type has no fixed length, as with text, raw bytes and unassigned
// types.
uint32_t FixedWidth(uint32_t type) {
  switch (type) {
    case REMOTE_RECORD_CONTEXT:
    case REMOTE_RECORD_FILE:
    case REMOTE_RECORD_INT64: return 8;
    case REMOTE_RECORD_DWORD: return 4;
    case REMOTE_RECORD_GUID: return 16;
    default: return 0;
  }
}

}  // namespace

CRemoteCommandArguments::CRemoteCommandArguments(const CDynamicMemoryBlock* body) : m_pBody(body) {
  // Marker and command take 12 bytes each, so a valid body has at least 24. Bodies of 21 to 23
  // bytes pass here but fail in the loop.
  if (!body || body->GetSize() <= 20) return;
  const unsigned char* data = body->GetData();
  const uint64_t size = body->GetSize();
  uint64_t offset = 0;
  int command = -1;
  while (offset < size) {
    if (size - offset < 8) {
      m_records.clear();
      return;
    }
    uint32_t type = ReadU32(data + offset);
    uint32_t length = ReadU32(data + offset + 4);
    // At least 8 bytes remain at this point, so the subtraction cannot wrap. Comparing with what
    // is left, instead of adding to the offset, keeps a huge length from slipping through.
    if (type > REMOTE_RECORD_MAX_TYPE || length > size - offset - 8) {
      m_records.clear();
      return;
    }
    const unsigned char* value = data + offset + 8;
    size_t index = m_records.size();
    // The first two records must both be 4-byte integers, and the first must hold the marker.
    if (index < 2) {
      if (type != REMOTE_RECORD_DWORD || length != 4 ||
          (index == 0 && ReadU32(value) != REMOTE_REQUEST_MARKER)) {
        m_records.clear();
        return;
      }
      if (index == 1) command = static_cast<int>(ReadU32(value));
    }
    m_records.push_back({type, length, value});
    // The header alone moves the offset by 8, so even empty records cannot stall the loop.
    offset += 8 + static_cast<uint64_t>(length);
  }
  if (m_records.size() < 2) {
    m_records.clear();
    return;
  }
  // Set only after the whole body has parsed, so a bad record near the end rejects the command
  // too.
  m_nCommand = command;
}

const unsigned char* CRemoteCommandArguments::GetArgument(int n, uint32_t type, uint32_t* length) const {
  if (length) *length = 0;
  // Argument 0 is record 2, after marker and command, so it needs at least three records.
  if (n < 0 || static_cast<size_t>(n) + 2 >= m_records.size()) return nullptr;
  const CInfo& info = m_records[n + 2];
  if (info.type != type) return nullptr;
  uint32_t width = FixedWidth(type);
  if (width && info.length != width) return nullptr;
  if (type == REMOTE_RECORD_TEXT && (info.length < 2 || info.length % 2)) return nullptr;
  if (length) *length = info.length;
  return info.data;
}

bool CRemoteCommandArguments::GetDword(int n, DWORD& value) const {
  uint32_t length;
  const unsigned char* data = GetArgument(n, REMOTE_RECORD_DWORD, &length);
  if (!data) return false;
  value = ReadU32(data);
  return true;
}

bool CRemoteCommandArguments::GetInt64(int n, uint64_t& value) const {
  return GetHandle(n, REMOTE_RECORD_INT64, value);
}

// Reads 8 bytes, so the type passed must be one whose fixed width is 8: context, file or 64-bit
// integer.
bool CRemoteCommandArguments::GetHandle(int n, uint32_t type, uint64_t& value) const {
  uint32_t length;
  const unsigned char* data = GetArgument(n, type, &length);
  if (!data) return false;
  value = static_cast<uint64_t>(ReadU32(data)) | static_cast<uint64_t>(ReadU32(data + 4)) << 32;
  return true;
}

bool CRemoteCommandArguments::GetGuid(int n, GUID& value) const {
  uint32_t length;
  const unsigned char* data = GetArgument(n, REMOTE_RECORD_GUID, &length);
  if (!data) return false;
  memcpy(&value, data, sizeof value);
  return true;
}

bool CRemoteCommandArguments::GetText(int n, std::u16string& text) const {
  uint32_t length;
  const unsigned char* data = GetArgument(n, REMOTE_RECORD_TEXT, &length);
  if (!data) return false;
  // The record's own terminators are kept and two are added: the 4 bytes of "A" with its
  // terminator become four units, A and three zeros.
  text.assign(length / 2, u'\0');
  for (uint32_t i = 0; i < length / 2; ++i)
    text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  text.push_back(u'\0');
  text.push_back(u'\0');
  return true;
}

uint32_t RemoteRequestCommand(const CDynamicMemoryBlock& request) {
  // Byte 20 follows the 12-byte marker record and the command's 8-byte header. Neither marker nor
  // type is checked, so this also works for logging a malformed request.
  return request.GetSize() >= 24 ? ReadU32(request.GetData() + 20) : 0;
}
