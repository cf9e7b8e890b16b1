/*
 * Packs one file into gzip form and unpacks it again, streaming through zlib in fixed-size chunks
 * so that memory use does not grow with the file. Both directions write through a safe writer and
 * commit only after the whole stream has been processed, so every failure path returns before the
 * commit. The optional identity carries the source's short name and modification time into the
 * gzip header and back out. Failures return 0 with the reason in the last-error value; success
 * returns 1.
 */
#include "engine/archive/CompressFile.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/CodePage.h"
#include "util/FileAPI.h"
#include "util/PathUtil.h"
#include "util/SafeFileWriter.h"

namespace {

constexpr unsigned kChunk = 64 * 1024;
// gzip through zlib: 15 window bits plus 16 selects the gzip wrapper only, so
// a raw zlib or deflate stream is refused rather than guessed at.
constexpr int kGzipWindowBits = 15 + 16;

// Lets each failure path set the error and return 0 in one statement.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

DWORD ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case ENOSPC:
      return ERROR_DISK_FULL;
    default:
      return ERROR_CANTWRITE;
  }
}

// zlib's streams own heap state; these end them on every road out.
struct DeflateStream {
  z_stream z{};
  // Set only after the init call succeeds, so that the destructor does not end a stream that was
  // never set up.
  bool live = false;
  ~DeflateStream() {
    if (live) deflateEnd(&z);
  }
};
struct InflateStream {
  z_stream z{};
  bool live = false;
  ~InflateStream() {
    if (live) inflateEnd(&z);
  }
};

}  // namespace

// Tests only the two gzip signature bytes. A file that cannot be opened or has fewer than two
// bytes counts as not compressed.
bool IsCompressedFile(const TCHAR* path) {
  CAutoCloseFileHandle file(CFileAPI::open_rb(path));
  unsigned char magic[2] = {};
  return file.IsOK() && CFileAPI::read(file, magic, 2) == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

int CompressFile(const TCHAR* source, const TCHAR* target, CCompressedFileIdentity* identity) {
  if (!source || !target || !*source || !*target) return Fail(ERROR_INVALID_PARAMETER);
  CAutoCloseFileHandle in(CFileAPI::open_rb(source));
  if (in.IsFailed()) return Fail(in.GetError() == 2 ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);

  DeflateStream stream;
  if (deflateInit2(&stream.z, Z_BEST_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  stream.live = true;

  // The header's name field is zero-terminated bytes; the buffer must live
  // until the header is written with the first output.
  gz_header header{};
  std::string name;
  if (identity) {
    _stat64 st{};
    // A time that cannot be read becomes 0, which the gzip format defines as no time stamp.
    identity->nModified = CFileAPI::stat(source, &st) == 0 ? static_cast<int64_t>(st.st_mtime) : 0;
    identity->strName = GetShortFileName(source);
    name = Utf16ToUtf8(std::u16string_view(identity->strName, static_cast<size_t>(identity->strName.GetLength())));
    header.name = reinterpret_cast<Bytef*>(name.data());
    // The header field holds 32 bits, so a time before 1970 or too large for it is stored as 0
    // instead of being cut to a wrong date.
    header.time = static_cast<uLong>(identity->nModified > 0 && identity->nModified < 0xFFFFFFFFll ? identity->nModified : 0);
  }
  header.os = 3;  // Unix
  deflateSetHeader(&stream.z, &header);

  CSafeFileWriter out;
  if (!out.Open(target)) return Fail(ErrorFromErrno(out.GetError()));

  std::vector<unsigned char> input(kChunk), output(kChunk);
  int flush = Z_NO_FLUSH;
  do {
    int got = CFileAPI::read(in, input.data(), kChunk);
    if (got < 0) return Fail(ERROR_CANTREAD);
    // A read of zero bytes marks the end of the source and makes the next deflate calls finish the
    // stream. An empty source gets there on the first round and still yields a valid gzip file
    // with no content.
    flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
    stream.z.next_in = input.data();
    stream.z.avail_in = static_cast<uInt>(got);
    // A completely filled output buffer means zlib may hold more, so deflate is called again until
    // it leaves room. Only then has it taken all the input, and the input buffer can be reused.
    do {
      stream.z.next_out = output.data();
      stream.z.avail_out = kChunk;
      int rc = deflate(&stream.z, flush);
      if (rc == Z_STREAM_ERROR) return Fail(ERROR_INVALID_DATA);
      size_t have = kChunk - stream.z.avail_out;
      if (have && !out.Write(output.data(), have)) return Fail(ErrorFromErrno(out.GetError()));
    } while (stream.z.avail_out == 0);
  } while (flush != Z_FINISH);

  if (!out.Commit()) return Fail(ErrorFromErrno(out.GetError()));
  return 1;
}

int UnCompressFile(const TCHAR* source, const TCHAR* target, CCompressedFileIdentity* identity) {
  if (!source || !target || !*source || !*target) return Fail(ERROR_INVALID_PARAMETER);
  CAutoCloseFileHandle in(CFileAPI::open_rb(source));
  if (in.IsFailed()) return Fail(in.GetError() == 2 ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  // Refuse a file that is not ours before the target is touched at all.
  unsigned char magic[2] = {};
  if (CFileAPI::read(in, magic, 2) != 2 || magic[0] != 0x1F || magic[1] != 0x8B) return Fail(ERROR_INVALID_DATA);
  // The signature belongs to the header inflate parses, so reading starts again from the first
  // byte.
  if (CFileAPI::seek(in, 0, SEEK_SET) != 0) return Fail(ERROR_CANTREAD);

  InflateStream stream;
  if (inflateInit2(&stream.z, kGzipWindowBits) != Z_OK) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  stream.live = true;
  gz_header header{};
  std::vector<unsigned char> name(1024);
  header.name = name.data();
  // One byte less than the buffer, so a name that fills all 1023 bytes still has room for a
  // terminating zero.
  header.name_max = static_cast<uInt>(name.size() - 1);
  inflateGetHeader(&stream.z, &header);

  CSafeFileWriter out;
  if (!out.Open(target)) return Fail(ErrorFromErrno(out.GetError()));

  std::vector<unsigned char> input(kChunk), output(kChunk);
  bool firstMember = true;
  bool ended = false;  // the current member's trailer was checked
  for (;;) {
    // New data is read only when the old is used up. Bytes left after the end of one member are
    // the start of the next and must not be overwritten.
    if (stream.z.avail_in == 0) {
      int got = CFileAPI::read(in, input.data(), kChunk);
      if (got < 0) return Fail(ERROR_CANTREAD);
      if (got == 0) break;
      stream.z.next_in = input.data();
      stream.z.avail_in = static_cast<uInt>(got);
    }
    // The reset waits until more input is known to exist. At the real end of the file the loop
    // breaks first with the flag still set, which is how the check after the loop tells a complete
    // file from a truncated one.
    if (ended) {
      // Concatenated members form one file, as gzip tools read them.
      if (inflateReset(&stream.z) != Z_OK) return Fail(ERROR_INVALID_DATA);
      ended = false;
    }
    stream.z.next_out = output.data();
    stream.z.avail_out = kChunk;
    int rc = inflate(&stream.z, Z_NO_FLUSH);
    // A buffer error is not fatal by itself: zlib could make no progress with what it was given,
    // and the next round may bring more input. It counts as damage below only if input remained
    // and nothing came out.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Fail(ERROR_INVALID_DATA);
    size_t have = kChunk - stream.z.avail_out;
    if (have && !out.Write(output.data(), have)) return Fail(ErrorFromErrno(out.GetError()));
    if (rc == Z_STREAM_END) {
      // Name and time come from the first member alone; later members add only their content. They
      // are filled in before the target is committed, so a caller should use them only when the
      // call succeeds.
      if (firstMember && identity) {
        identity->nModified = static_cast<int64_t>(header.time);
        name[name.size() - 1] = 0;
        // zlib clears the name pointer when the header carries no name, and sets done to 1 once
        // the header has been read in full. Otherwise the name is returned empty.
        identity->strName = header.name && header.done == 1 ? KString::GetStringFromANSI(reinterpret_cast<const char*>(name.data()))
                                                            : KString();
      }
      firstMember = false;
      ended = true;
    } else if (rc == Z_BUF_ERROR && stream.z.avail_in != 0 && have == 0) {
      return Fail(ERROR_INVALID_DATA);
    }
  }
  // Input ran out inside a member: the file was cut short.
  if (!ended) return Fail(ERROR_INVALID_DATA);
  // Reached only after the last member's trailer, with its check value and length, has matched the
  // data.
  if (!out.Commit()) return Fail(ErrorFromErrno(out.GetError()));
  return 1;
}
