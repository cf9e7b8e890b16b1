#pragma once
// CNetworkAdminHTTPServ: one connection of the managed computer's command
// server, carrying out the one command a network administration console
// sends (update the sets and settings, add a task, check life, schedule,
// continuous protection, branding) and answering "OK" or the first
// failure's text, always with status 200.
//
// The roles of TLS are reversed: the console connected and holds the
// server's part, so this side runs the client handshake on the accepted
// socket, presenting this computer's own certificate (the console pins it).
// This side in turn keeps the console's certificate fingerprint in the
// user's program key ("NetAdminConsoleCertificate"): given at set-up, or
// taken from the first console that proves the access password; a console
// that presents another gets a refusal and is told nothing else.
//
// What a command may change is bounded: bodies and archive entries have
// size limits, archive entries are taken only by their exact names into
// files of our own naming (in a private folder of the request), and the
// registry import writes only the value names the console exports. A file
// put in place keeps the mode of the file it replaces, or is private (0600)
// when new: never the mode the archive names.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "engine/http/HTTPServ.h"
#include "platform/win32/Registry.h"

class CNetworkClientServer;

class CNetworkAdminHTTPServ : public CHTTPServ {
 public:
  static constexpr uint64_t MAX_BODY_SIZE = 256ull << 20;
  static constexpr uint64_t MAX_ENTRY_SIZE = 256ull << 20;

  CNetworkAdminHTTPServ(CNetworkSocket& socket, CNetworkClientServer& server);
  ~CNetworkAdminHTTPServ() override;

  // Serves the connection's one request and always answers.
  void ProcessRequest();

  // A request variable asked for as "$(name)"; null when absent.
  const KString* GetVariable(const TCHAR* name) const { return m_Data.GetVarInfo(name); }

  // The account whose cron table the console's "sched_user" names, for a
  // process running as `runningAs`: empty (the process's own) for none or
  // the process's own account; another existing account when the process
  // runs as root. FALSE otherwise, with the text that tells why its tasks
  // cannot be changed (the command is then refused with the reply the
  // protocol gives for it).
  static BOOL ChooseSchedulerAccount(const KString* requested, uid_t runningAs, KString& account, KString& refusal);

  // Writes the values listed in a registry export file into the program key
  // of `root`: lines "name&string&text" and "name&dword&number", only for
  // the value names the console exports; other lines are skipped.
  static void ImportRegistryValues(const TCHAR* file, HKEY root);

 private:
  // Each returns "" on success or the reply text of the failure.
  KString Authenticate();
  KString Update(BOOL& scheduleMark);
  KString AddTask(BOOL& scheduleMark);
  KString CheckLife();
  KString Schedule(BOOL& scheduleMark);
  KString Cdp();
  KString Oem();
  // Saves the named archive entry to the temporary file; -1 absent, 0
  // failed, 1 saved.
  int SaveEntry(class CUnzFile& archive, const TCHAR* name);
  void Reply(const KString& text);
  // A private folder (0700) for what this request receives, made on first
  // use; empty when it cannot be made.
  const KString& GetWorkFolder();

  CNetworkClientServer& m_Server;
  CHTTPRecvData m_Data;
  KString m_strBodyFile;
  KString m_strTempFile;
  KString m_strWorkFolder;
  KString m_strSchedulerAccount;  // empty: this process's own
  KString m_strAccountRefusal;    // why the tasks cannot be changed
  BOOL m_bAccountRefused = FALSE;
  // That account's key store and registry file (empty: this process's own).
  std::string m_strAccountKeyFolder;
  KString m_strAccountRegistry;
  KString m_strAddress;
};
