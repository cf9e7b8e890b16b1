#pragma once
// CNetworkClientLog: the managed computer's own log, "netclient.log" in the
// per-user data folder (private, 0600), where the network client writes
// what its user must know and the console is not told in full: that it
// runs without an access password, why a command could not bring the
// scheduler up to date and what to do about it, which account's tasks a
// console may not touch. Each line is "[date time] text", the time as
// lists show it (KDateUtil's short date and time), one line per event (line
// breaks in a text become blanks). The status window
// shows the last lines, which the log keeps in memory for it.
//
// Refused logons are told with the peer's address, never with the password
// given. A peer refused unchecked (too soon after a wrong password from its
// address, see CAgentlessLogonGuard) may come back a thousand times a
// second: the first of those is told at once, the others are counted and
// told as one line with the address's next check, or when the server
// stops. So every refusal reaches the log, and a guessing peer grows it by
// a few lines per check the guard lets through, not per connection.
//
// Threads: any thread writes; the window reads.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "gui/LangManager.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CNetworkClientLog {
 public:
  static constexpr size_t KEPT_LINES = 50;

  // The log in the per-user data folder.
  CNetworkClientLog();
  // The log in `file` (tests).
  explicit CNetworkClientLog(const KString& file) : m_strFile(file) {}

  enum class Logon { Accepted, Refused, RefusedUnchecked };
  static constexpr int IDS_LOGON_REFUSED = 44412;
  static constexpr int IDS_LOGON_REFUSED_UNCHECKED = 44413;
  static constexpr int IDS_LOGONS_REFUSED_UNCHECKED = 44414;
  // Addresses whose unchecked refusals are counted at most (another one
  // tells the count of the oldest first).
  static constexpr size_t MAX_COUNTED_ADDRESSES = 4096;

  void Write(const KString& text);
  // Tells of a console's logon from `address`: a refusal, and the unchecked
  // refusals counted for the address since its last check.
  void NoteLogon(const KString& address, Logon logon);
  // Tells every count of unchecked refusals not told yet.
  void FlushRefusals();
  // A language text with its values, as the log and the window say it.
  template <class... A>
  static KString Format(int textId, const A&... args) {
    return g_pLangManager ? g_pLangManager->GetMessage(textId, args...) : GetLangText(textId);
  }
  // The last lines written by this process, oldest first.
  KStringArray GetRecent() const;
  // Grows with every line written, so that a reader sees a change.
  uint64_t GetChangeCount() const;
  const KString& GetFile() const { return m_strFile; }

 private:
  KString m_strFile;
  mutable std::mutex m_lock;  // the two below, and the file's appends
  std::deque<KString> m_Recent;
  uint64_t m_nChanges = 0;
  // Unchecked refusals not told yet, by the address's guard key (an IPv6
  // /64 network counts as one address).
  struct CUnchecked {
    KString Address;  // the last one seen under the key
    unsigned Count = 0;
    uint64_t Order = 0;  // when the key was first counted
  };
  std::mutex m_RefusalLock;  // the two below
  std::map<std::string, CUnchecked> m_Unchecked;
  uint64_t m_nUncheckedOrder = 0;
};
