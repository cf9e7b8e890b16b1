/*
 * Appends stamped lines to a file and a bounded list in memory, and folds repeated unchecked
 * refusals into counts per address key. NoteLogon and FlushRefusals gather their lines under
 * m_RefusalLock and call Write after releasing it, so file output does not hold up the counting.
 * Counts live only in memory, so FlushRefusals must run before the log is destroyed or they are
 * lost.
 */
#include "storage/NetworkClientLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "engine/base/BackupFileNames.h"
#include "platform/win32/Time.h"
#include "util/AgentlessLogonGuard.h"
#include "util/KDateUtil.h"
#include "util/NativeText.h"

CNetworkClientLog::CNetworkClientLog() : m_strFile(GetFNFromSessionBackupHome(_T("netclient.log"), 0)) {}

void CNetworkClientLog::Write(const KString& text) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  KString flat(text);
  // The pair goes first, so that one line break becomes one blank and not two.
  flat.Replace(_T("\r\n"), _T(" "));
  flat.Replace(_T("\n"), _T(" "));
  flat.Replace(_T("\r"), _T(" "));
  // The window shows these lines as they stand: the time is in the form of
  // every other list of the program (the user's short date, 24-hour time).
  KString stamp;
  if (!KDateUtil::SystemTimeToShortDateTime(now, stamp))
    stamp.Format(_T("%04d-%02d-%02d %02d:%02d:%02d"), now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                 now.wSecond);
  const KString line = _T("[") + stamp + _T("] ") + flat;
  std::lock_guard lock(m_lock);
  // Memory comes before the file, so the window shows the line even when the file cannot be
  // opened.
  m_Recent.push_back(line);
  while (m_Recent.size() > KEPT_LINES) m_Recent.pop_front();
  // The list stays at 50 lines once full, so its size cannot tell a reader of new ones; this count
  // can.
  ++m_nChanges;
  // One write per line, so that lines of two processes never interleave.
  const int fd = open(NativeText(m_strFile).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string bytes = NativeText(line) + "\n";
  if (write(fd, bytes.data(), bytes.size()) < 0) {
    // The log is a record: a full disk loses the line, never the command.
  }
  close(fd);
}

KStringArray CNetworkClientLog::GetRecent() const {
  std::lock_guard lock(m_lock);
  KStringArray lines;
  for (const KString& line : m_Recent) lines.Add(line);
  return lines;
}

uint64_t CNetworkClientLog::GetChangeCount() const {
  std::lock_guard lock(m_lock);
  return m_nChanges;
}

namespace {

KString UncheckedCount(const KString& address, unsigned count) {
  return CNetworkClientLog::Format(CNetworkClientLog::IDS_LOGONS_REFUSED_UNCHECKED, static_cast<const TCHAR*>(address),
                                   count);
}

}  // namespace

void CNetworkClientLog::NoteLogon(const KString& address, Logon logon) {
  const std::string key = CAgentlessLogonGuard::AddressKey(NativeText(address));
  KStringArray lines;
  {
    std::lock_guard lock(m_RefusalLock);
    auto counted = m_Unchecked.find(key);
    if (logon == Logon::RefusedUnchecked) {
      if (counted != m_Unchecked.end()) {
        // Told of once already: counted until the next check.
        ++counted->second.Count;
        // Several addresses can share a key, so the summary names the latest.
        counted->second.Address = address;
        return;
      }
      if (m_Unchecked.size() >= MAX_COUNTED_ADDRESSES) {
        // Order is set when a key is added and not renewed, so the key counted longest goes, even
        // if it is still busy.
        auto oldest = std::min_element(m_Unchecked.begin(), m_Unchecked.end(), [](const auto& a, const auto& b) {
          return a.second.Order < b.second.Order;
        });
        if (oldest->second.Count) lines.Add(UncheckedCount(oldest->second.Address, oldest->second.Count));
        m_Unchecked.erase(oldest);
      }
      // Count starts at 0 because this refusal gets its own line below: five in a row give one
      // line now and a count of 4 later.
      m_Unchecked[key] = CUnchecked{address, 0, ++m_nUncheckedOrder};
      lines.Add(Format(IDS_LOGON_REFUSED_UNCHECKED, static_cast<const TCHAR*>(address)));
    } else {
      if (counted != m_Unchecked.end()) {
        // The summary precedes the line of the check that ended the run; an accepted logon adds no
        // line of its own.
        if (counted->second.Count) lines.Add(UncheckedCount(counted->second.Address, counted->second.Count));
        m_Unchecked.erase(counted);
      }
      if (logon == Logon::Refused) lines.Add(Format(IDS_LOGON_REFUSED, static_cast<const TCHAR*>(address)));
    }
  }
  for (int i = 0; i < lines.GetSize(); ++i) Write(lines[i]);
}

void CNetworkClientLog::FlushRefusals() {
  KStringArray lines;
  {
    std::lock_guard lock(m_RefusalLock);
    for (const auto& [key, counted] : m_Unchecked)
      if (counted.Count) lines.Add(UncheckedCount(counted.Address, counted.Count));
    // With the keys gone, the next unchecked refusal of an address is told at once again.
    m_Unchecked.clear();
  }
  for (int i = 0; i < lines.GetSize(); ++i) Write(lines[i]);
}
