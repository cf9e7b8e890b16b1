#pragma once
// CNetworkAdminCommandSender: the console's work for one managed computer
// and one command: prepares the body the command needs (the configuration
// archive, the expected set list, the CDP settings), writes the request
// template, sends it over TLS with the console's certificate, judges the
// reply by its first two characters and appends an entry to the console
// log. The command sender window runs one per computer, each on a thread of
// its own.
//
// The console sends nothing to a computer it has not checked: the
// certificate the computer presents must be the one recorded for it in the
// console database, or, for a computer met for the first time, the
// administrator must confirm it (the confirm callback), which records it.
// Every value of the query is URL-encoded, so that a password holding "&",
// "%" or a blank arrives whole.
#include <functional>
#include <memory>
#include <mutex>

#include "engine/http/HTTPRequest.h"
#include "gui/Globals.h"
#include "platform/win32/Registry.h"
#include "storage/NetworkAdminDatabase.h"

class CNetworkAdminCommandSender {
 public:
  // State texts (language text numbers) of a run.
  enum {
    STATE_NO_CERTIFICATE = 3401,
    STATE_KEY_NOT_EXPORTED = 2393,
    STATE_SETS_NOT_BUILT = 2394,
    STATE_NO_CDP_SETTINGS = 3433,
    STATE_OEM_NOT_COPIED = 600,
    STATE_UNKNOWN_COMMAND = 44134,
    STATE_NO_REQUEST_FILE = 2403,
    STATE_NO_REPLY = 2387,
    STATE_SENDING = 2384,
    STATE_SUCCESS = 2385,
    STATE_PASSWORDS_SEALED = 44394,
    STATE_REPLY = 0,  // the reply text is the state
  };
  // The reply a computer gives when a command was carried out but its
  // schedule could not be brought up to date, and the advice that goes
  // with it.
  static constexpr const TCHAR* SCHEDULE_NOT_ACTIVATED_REPLY = _T("Cannot activate the schedule");
  static constexpr int IDS_SCHEDULE_NOT_ACTIVATED_ADVICE = 44392;
  // What the user can do about a computer's reply whose words alone do not
  // say it; empty for the others. It goes beside the reply, which the row,
  // the log and the reply's file keep as the computer gave it.
  static KString GetReplyAdvice(const KString& reply);
  // The id of the command that sends a branding file (no table record).
  static constexpr int OEM_COMMAND = 3380;

  // True: the computer `name` that presented `fingerprint` (met for the
  // first time) is the one meant. Asked on the sending thread.
  typedef std::function<bool(const KString& name, const KString& fingerprint)> ConfirmPeer;

  CNetworkAdminCommandSender(CNetworkAdminDatabase& database, const CNetworkAdminCommandInfo& command,
                             const CNAClientInfo& client, int port, const KString& certificateFile,
                             const KString& keyFile);
  void SetConfirmPeer(ConfirmPeer confirm) { m_Confirm = std::move(confirm); }
  // The pass phrase of the console's key file, when it is enciphered.
  void SetKeyPassword(const KString& password) { m_Request.SetKeyPassword(password); }
  // The deadline of the exchange with the computer (ms), see CHTTPRequest.
  void SetDeadline(DWORD milliseconds) { m_Request.SetDeadline(milliseconds); }
  // Called with each state the run passes (from the sending thread).
  void SetStatusCallback(std::function<void(int state)> status) { m_Status = std::move(status); }

  // Does the work; returns the final state (STATE_SUCCESS, a failure
  // state, or STATE_REPLY when the computer's reply text tells the error).
  int Run();
  // Ends the request under way from any thread; the run then ends without
  // a reply.
  void Cancel() { m_Request.Cancel(); }

  BOOL IsSuccess() const { return m_bSuccess; }
  const KString& GetReply() const { return m_strReply; }
  // Why the request failed, when no reply arrived.
  KString GetRequestError() const { return m_Request.GetErrorText(); }

  // The request template of a request line: the request line with the
  // password variable, the four header lines, and "$(UPLOAD)" after the
  // blank line when a body goes with it. The name of a new private file,
  // empty when it cannot be written.
  static KString CreateNetworkAdminRequestFile(const KString& requestLine, BOOL hasBody);
  // Writes the export of the program key's values under `root` that a
  // managed computer takes over; nonzero when the file was written.
  static BOOL ExportRegistryValues(const TCHAR* file, HKEY root);
  // Appends one entry to the console log. What came from outside (the
  // reply, the names) is written through EscapeLogText, so that an entry is
  // always the lines this writes.
  static void WriteNetworkAdminLog(CNetworkAdminDatabase& database, const CNAClientInfo& client,
                                   const CNetworkAdminCommandInfo& command, const KString& reply);
  // The text on one line with no control character: "\\" for a backslash,
  // "\n", "\r", "\t", and "\xHH" or "\uHHHH" for the other control
  // characters (C0, DEL, C1) and the line and paragraph separators.
  static KString EscapeLogText(const KString& text);

 private:
  int Prepare(KString& query);
  int BuildArchive();
  void Status(int state) {
    if (m_Status) m_Status(state);
  }
  bool CheckPeer(const KString& fingerprint);
  void CleanUp();

  CNetworkAdminDatabase& m_Database;
  const CNetworkAdminCommandInfo& m_Command;
  const CNAClientInfo& m_Client;
  int m_nPort;
  KString m_strCertificate, m_strKey;
  ConfirmPeer m_Confirm;
  // Set when the certificate was put to the administrator during a request.
  bool m_bAsked = false;
  std::function<void(int)> m_Status;
  CHTTPRequest m_Request;
  KString m_strStaging, m_strBody, m_strRequestFile;
  KString m_strReply;
  BOOL m_bSuccess = FALSE;
};
