/*
 * Fills the agent's settings from its command line, appends lines to its log and enciphers a file
 * with a key made from text. ParseAgentArguments passes over switches and gives the remaining
 * arguments to fields by position, with ParseAgentNumber converting the numeric ones. The short
 * form of WriteAgentLog reads the process-wide settings, so a line logged before they are filled
 * goes to the default log file.
 */
#include "agentless/AgentlessSettings.h"

#include <cstring>
#include <memory>

#include "platform/win32/CrtIo.h"
#include "platform/win32/Time.h"
#include "util/BlowFish.h"
#include "util/CharSet.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileAPI.h"
#include "util/LockSemaphore.h"
#include "util/PathUtil.h"

CAgentlessSettings g_agentlessSettings;

int64_t ParseAgentNumber(const TCHAR* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  // As a 32-bit conversion overflows on Windows: the value wraps, it is then sign-extended.
  uint32_t value = 0;
  // Unsigned arithmetic keeps the wrap well defined: "4294967295" ends as 0xFFFFFFFF and is
  // returned as -1, while "12ab" stops at the letter and gives 12.
  for (; *text >= '0' && *text <= '9'; ++text) value = value * 10 + static_cast<uint32_t>(*text - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

bool IsAgentSwitch(const TCHAR* argument) {
  // A lone "/" counts as a switch too, since no second slash follows it.
  if (!argument || argument[0] != '/') return false;
  for (const TCHAR* at = argument + 1; *at; ++at)
    if (*at == '/') return false;
  return true;
}

bool ParseAgentArguments(int argc, const TCHAR* const* argv, CAgentlessSettings& settings) {
  int assigned = 0;
  for (int i = 1; i < argc; ++i) {
    const TCHAR* argument = argv[i];
    // A switch does not advance the position, so it may stand anywhere: "/APP 0 PC 4355 60"
    // assigns four values and succeeds.
    if (!argument || IsAgentSwitch(argument)) continue;
    switch (assigned) {
      case 0: settings.nSSLFlags = static_cast<int>(ParseAgentNumber(argument)); break;
      case 1: settings.strComputerName = argument; break;
      case 2: settings.nPort = static_cast<unsigned>(ParseAgentNumber(argument)); break;
      case 3: settings.nIdleTimeout = ParseAgentNumber(argument); break;
      case 4: settings.nConnectionIdleLimit = ParseAgentNumber(argument); break;
      case 5: settings.strLogPath = argument; break;
      case 6: settings.strPeerCertificate = argument; break;
      case 7: settings.nMaxConnections = static_cast<unsigned>(ParseAgentNumber(argument)); break;
      case 8: settings.strOwnCertificate = argument; break;
      default: break;
    }
    // The count stops at 9, so a tenth argument and those after it reach the default case and are
    // ignored.
    if (assigned < 9) ++assigned;
  }
  return assigned >= 4;
}

namespace {

CLockSemaphore& LogLock() {
  // Built at the first call, so the lock exists even when a line is logged early in start-up.
  static CLockSemaphore lock;
  return lock;
}

}  // namespace

void WriteAgentLog(const CAgentlessSettings& settings, const TCHAR* text) {
  KString path = settings.strLogPath;
  if (path.IsEmpty()) path = GetProgramFolderFileName(_T("agentless.log"));
  SYSTEMTIME now;
  GetLocalTime(&now);
  KString head;
  head.Format(_T("[%02d.%02d.%02d %02d:%02d:%02d][%s][%s][%s]"), now.wDay, now.wMonth, now.wYear, now.wHour,
              now.wMinute, now.wSecond, static_cast<const TCHAR*>(settings.strVersion),
              static_cast<const TCHAR*>(settings.strComputerName), static_cast<const TCHAR*>(settings.strAccountName));
  KString line;
  line.Format(_T("%s %s\n"), static_cast<const TCHAR*>(head), text ? text : _T(""));
  CImmutableANSIString bytes(static_cast<const TCHAR*>(line));

  // The line is fully built and converted before this point, so the lock covers just opening,
  // writing and closing.
  CLockGuard<CLockSemaphore> guard(LogLock());
  // Append mode puts the line at the end of the file, and opening it anew for each line leaves it
  // closed in between.
  CFileHandle file = CFileAPI::open_create_path(path, _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT,
                                                _SH_DENYWR, 0);
  if (file.IsFailed()) return;
  CFileAPI::write(file, bytes.GetData(), static_cast<unsigned>(bytes.GetLength()));
  CFileAPI::close(file);
}

void WriteAgentLog(const TCHAR* text) { WriteAgentLog(g_agentlessSettings, text); }

int EncryptFileWithKey(const TCHAR* input, const TCHAR* output, const TCHAR* keyText) {
  CDynamicMemoryBlock data(0, 65536);
  if (!data.AppendFile(input)) return 0;
  CBlowFish cipher;
  SetBlowfishKeyFromText(cipher, KString(keyText));
  int length = static_cast<int>(data.GetSize());
  int padded = CBlowFish::GetPaddedLength(length);
  // A padded length of 0 is a failure for input that has bytes; empty input passes and is saved as
  // an empty file.
  if (length > 0 && padded == 0) return 0;
  CDynamicMemoryBlock target(0, 65536);
  if (!target.Alloc(static_cast<unsigned>(padded) + 100)) return 0;
  if (padded > 0) cipher.EncryptBuffer(data.GetData(), target.GetData(), length);
  // Cuts off the spare 100 bytes, so 13 input bytes are saved as 16.
  target.SetSize(static_cast<unsigned>(padded));
  return target.Save(output);
}
