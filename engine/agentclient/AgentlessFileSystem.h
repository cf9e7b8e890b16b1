#pragma once
// CAgentlessFileSystem: the files of computers that run the agent, as a
// plug-in file system (CFileAPI). A computer's files are named
// "//<computer>/<path on that computer>", and reached through the agent's
// protocol: each session logs on once (LIST) and is kept for the next file;
// an open file reads ahead with several READ requests in flight, so the
// link stays full. The agent serves files for reading only.
//
// Sessions are TLS with the engine as the TLS server (the record's first
// PEM file holds its key and certificate). The agent shows a certificate of
// its own, and the logon (which carries the account's password) is sent
// only to an agent known by it: the record pins the certificate by its
// SHA-256 fingerprint (confirmed by the user in the computer's entry), or by
// the certificate itself (its second PEM file). A record that pins neither
// sends nothing after the handshake: the connection fails, telling the
// fingerprint the agent showed (GetPresentedFingerprint). The request
// cipher's key is made of names anyone knows, so a password is never sent
// over a plain session either: such a logon fails and says why.
//
// Replies are bounded (MAX_REPLY_LINES lines, MAX_REPLY_TEXT characters
// of lines, MAX_REPLY_RAW raw bytes): a peer that sends more ends the session
// with an error instead of growing the engine's memory.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "util/FileAPI.h"
#include "util/KStringArray.h"

class CAgentlessFileSystem : public CFileAPI::CFileSystem {
 public:
  class CComputerData {
   public:
    // Name, user, a usable port and time-out; with TLS, the engine's PEM file.
    BOOL IsValid() const;

    KString m_strComputerName;  // the name the agent was started with
    KString m_strUserName;      // the account the agent runs under
    KString m_strPassword;
    // A password read sealed that this process cannot open (the list's key
    // is out of reach, or another key sealed it): kept as it was read and
    // written back unchanged, while m_strPassword stays empty and no logon
    // is tried; m_strPasswordProblem says why, and what the user can do.
    KString m_strSealedPassword;
    KString m_strPasswordProblem;
    KString m_strSecondPEMFile;  // the agent's certificate, pinned when set
    KString m_strFirstPEMFile;   // the engine's key and certificate (PEM)
    int m_bTLS = 1;
    int m_nPort = 4355;
    int m_nTimeout = 300;  // seconds
    KString m_strServiceName;
    KString m_strAgentFolder;
    KString m_strLogFile;
    KString m_strAddress;  // where to connect; empty: the computer name
    // The SHA-256 fingerprint of the agent's certificate ("AB:CD:..."), as
    // the user confirmed it; empty: not confirmed yet.
    KString m_strAgentFingerprint;
  };

  // One logged-on session with a computer's agent.
  class CComputerInfo {
   public:
    explicit CComputerInfo(const CComputerData& record);
    CComputerInfo(const CComputerInfo&) = delete;
    CComputerInfo& operator=(const CComputerInfo&) = delete;
    ~CComputerInfo();

    // Connects and logs on (once), sends the request and reads its reply:
    // the lines before "100 OK" go to `lines`, raw bytes (up to `size`)
    // to `data`. Nonzero on "100 OK"; otherwise GetErrorText tells why.
    int Request(const TCHAR* line, void* data, unsigned size, KStringArray* lines = nullptr);
    const KString& GetErrorText() const { return m_strError; }
    const CComputerData& GetRecord() const { return m_Record; }
    // The fingerprint of the certificate the agent showed in the last TLS
    // handshake ("AB:CD:..."); empty when none was made or none was shown.
    const KString& GetPresentedFingerprint() const { return m_strPresented; }

    // Sends a request without waiting for its reply (for read-ahead), and
    // reads the reply of the oldest request sent: lines, then up to
    // `capacity` raw bytes into `data` (the count in `got`).
    bool SendOnly(const KString& line);
    bool ReadReply(KStringArray& lines, void* data, unsigned capacity, unsigned& got);
    bool Connect();

   private:
    bool Fail(const KString& text);
    struct CSession;
    CComputerData m_Record;
    std::unique_ptr<CSession> m_pSession;
    KString m_strError;
    KString m_strPresented;
  };

  CAgentlessFileSystem();
  ~CAgentlessFileSystem() override;

  // Adds (or replaces) a computer; its files are reachable from then on.
  void AddComputer(const CComputerData& record);
  int GetComputerCount() const;

  // The path form of a computer's local path.
  static KString MakePath(const TCHAR* computer, const TCHAR* localPath);
  // Why the last request of this thread to an agent failed (empty when it
  // did not): the reason behind an open, stat or listing that failed.
  static KString GetLastErrorText();

  int OwnsPath(const TCHAR* path) override;
  void AddDrives(CFileAPI::CDriveArray& drives) override;
  int Open(const TCHAR* path, int flags, int share, unsigned long attributes) override;
  int Close(CHandleSlot* slot) override;
  int Read(CHandleSlot* slot, void* buffer, unsigned count) override;
  int Write(CHandleSlot* slot, const void* buffer, unsigned count) override;
  int64_t Seek(CHandleSlot* slot, int64_t offset, int origin) override;
  int ChangeSize(CHandleSlot* slot, int64_t size) override;
  int Truncate(CHandleSlot* slot, int64_t offset) override;
  int SetEndOfFile(CHandleSlot* slot) override;
  int Stat(const TCHAR* path, _stat64* st) override;
  int Remove(const TCHAR* path) override;
  int Rename(const TCHAR* oldPath, CFileSystem* newPathFileSystem, const TCHAR* newPath) override;
  int FindNext(CFileSearchState& state, const TCHAR* folder, int allEntries, const KStringArray& masks,
               int& maskIndex, CFileSearcher::CFileInfo& info, KString& name, int& isFolder, int& isFullPath,
               int& ended) override;
  void FindClose(CFileSearchState& state) override;
  int SetAttributes(const TCHAR* path, unsigned long attributes) override;
  unsigned long GetAttributes(const TCHAR* path) override;
  int SetTimes(const TCHAR* path, int64_t accessTime, int64_t modificationTime) override;
  int ReadSecurity(const TCHAR* path, const _stat64& st, CDynamicMemoryBlock& block) override;
  int WriteSecurity(const TCHAR* path, const CDynamicMemoryBlock& block) override;

  // READ requests in flight per open file, and the bytes each asks for.
  static constexpr int READ_AHEAD = 4;
  static constexpr unsigned READ_SIZE = 1u << 20;
  // The most one reply may bring: lines (a listing has one per entry), the
  // characters of its lines, and raw bytes (the agent's largest READ is
  // 8 MB).
  static constexpr int MAX_REPLY_LINES = 1000000;
  static constexpr size_t MAX_REPLY_TEXT = 64u << 20;
  static constexpr unsigned MAX_REPLY_RAW = 16u << 20;

 private:
  struct CComputer;
  struct COpenFile;
  struct CListing;
  // The computer of a path and the agent's form of the path; null when no
  // computer of this file system is named.
  CComputer* Find(const TCHAR* path, KString& agentPath);
  std::unique_ptr<CComputerInfo> TakeSession(CComputer& computer);
  void GiveBack(CComputer& computer, std::unique_ptr<CComputerInfo> session);
  bool StatLine(const KString& line, _stat64& st, unsigned long& attributes, KString& name);

  mutable std::mutex m_Mutex;
  std::vector<std::unique_ptr<CComputer>> m_Computers;
};
