/*
 * Reads one section of a process log and turns it into the fields of a status summary. A callback
 * gathers the SESSION pairs in a map, the first error and warning, and the result number, until
 * the RESULT line ends the section. The fields are filled after that, from local values, so a
 * section that is unfinished or has no pairs leaves the object as it was. A name missing from the
 * map reads as empty text, which becomes 0 or an empty date.
 */
#include "engine/catalog/LogSessionInformation.h"

#include <cstdlib>
#include <map>
#include <string>

#include "engine/catalog/ProcessLogger.h"
#include "engine/catalog/ReserveLogFileParser.h"
#include "util/KDateUtil.h"

const TCHAR* const CLogSessionInformation::TYPE = _T("TYPE");
const TCHAR* const CLogSessionInformation::STORAGE = _T("STORAGE");
const TCHAR* const CLogSessionInformation::TIME = _T("TIME");
const TCHAR* const CLogSessionInformation::DURATION = _T("DURATION");
const TCHAR* const CLogSessionInformation::FILES = _T("TOTAL_FILES");
const TCHAR* const CLogSessionInformation::BYTES = _T("TOTAL_BYTES");
const TCHAR* const CLogSessionInformation::SENT_FILES = _T("SENT_FILES");
const TCHAR* const CLogSessionInformation::SENT_BYTES = _T("SENT_BYTES");
const TCHAR* const CLogSessionInformation::FAILED_UPLOADS = _T("FAILED_UPLOADS");
const TCHAR* const CLogSessionInformation::NEXT_TIME = _T("NEXT_TIME");
const TCHAR* const CLogSessionInformation::KEY = _T("KEY");

namespace {

std::u16string Key(const KString& text) { return std::u16string(text, static_cast<size_t>(text.GetLength())); }

// A decimal number, or 0 for anything else (as the C run time reads it).
long long Number(const KString& text) {
  std::string digits;
  // Copying ends at the first character beyond ASCII: cut down to a char, U+0131 would pass for
  // the digit '1'.
  for (int i = 0; i < text.GetLength() && text[i] < 128; ++i) digits.push_back(static_cast<char>(text[i]));
  return std::strtoll(digits.c_str(), nullptr, 10);
}

bool IsNumber(const KString& text) {
  if (text.IsEmpty()) return false;
  for (int i = 0; i < text.GetLength(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

KString DateText(const KString& value) {
  KString text;
  // A missing, zero or negative time leaves the text empty instead of showing a date around 1970.
  long long time = Number(value);
  if (time > 0) KDateUtil::TimeToString(time, text);
  return text;
}

}  // namespace

int CLogSessionInformation::ParseLogFile(CFileHandle& file, const CTextCallback& textCallback) {
  std::map<std::u16string, KString> values;
  bool inSection = false, finished = false;
  int resultNumber = 0;
  // The first entry of each kind, and the line after it when it heads a
  // list; a line that heads a list of its own takes its first line along
  // too, so that "The storage cannot be used:" over "The online storage ...
  // cannot be used:" still reaches the reason below them.
  KString firstError, firstWarning;
  auto note = [](KString& first, bool& extend, const KString& text) {
    // Once something is noted, later entries are dropped unless the line before ended with ':'. So
    // "Cannot save:" followed by "Disk full" gives "Cannot save: Disk full", and the next error is
    // ignored.
    if (!first.IsEmpty() && !extend) return;
    KString line = text;
    line.TrimRight();
    if (first.IsEmpty()) {
      first = line;
    } else {
      line.TrimLeft();
      first += _T(" ") + line;
    }
    extend = !line.IsEmpty() && line[line.GetLength() - 1] == ':';
  };
  bool extendError = false, extendWarning = false;
  CReserveLogFileParser::ReadLines(file, [&](int64_t, const KString& block, const KString& text) {
    if (block == _T("BEGIN")) {
      if (inSection) return false;  // the next section: this one never finished
      inSection = true;
      return true;
    }
    if (!inSection) return true;
    // A list follows its head at once: any other entry ends it.
    if (block != _T("ERROR")) extendError = false;
    if (block != _T("WARNING")) extendWarning = false;
    if (block == _T("SESSION")) {
      int equal = text.Find(TCHAR('='));
      // Split at the first equals sign, so a value may contain more of them. An entry without a
      // name is skipped, and a name written twice keeps its last value.
      if (equal > 0) values[Key(text.Left(equal))] = text.Mid(equal + 1);
    } else if (block == _T("ERROR")) {
      note(firstError, extendError, text);
    } else if (block == _T("WARNING")) {
      note(firstWarning, extendWarning, text);
    } else if (block == _T("RESULT")) {
      KString word = text;
      word.TrimRight();
      int blank = word.ReverseFind(TCHAR(' '));
      // CloseLog writes the number last, after an optional text and a blank: "Ended with errors 2"
      // and "2" both give 2.
      resultNumber = static_cast<int>(Number(blank >= 0 ? word.Mid(blank + 1) : word));
      finished = true;
      return false;
    }
    return true;
  });
  // No field may be assigned before this point, as callers rely on them being untouched when 0 is
  // returned.
  if (!finished || values.empty()) return 0;

  auto value = [&](const TCHAR* name) {
    auto found = values.find(Key(name));
    return found == values.end() ? KString() : found->second;
  };
  ResultNumber = resultNumber;
  Result = resultNumber == LOG_RESULT_SUCCESS || resultNumber == LOG_RESULT_WARNINGS;
  FailedUploads = static_cast<unsigned>(Number(value(FAILED_UPLOADS)));
  Storage = value(STORAGE);
  BackupType = value(TYPE);
  // Without a callback a numeric type stays as its digits; CLogSizeLimit::Trim parses that way,
  // since it needs no texts.
  if (IsNumber(BackupType) && textCallback) BackupType = textCallback(static_cast<int>(Number(BackupType)));
  LastDate = DateText(value(TIME));
  FileCount = static_cast<uint64_t>(Number(value(FILES)));
  TotalFiles.FormatBigNumber(FileCount);
  TotalBytes = KString::FormatSize(static_cast<uint64_t>(Number(value(BYTES))));
  // Divided as a floating-point number to keep the fraction: 1572864 bytes give 1.5.
  SentMegabytes = static_cast<double>(Number(value(SENT_BYTES))) / (1024.0 * 1024.0);
  SentFiles = static_cast<unsigned>(Number(value(SENT_FILES)));
  NextDate = DateText(value(NEXT_TIME));
  EncryptionKey = value(KEY);
  SessionTime = KDateUtil::GetStringTime(Number(value(DURATION)));
  // A run that ended with warnings shows its warning; errors, cancellation and other results show
  // the first error, which may be empty.
  Problem = resultNumber == LOG_RESULT_WARNINGS ? firstWarning
            : resultNumber == LOG_RESULT_SUCCESS ? KString()
                                                 : firstError;
  return 1;
}
