#pragma once
// The records of a ZIP archive as they lie in it, read without a ZIP
// library: the end records (the ZIP64 ones where the locator points), the
// count of central headers, and one entry's central and local headers with
// their ZIP64 extra fields. For tests and benchmarks that check what the
// format asks of big archives.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace ziprecords {

constexpr uint32_t MAX32 = 0xFFFFFFFFu;

inline uint16_t Get16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}
inline uint32_t Get32(const std::string& bytes, size_t at) { return Get16(bytes, at) | static_cast<uint32_t>(Get16(bytes, at + 2)) << 16; }
inline uint64_t Get64(const std::string& bytes, size_t at) { return Get32(bytes, at) | static_cast<uint64_t>(Get32(bytes, at + 4)) << 32; }

inline std::string ReadAt(int fd, uint64_t offset, size_t size) {
  std::string bytes(size, '\0');
  const ssize_t got = pread(fd, bytes.data(), size, static_cast<off_t>(offset));
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

// The ZIP64 extra field (id 1) among an entry's extra fields; empty when
// there is none.
inline std::string Zip64Field(const std::string& extra) {
  for (size_t at = 0; at + 4 <= extra.size();) {
    const uint16_t id = Get16(extra, at), size = Get16(extra, at + 2);
    if (at + 4 + size > extra.size()) break;
    if (id == 1) return extra.substr(at + 4, size);
    at += 4 + size;
  }
  return std::string();
}

// The end records and one entry's headers of an archive, as they lie in it.
struct CZipRecords {
  std::string Error;  // what could not be read
  // The end of central directory record.
  uint16_t EndCount = 0;
  uint32_t EndDirectorySize = 0, EndDirectoryOffset = 0;
  // The ZIP64 end record, where its locator points.
  bool HasLocator = false, HasEnd64 = false;
  uint64_t End64Count = 0, End64DirectorySize = 0, End64DirectoryOffset = 0;
  uint16_t End64VersionNeeded = 0;
  // Central headers walked from the directory's start.
  uint64_t CentralHeaders = 0;
  // The entry looked for: its central header and its local header.
  bool Found = false;
  uint16_t CentralVersionNeeded = 0, LocalVersionNeeded = 0;
  uint32_t CentralCompressed32 = 0, CentralSize32 = 0, CentralOffset32 = 0, LocalCompressed32 = 0, LocalSize32 = 0;
  uint64_t LocalOffset = 0;  // where the local header is, as the central one gives it
  bool LocalFound = false;   // a local header is there, with the entry's name
  std::string CentralZip64, LocalZip64;

  static CZipRecords Read(const std::string& path, const std::string& entryName) {
    CZipRecords records;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      records.Error = "cannot open " + path;
      return records;
    }
    records.ReadFrom(fd, entryName);
    close(fd);
    return records;
  }

 private:
  void ReadFrom(int fd, const std::string& entryName) {
    struct stat status {};
    fstat(fd, &status);
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    const uint64_t tailStart = size > 65536 + 22 ? size - (65536 + 22) : 0;
    const std::string tail = ReadAt(fd, tailStart, static_cast<size_t>(size - tailStart));
    size_t end = std::string::npos;
    for (size_t at = tail.size() >= 22 ? tail.size() - 22 : std::string::npos; at != std::string::npos; --at) {
      if (Get32(tail, at) == 0x06054b50) {
        end = at;
        break;
      }
      if (at == 0) break;
    }
    if (end == std::string::npos) {
      Error = "no end of central directory record";
      return;
    }
    EndCount = Get16(tail, end + 10);
    EndDirectorySize = Get32(tail, end + 12);
    EndDirectoryOffset = Get32(tail, end + 16);
    uint64_t directory = EndDirectoryOffset, count = EndCount;
    if (end >= 20 && Get32(tail, end - 20) == 0x07064b50) {
      HasLocator = true;
      const uint64_t end64 = Get64(tail, end - 20 + 8);
      const std::string record = ReadAt(fd, end64, 56);
      if (record.size() == 56 && Get32(record, 0) == 0x06064b50) {
        HasEnd64 = true;
        End64VersionNeeded = Get16(record, 14);
        End64Count = Get64(record, 32);
        End64DirectorySize = Get64(record, 40);
        End64DirectoryOffset = Get64(record, 48);
        directory = End64DirectoryOffset;
        count = End64Count;
      }
    }
    // The central directory, header by header, read in large pieces.
    uint64_t at = directory, bufferStart = 0;
    std::string buffer;
    auto need = [&](uint64_t offset, size_t bytes) {
      if (offset >= bufferStart && offset + bytes <= bufferStart + buffer.size()) return true;
      bufferStart = offset;
      buffer = ReadAt(fd, offset, std::max<size_t>(bytes, 8u << 20));
      return buffer.size() >= bytes;
    };
    for (uint64_t i = 0; i < count; ++i) {
      if (!need(at, 46) || Get32(buffer, at - bufferStart) != 0x02014b50) break;
      const size_t h = static_cast<size_t>(at - bufferStart);
      const uint16_t nameSize = Get16(buffer, h + 28), extraSize = Get16(buffer, h + 30), commentSize = Get16(buffer, h + 32);
      if (!need(at, 46u + nameSize + extraSize + commentSize)) break;
      const size_t c = static_cast<size_t>(at - bufferStart);
      ++CentralHeaders;
      if (!Found && buffer.compare(c + 46, nameSize, entryName) == 0 && nameSize == entryName.size()) {
        Found = true;
        CentralVersionNeeded = Get16(buffer, c + 6);
        CentralCompressed32 = Get32(buffer, c + 20);
        CentralSize32 = Get32(buffer, c + 24);
        CentralZip64 = Zip64Field(buffer.substr(c + 46 + nameSize, extraSize));
        CentralOffset32 = Get32(buffer, c + 42);
        uint64_t local = CentralOffset32;
        // The offset, where it does not fit, is the field's last value.
        if (local == MAX32 && CentralZip64.size() >= 8) local = Get64(CentralZip64, CentralZip64.size() - 8);
        LocalOffset = local;
        const std::string header = ReadAt(fd, local, 30);
        if (header.size() == 30 && Get32(header, 0) == 0x04034b50) {
          LocalFound = ReadAt(fd, local + 30, Get16(header, 26)) == entryName;
          LocalVersionNeeded = Get16(header, 4);
          LocalCompressed32 = Get32(header, 18);
          LocalSize32 = Get32(header, 22);
          LocalZip64 = Zip64Field(ReadAt(fd, local + 30 + Get16(header, 26), Get16(header, 28)));
        }
      }
      at += 46u + nameSize + extraSize + commentSize;
    }
  }
};

}  // namespace ziprecords
