#pragma once
// CTapeVolume: the engine's format on one tape, over a CTapeDevice.
//
// A tape holds tape files separated by filemarks:
//   file 0        the label: one record, then a filemark;
//   file 1, 2 ... one stored file each: a header record, the file's bytes in
//                 records of the label's block size, then a filemark;
//   then the end of data.
// Every record is exactly the label's block size (BLOCK_SIZE when this
// program writes the label), the label, the headers and the last piece of
// a file padded with NUL bytes, so that a unit in fixed-block mode reads
// the tape as well as one in variable mode.
//
// The label and the headers are UTF-8 text, one "key=value" per line after
// a first line that says what the record is; a value's '%', CR, LF and NUL
// are written %25, %0D, %0A and %00:
//   OVINDO TAPE LABEL            OVINDO TAPE FILE
//   Version=1                    Version=1
//   Name=<the medium's name>     Name=<storage path: "<set>/<session>/<file>">
//   Id=<32 hex digits>           Size=<bytes>
//   Created=<C time, UTC>        Time=<C time it was written, UTC>
//   BlockSize=<bytes>            [Deleted=1]
// A header with "Deleted=1" carries no bytes: from there on the file of
// that name (written earlier) no longer counts. A file written again under
// its name replaces the earlier one. A tape is only ever appended to: the
// room of replaced and deleted files comes back when the tape is formatted.
//
// A file whose writing failed (a full tape, an error, a cancel) is closed
// with a filemark and followed by a deletion, so that it never counts; one
// cut off by a crash lacks bytes or its closing filemark, which reading the
// whole tape finds (CEntry::Complete), and so does reading the file
// itself (ERROR_CRC); a later copy of the same name replaces it. A tape
// file without a readable header (a write that failed at once) is passed
// over.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/TapeDevice.h"
#include "util/KString.h"

class CTapeVolume {
 public:
  static constexpr uint32_t BLOCK_SIZE = 64 * 1024;
  // Longest record read (a tape written with a larger block size).
  static constexpr uint32_t MAX_BLOCK_SIZE = 4u << 20;
  static constexpr int VERSION = 1;

  struct CLabel {
    KString Name;
    KString Id;
    int64_t Created = 0;
    uint32_t BlockSize = BLOCK_SIZE;
  };

  // One tape file after the label, as its header says.
  struct CEntry {
    long FileNumber = 0;  // 1 for the first file after the label
    KString Name;         // empty: a tape file that is no stored file (damaged)
    uint64_t Size = 0;
    int64_t Time = 0;
    bool Deletion = false;
    // Set by a read of the whole tape: the bytes found, and whether they
    // are all there with the closing filemark.
    uint64_t Found = 0;
    bool Complete = true;
  };

  // Hands the bytes of a file to AppendFile: up to `capacity` bytes into
  // `buffer`, `got` 0 at the end. 0 or the error that stops the write.
  typedef std::function<DWORD(void* buffer, DWORD capacity, DWORD& got)> CSource;
  // Takes the bytes ReadFile reads. 0 or the error that stops the read.
  typedef std::function<DWORD(const void* data, DWORD size)> CSink;
  // Told the bytes written or read so far; true stops (ERROR_CANCELLED).
  typedef std::function<bool(uint64_t done)> CProgress;

  explicit CTapeVolume(CTapeDevice& device) : m_Device(device) {}

  // Reads the label (the tape is rewound first). 0 with the label;
  // ERROR_NO_DATA_DETECTED for a blank tape; ERROR_UNRECOGNIZED_MEDIA for a
  // tape written by something else.
  DWORD ReadLabel(CLabel& label);
  // Makes the tape a new, empty medium of that name: everything on it is
  // gone. 0 or the error.
  DWORD WriteLabel(const KString& name);
  const CLabel& GetLabel() const { return m_Label; }

  // Every tape file after the label, in order, from their headers. With
  // `readAll` each file's bytes are read as well, filling Found and
  // Complete (otherwise the data is spaced over). `progress` is told the
  // files' bytes read so far (none without `readAll`) after each tape file
  // and each record read. Reads the label first.
  DWORD ReadDirectory(std::vector<CEntry>& entries, bool readAll = false, const CProgress& progress = {});
  // The files that count, from a directory: the last of each name, unless
  // a deletion came after it; in tape order.
  static std::vector<CEntry> GetLiveFiles(const std::vector<CEntry>& entries);

  // Appends a file of `size` bytes at the end of data. The label must have
  // been read or written. 0 with its entry; on failure the file is made not
  // to count (see above) and the first error is returned.
  DWORD AppendFile(const KString& name, uint64_t size, const CSource& source, CEntry& entry,
                   const CProgress& progress = {});
  // Appends a deletion of `name`.
  DWORD AppendDeletion(const KString& name, CEntry& entry);
  // Reads the file of `entry` (from ReadDirectory) into `sink`: exactly its
  // size; ERROR_CRC when the tape holds less or another file there.
  DWORD ReadFile(const CEntry& entry, const CSink& sink, const CProgress& progress = {});

  // The text of a label or header record, and back (for the tests and the
  // tape-sharing server, which speak the same fields).
  static std::string MakeRecord(const char* kind, const std::vector<std::pair<std::string, std::string>>& fields);
  static bool ParseRecord(const std::string& record, std::string& kind,
                          std::vector<std::pair<std::string, std::string>>& fields);

 private:
  DWORD WriteRecord(const std::string& text);
  // To the end of data, ready for a new file.
  DWORD SeekEndForAppend();
  // Closes a file that failed: a filemark and a deletion of its name.
  void Abandon(const KString& name);

  CTapeDevice& m_Device;
  CLabel m_Label;
  bool m_bLabelKnown = false;
  long m_nNextFile = 1;  // the tape file the next append makes, once known
  // The last file lacks its closing filemark (cut off): the next append
  // closes it first, or the new file would read as its bytes.
  bool m_bUnclosedAtEnd = false;
  std::vector<unsigned char> m_Buffer;
};
