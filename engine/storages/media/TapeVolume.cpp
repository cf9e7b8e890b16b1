/*
 * Stores named files on a tape by appending. Tape file 0 is the label; a stored file is a header
 * record, data records of the label's block size padded with zeros, and a filemark. Deleting or
 * replacing a file appends a newer entry, and GetLiveFiles decides which files count from the list
 * ReadDirectory builds. ReadLabel or WriteLabel must succeed before files are read or appended,
 * and ReadDirectory or WriteLabel gives m_nNextFile, the number of the next tape file. The reading
 * methods and WriteRecord share m_Buffer.
 */
#include "engine/storages/media/TapeVolume.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <map>
#include <random>

#include "engine/base/URLEncoder.h"
#include "util/NativeText.h"

namespace {

// The first line of a record, which tells a label from a file header. Both are compared whole on
// reading, so changing either makes tapes already written unrecognizable.
constexpr const char* kTapeLabelKind = "OVINDO TAPE LABEL";
constexpr const char* kTapeFileKind = "OVINDO TAPE FILE";


// Keeps a value on one line of its record: a line feed becomes %0A and a percent sign %25. The
// zero byte is escaped because ParseRecord takes the first one for the start of the padding.
std::string TapeEscape(const std::string& value) {
  std::string escaped;
  for (char c : value) {
    if (c == '%' || c == '\r' || c == '\n' || c == '\0') {
      static const char hex[] = "0123456789ABCDEF";
      escaped += '%';
      escaped += hex[(static_cast<unsigned char>(c) >> 4) & 15];
      escaped += hex[static_cast<unsigned char>(c) & 15];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// Takes decimal digits alone, without sign or spaces. The largest value, 18446744073709551615, has
// 20 digits; for one more, next wraps to 0, whose tenth differs from value, and the text is
// refused. On failure value may hold the digits read so far.
bool TapeParseNumber(const std::string& text, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t next = value * 10 + static_cast<uint64_t>(c - '0');
    if (next / 10 != value) return false;
    value = next;
  }
  return true;
}

// The first field of that name counts. A missing field and an empty one look alike to the caller,
// and TapeParseNumber refuses both.
std::string TapeField(const std::vector<std::pair<std::string, std::string>>& fields, const char* name) {
  for (const auto& [key, value] : fields)
    if (key == name) return value;
  return std::string();
}

}  // namespace

std::string CTapeVolume::MakeRecord(const char* kind, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string text = std::string(kind) + "\n";
  for (const auto& [key, value] : fields) text += key + "=" + TapeEscape(value) + "\n";
  return text;
}

// Returns false for a record without text, a later line without an equals sign, or a value that
// cannot be decoded; kind and fields may then be partly filled. The kind is not judged here, so
// callers must compare it.
bool CTapeVolume::ParseRecord(const std::string& record, std::string& kind,
                              std::vector<std::pair<std::string, std::string>>& fields) {
  fields.clear();
  // The text ends at the padding.
  const std::string text = record.substr(0, record.find('\0'));
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      kind = line;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    // The first equals sign splits the line, so Name=a=b gives the value a=b.
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    std::string value;
    if (!CURLEncoder::DecodeBytes(line.substr(equals + 1), value)) return false;
    fields.emplace_back(line.substr(0, equals), value);
  }
  return !first;
}

// A record is one full block, the text and then zeros. The size comes from m_Label, which is why
// WriteLabel sets that member before its label is on the tape.
DWORD CTapeVolume::WriteRecord(const std::string& text) {
  if (text.size() > m_Label.BlockSize) return ERROR_INVALID_PARAMETER;
  m_Buffer.assign(m_Label.BlockSize, 0);
  std::memcpy(m_Buffer.data(), text.data(), text.size());
  return m_Device.Write(m_Buffer.data(), m_Label.BlockSize);
}

// Success leaves the tape behind the label's filemark, at the header of file 1, where
// ReadDirectory goes on. On failure m_bLabelKnown stays false, which bars appending and ReadFile.
DWORD CTapeVolume::ReadLabel(CLabel& label) {
  m_bLabelKnown = false;
  if (DWORD error = m_Device.Rewind()) return error;
  // Variable records read whatever block size the tape was written with;
  // a unit that only knows fixed blocks reads ours.
  if (m_Device.SetBlockSize(0) != 0 && m_Device.SetBlockSize(BLOCK_SIZE) != 0) return ERROR_INVALID_BLOCK_LENGTH;
  m_Buffer.assign(MAX_BLOCK_SIZE, 0);
  DWORD got = 0;
  const DWORD read = m_Device.Read(m_Buffer.data(), MAX_BLOCK_SIZE, got);
  if (read == ERROR_NO_DATA_DETECTED) return ERROR_NO_DATA_DETECTED;
  if (read == ERROR_FILEMARK_DETECTED || read == ERROR_MORE_DATA || read == ERROR_INVALID_BLOCK_LENGTH)
    return ERROR_UNRECOGNIZED_MEDIA;
  if (read) return read;
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;
  uint64_t version = 0, created = 0, blockSize = 0;
  // The block size named in the label must equal the length of the record it stands in, because
  // ReadDirectory and ReadFile size their reads by it. A higher version number is accepted.
  if (!ParseRecord(std::string(reinterpret_cast<const char*>(m_Buffer.data()), got), kind, fields) ||
      kind != kTapeLabelKind || !TapeParseNumber(TapeField(fields, "Version"), version) || version < 1 ||
      !TapeParseNumber(TapeField(fields, "BlockSize"), blockSize) || blockSize == 0 || blockSize > MAX_BLOCK_SIZE ||
      blockSize != got)
    return ERROR_UNRECOGNIZED_MEDIA;
  // The result is not tested: a label without a readable time still makes a usable tape.
  TapeParseNumber(TapeField(fields, "Created"), created);
  m_Label = CLabel();
  m_Label.Name = FromNativeText(TapeField(fields, "Name"));
  m_Label.Id = FromNativeText(TapeField(fields, "Id"));
  m_Label.Created = static_cast<int64_t>(created);
  m_Label.BlockSize = static_cast<uint32_t>(blockSize);
  // The label's own filemark.
  const DWORD mark = m_Device.Read(m_Buffer.data(), MAX_BLOCK_SIZE, got);
  // A read that succeeds here found another record where the filemark must stand, so the tape is
  // not one of this format.
  if (mark != ERROR_FILEMARK_DETECTED) return mark == 0 ? ERROR_UNRECOGNIZED_MEDIA : mark;
  label = m_Label;
  m_bLabelKnown = true;
  return 0;
}

// The label counts as known after both its record and its filemark are written. File numbers then
// start at 1, the label being tape file 0.
DWORD CTapeVolume::WriteLabel(const KString& name) {
  m_bLabelKnown = false;
  if (DWORD error = m_Device.Rewind()) return error;
  if (m_Device.SetBlockSize(0) != 0) {
    if (DWORD error = m_Device.SetBlockSize(BLOCK_SIZE)) return error;
  }
  std::random_device random;
  char id[33];
  // Four numbers of 8 hex digits make 32 characters. Each call also writes a zero byte, which the
  // next one overwrites; the last fills the 33rd place.
  for (int i = 0; i < 4; ++i) snprintf(id + 8 * i, 9, "%08x", static_cast<unsigned>(random()));
  CLabel label;
  label.Name = name;
  label.Id = FromNativeText(id);
  label.Created = static_cast<int64_t>(time(nullptr));
  label.BlockSize = BLOCK_SIZE;
  m_Label = label;
  const std::string text = MakeRecord(kTapeLabelKind, {{"Version", std::to_string(VERSION)},
                                                   {"Name", NativeText(label.Name)},
                                                   {"Id", id},
                                                   {"Created", std::to_string(label.Created)},
                                                   {"BlockSize", std::to_string(label.BlockSize)}});
  if (text.size() > BLOCK_SIZE) return ERROR_INVALID_PARAMETER;  // a name of tens of thousands of characters
  if (DWORD error = WriteRecord(text)) return error;
  if (DWORD error = m_Device.WriteFilemarks(1)) return error;
  m_bLabelKnown = true;
  m_nNextFile = 1;
  return 0;
}

// Without readAll it goes from header to header by filemarks and takes the sizes as written; with
// it, the data is read and counted into Found. m_nNextFile is set where the end of data is
// reached, so after an error or a cancel it must not be relied on for appending.
DWORD CTapeVolume::ReadDirectory(std::vector<CEntry>& entries, bool readAll, const CProgress& progress) {
  entries.clear();
  m_bUnclosedAtEnd = false;
  CLabel label;
  if (DWORD error = ReadLabel(label)) return error;
  const uint32_t size = m_Label.BlockSize;
  m_Buffer.assign(size, 0);
  uint64_t read = 0;
  for (long file = 1;; ++file) {
    DWORD got = 0;
    const DWORD header = m_Device.Read(m_Buffer.data(), size, got);
    if (header == ERROR_NO_DATA_DETECTED) {
      // With two files on the tape, file 3 meets the end of data, and 3 becomes the next number to
      // write.
      m_nNextFile = file;
      return 0;
    }
    CEntry entry;
    entry.FileNumber = file;
    // A tape file that is no stored file (an empty one, or one whose header
    // cannot be read: what a write that failed may leave) is listed without
    // a name and passed over; it never counts.
    bool closed = false;
    if (header == ERROR_FILEMARK_DETECTED) {
      // The read has already passed this filemark; spacing over one more would skip the next file.
      closed = true;
      entry.Complete = false;
    } else if (header == ERROR_MORE_DATA || header == ERROR_INVALID_BLOCK_LENGTH) {
      entry.Complete = false;
    } else if (header) {
      // The unit cannot read on: what was found so far is all there is.
      return header;
    } else {
      std::string kind;
      std::vector<std::pair<std::string, std::string>> fields;
      uint64_t version = 0, time = 0;
      if (ParseRecord(std::string(reinterpret_cast<const char*>(m_Buffer.data()), got), kind, fields) &&
          kind == kTapeFileKind && TapeParseNumber(TapeField(fields, "Version"), version) &&
          TapeParseNumber(TapeField(fields, "Size"), entry.Size) && !TapeField(fields, "Name").empty()) {
        TapeParseNumber(TapeField(fields, "Time"), time);
        entry.Time = static_cast<int64_t>(time);
        entry.Name = FromNativeText(TapeField(fields, "Name"));
        entry.Deletion = TapeField(fields, "Deleted") == "1";
      } else {
        // TapeParseNumber may have stored a size before another test refused the header, so it is
        // cleared.
        entry.Size = 0;
        entry.Complete = false;
      }
    }
    if (!closed && !readAll) {
      const DWORD spaced = m_Device.SpaceFilemarks(1);
      if (spaced == ERROR_NO_DATA_DETECTED) {
        // Cut off before its filemark: it does not count, and nothing
        // follows it.
        entry.Complete = false;
        m_bUnclosedAtEnd = true;
        entries.push_back(entry);
        // The cut-off file keeps its number, since SeekEndForAppend closes it with a filemark
        // before anything is added.
        m_nNextFile = file + 1;
        return 0;
      }
      if (spaced) return spaced;
    } else if (!closed) {
      const bool named = !entry.Name.IsEmpty();
      entry.Complete = false;
      for (;;) {
        const DWORD data = m_Device.Read(m_Buffer.data(), size, got);
        if (data == ERROR_FILEMARK_DETECTED) {
          entry.Complete = named && entry.Found == entry.Size;
          break;
        }
        if (data == ERROR_NO_DATA_DETECTED) {
          m_bUnclosedAtEnd = true;
          break;
        }
        if (data == ERROR_MORE_DATA || data == ERROR_INVALID_BLOCK_LENGTH) continue;
        if (data) {
          entries.push_back(entry);
          return data;
        }
        // Padding is not counted: with Size 100000 and blocks of 65536, the first record adds
        // 65536 and the second 34464. The inner min keeps the subtraction from wrapping.
        const uint64_t useful = std::min<uint64_t>(got, entry.Size - std::min(entry.Size, entry.Found));
        entry.Found += useful;
        read += useful;
        // Stopped inside a file: the file is left out, not listed as
        // damaged.
        if (progress && progress(read)) return ERROR_CANCELLED;
      }
    }
    entries.push_back(entry);
    if (progress && progress(read)) return ERROR_CANCELLED;
  }
}

std::vector<CTapeVolume::CEntry> CTapeVolume::GetLiveFiles(const std::vector<CEntry>& entries) {
  // The last entry of each name decides; a complete file only.
  std::map<std::u16string, size_t> last;
  // A later entry overwrites the index of an earlier one. If a name is complete at 0 and deleted
  // at 2, its index is 2 and neither entry is live. A newer copy that is incomplete hides the
  // older one in the same way.
  for (size_t i = 0; i < entries.size(); ++i)
    last[std::u16string(static_cast<const TCHAR*>(entries[i].Name), static_cast<size_t>(entries[i].Name.GetLength()))] = i;
  std::vector<CEntry> live;
  for (size_t i = 0; i < entries.size(); ++i) {
    const CEntry& entry = entries[i];
    const auto found =
        last.find(std::u16string(static_cast<const TCHAR*>(entry.Name), static_cast<size_t>(entry.Name.GetLength())));
    if (found->second == i && !entry.Deletion && entry.Complete && !entry.Name.IsEmpty()) live.push_back(entry);
  }
  return live;
}

// Goes to the end of data wherever the tape stood. A file cut off before its filemark is closed
// first, or the next header would be read as more of its data.
DWORD CTapeVolume::SeekEndForAppend() {
  if (!m_bLabelKnown) return ERROR_UNRECOGNIZED_MEDIA;
  if (DWORD error = m_Device.SpaceToEndOfData()) return error;
  if (m_bUnclosedAtEnd) {
    if (DWORD error = m_Device.WriteFilemarks(1)) return error;
    m_bUnclosedAtEnd = false;
  }
  return 0;
}

// Ends the failed file and appends a deletion of its name. The results are ignored because the
// caller returns the error that led here.
void CTapeVolume::Abandon(const KString& name) {
  // In the room past the early warning a filemark and a short record still
  // fit; failing that the file lacks its filemark or its bytes, which the
  // reading finds as well.
  m_Device.WriteFilemarks(1);
  CEntry ignored;
  AppendDeletion(name, ignored);
}

// Succeeds when the source gives exactly size bytes and the closing filemark is written. The
// source may give less than asked for and ends by returning 0 with got at 0. The entry is filled
// in before the outcome is known, so it is valid only when 0 is returned.
DWORD CTapeVolume::AppendFile(const KString& name, uint64_t size, const CSource& source, CEntry& entry,
                              const CProgress& progress) {
  if (DWORD error = SeekEndForAppend()) return error;
  entry = CEntry();
  entry.FileNumber = m_nNextFile;
  entry.Name = name;
  entry.Size = size;
  entry.Time = static_cast<int64_t>(time(nullptr));
  const std::string header = MakeRecord(kTapeFileKind, {{"Version", std::to_string(VERSION)},
                                                    {"Name", NativeText(name)},
                                                    {"Size", std::to_string(size)},
                                                    {"Time", std::to_string(entry.Time)}});
  // Tested before the header is written, so a name that is too long leaves no new tape file and
  // needs no Abandon.
  if (header.size() > m_Label.BlockSize) return ERROR_INVALID_NAME;
  if (DWORD error = WriteRecord(header)) {
    // Nothing of the file is on the tape; a partly written header record
    // reads as damaged and ends the directory, so it is closed all the same.
    if (error != ERROR_WRITE_PROTECT) Abandon(name);
    return error;
  }
  // Once its header is written the file has used its number, even if the data fails; the deletion
  // Abandon appends then takes the next one.
  ++m_nNextFile;
  const uint32_t block = m_Label.BlockSize;
  // One record per read of the source: the buffer stays in the processor's
  // cache between the read and the write, as dd's does.
  std::vector<unsigned char> data(block);
  uint64_t done = 0;
  DWORD failure = 0;
  while (!failure) {
    DWORD filled = 0;
    // Fill whole records; only the last one is short.
    while (filled < data.size()) {
      DWORD got = 0;
      if ((failure = source(data.data() + filled, static_cast<DWORD>(data.size() - filled), got)) != 0) break;
      if (got == 0) break;
      filled += got;
    }
    if (failure) break;
    // Tested before the write, so the block that goes beyond the announced size does not reach the
    // tape.
    if (done + filled > size) {
      failure = ERROR_INVALID_DATA;  // the source holds more than it said
      break;
    }
    // A size that is an exact multiple of the block ends here, after the last full record. A file
    // of 0 bytes gets no data record at all.
    if (filled == 0) break;
    // A last part of 34464 bytes with blocks of 65536 makes one record with 31072 zeros behind it,
    // which ReadFile cuts off by Size.
    const DWORD records = (filled + block - 1) / block;
    std::memset(data.data() + filled, 0, static_cast<size_t>(records) * block - filled);
    for (DWORD r = 0; r < records && !failure; ++r) failure = m_Device.Write(data.data() + static_cast<size_t>(r) * block, block);
    if (failure) break;
    done += filled;
    if (progress && progress(done)) failure = ERROR_CANCELLED;
    if (filled < data.size()) break;
  }
  if (!failure && done != size) failure = ERROR_INVALID_DATA;  // the source held less
  if (!failure) failure = m_Device.WriteFilemarks(1);
  if (failure) Abandon(name);
  return failure;
}

// The bytes of the deleted file stay on the tape. Size is written as 0 because ReadDirectory
// refuses a header without it. A failure is returned without calling Abandon, which itself calls
// this method.
DWORD CTapeVolume::AppendDeletion(const KString& name, CEntry& entry) {
  if (DWORD error = SeekEndForAppend()) return error;
  entry = CEntry();
  entry.FileNumber = m_nNextFile;
  entry.Name = name;
  entry.Deletion = true;
  entry.Time = static_cast<int64_t>(time(nullptr));
  const std::string header = MakeRecord(kTapeFileKind, {{"Version", std::to_string(VERSION)},
                                                    {"Name", NativeText(name)},
                                                    {"Size", "0"},
                                                    {"Time", std::to_string(entry.Time)},
                                                    {"Deleted", "1"}});
  if (header.size() > m_Label.BlockSize) return ERROR_INVALID_NAME;
  if (DWORD error = WriteRecord(header)) return error;
  ++m_nNextFile;
  return m_Device.WriteFilemarks(1);
}

// The sink gets the data as it is read, so after an error it may already hold a part; the bytes
// count only when 0 is returned.
DWORD CTapeVolume::ReadFile(const CEntry& entry, const CSink& sink, const CProgress& progress) {
  if (!m_bLabelKnown) return ERROR_UNRECOGNIZED_MEDIA;
  if (DWORD error = m_Device.Rewind()) return error;
  // FileNumber 3 passes three filemarks: the label's and those of files 1 and 2.
  if (DWORD error = m_Device.SpaceFilemarks(static_cast<int>(entry.FileNumber))) return error == ERROR_NO_DATA_DETECTED ? ERROR_CRC : error;
  const uint32_t block = m_Label.BlockSize;
  m_Buffer.assign(block, 0);
  DWORD got = 0;
  if (DWORD error = m_Device.Read(m_Buffer.data(), block, got)) return error == ERROR_FILEMARK_DETECTED ? ERROR_CRC : error;
  std::string kind;
  std::vector<std::pair<std::string, std::string>> fields;
  if (!ParseRecord(std::string(reinterpret_cast<const char*>(m_Buffer.data()), got), kind, fields) ||
      kind != kTapeFileKind || FromNativeText(TapeField(fields, "Name")) != entry.Name)
    return ERROR_CRC;  // the tape was changed since its directory was read
  uint64_t done = 0;
  for (;;) {
    const DWORD read = m_Device.Read(m_Buffer.data(), block, got);
    if (read == ERROR_FILEMARK_DETECTED) break;
    if (read) return read == ERROR_NO_DATA_DETECTED ? ERROR_CRC : read;
    // done cannot exceed entry.Size, so the difference does not wrap. Reading goes on to the
    // filemark, and records beyond Size give 0 useful bytes.
    const uint64_t useful = std::min<uint64_t>(got, entry.Size - done);
    if (useful) {
      if (DWORD error = sink(m_Buffer.data(), static_cast<DWORD>(useful))) return error;
      done += useful;
    }
    if (progress && progress(done)) return ERROR_CANCELLED;
  }
  return done == entry.Size ? 0 : ERROR_CRC;
}
