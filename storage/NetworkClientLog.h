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
// Threads: any thread writes; the window reads.
#include <cstdint>
#include <deque>
#include <mutex>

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

  void Write(const KString& text);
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
};
