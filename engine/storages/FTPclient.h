#pragma once
// CFTPclient: the engine's FTP and FTPS client, over libcurl. One client
// keeps its connection between transfers.
//
// The logon record's server may end with a TLS form: "(ctrl)" protects the
// commands only (the logon included), "(both)" commands and data, "(ssl)"
// is implicit TLS from the first byte. The server's certificate is always
// checked: against the certificate pinned in the logon record when it
// names one, else against the system's trust store, and it must name the
// host. Passwords travel in no address and no log.
//
// Uploads go to "<name>.part" and are renamed when complete, so a cut-off
// upload never shows under its name; an upload that fails is tried again
// (the retry settings) from where the server's part file ends. An uploaded
// file is made its owner's alone (SITE CHMOD 600) where the server allows.
//
// A server is not trusted to end what it sends (CLimits): a listing is
// bounded in bytes, entries and line length, and every command and
// transfer in time, by a base time plus one second for every
// MinBytesPerSecond bytes it carries (the file of an upload, the size the
// server gives for a download, the most a listing may bring), and on
// average it must move that many bytes a second after the base time. A
// download ends when more comes than the server said the file holds, and
// is never let bring more than its caller expects of the file nor more
// than the free space of the folder it goes to, whatever the server says
// (a size beyond either refuses the download before a byte comes).
// Breaking a bound fails the command with a text that says which. A
// download whose file the server says does not exist (550), or that broke
// a bound of its size, is not tried again: the server would answer the
// same.
//
// The advanced setting RedirectFTPTransfersToDiskFolder (an absolute path)
// stands a folder of this computer in for every server: while it is set no
// server is contacted, and each path on the server lies below that folder
// as it would below the server's root (uploads are written there, downloads,
// listings and deletions read it).
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/base/FieldRecord.h"
#include "util/KString.h"

class CFTPclient {
 public:
  class CLogonInfo {
   public:
    // Server, user and a usable port are there (the password may be empty).
    BOOL IsHasAllFields() const;
    // Orders by server (ignoring case), then port, then user; 0 when equal.
    int Compare(const CLogonInfo& other) const;
    void SaveFields(CFieldRecord& record, const TCHAR* prefix) const;
    void LoadFields(const CFieldRecord& record, const TCHAR* prefix);

    // The TLS form of the server text.
    enum ETLS { TLS_NONE, TLS_CONTROL, TLS_BOTH, TLS_IMPLICIT };
    ETLS GetTLSMode() const;
    // The host name without its TLS form.
    KString GetHostName() const;

    // Host name, possibly followed by "(ctrl)", "(both)" or "(ssl)" for TLS;
    // a text with "://" is an address of an online storage instead.
    KString m_strServer;
    int m_nPort = 21;
    KString m_strUser;
    KString m_strPassword;
    // PEM file of the server's certificate; when set the server must show
    // exactly it (or one it signed).
    KString m_strServerCertificate;
  };

  // What an upload reports while it runs: its transfer kind, and the
  // callback that is told the bytes sent and can stop it.
  class CMoveFileInfo {
   public:
    explicit CMoveFileInfo(int transferType = 0) : TransferType(transferType) {}
    int TransferType;
    // (text, text, total, done) -> 1 to go on, 0 to stop.
    std::function<int(const TCHAR*, const TCHAR*, uint64_t, uint64_t)> Progress;
  };

  // One entry of a folder listing.
  struct CEntry {
    KString Name;
    bool IsFolder = false;
    uint64_t Size = 0;
    int64_t ModificationTime = 0;  // C time, 0 when unknown
  };

  // A transfer whose size is known only when it starts (a download).
  static constexpr uint64_t UNKNOWN_SIZE = ~uint64_t(0);

  // What one command or transfer may bring and take.
  struct CLimits {
    size_t ListingBytes = size_t(64) << 20;
    size_t ListingEntries = 1000000;  // lines of a listing
    // Entries of all the listings of one walk through a storage's folders:
    // a storage of years of daily sessions holds millions of files.
    size_t WalkEntries = 10000000;
    size_t ListingLine = 8192;        // bytes of one line
    int BaseSeconds = 120;
    unsigned MinBytesPerSecond = 4096;
  };

  CFTPclient();
  CFTPclient(const CFTPclient&) = delete;
  CFTPclient& operator=(const CFTPclient&) = delete;
  ~CFTPclient();

  // Passive (the default) or active data connections.
  void SetPassiveMode(BOOL passive) { m_bPassive = passive; }
  // Tries after the first failure and the seconds between them.
  void SetRetries(int count, int seconds);
  // Asked between transfer steps; true stops the transfer.
  void SetStopTest(std::function<bool()> stop) { m_Stop = std::move(stop); }
  void SetLimits(const CLimits& limits) { m_Limits = limits; }
  const CLimits& GetLimits() const { return m_Limits; }

  // Connects, logs on and changes to `folder` (made when missing; empty:
  // the logon folder). Nonzero on success; GetLastErrorText tells why not.
  BOOL LogOnToServer(const CLogonInfo& logon, const TCHAR* folder = nullptr);
  void LogOffServer();

  // Paths are below the logon folder, '/'-separated; one that begins with
  // '/' is absolute on the server.
  BOOL Upload(const TCHAR* localFile, const TCHAR* remotePath, CMoveFileInfo* progress = nullptr);
  // The same upload with the remote path first and the progress required.
  BOOL MoveFileW(const TCHAR* remotePath, const TCHAR* localPath, CMoveFileInfo& info) {
    return Upload(localPath, remotePath, &info);
  }
  // `most`: the most bytes the caller expects the file to hold
  // (UNKNOWN_SIZE: no expectation, only the free space bounds it).
  BOOL Download(const TCHAR* remotePath, const TCHAR* localFile, uint64_t most = UNKNOWN_SIZE);
  // The entries of a folder. A folder that does not exist gives an empty
  // list when `missingIsEmpty`. With `namesOnly` the server is asked for
  // names and types alone (a server that cannot choose may send more).
  BOOL List(const TCHAR* folder, std::vector<CEntry>& entries, BOOL missingIsEmpty = TRUE, BOOL namesOnly = FALSE);
  // The names in a folder (NLST), all taken for files: the cheapest
  // listing a server gives, for folders known to hold files only.
  BOOL ListNames(const TCHAR* folder, std::vector<CEntry>& entries, BOOL missingIsEmpty = TRUE);
  // Deletes a file; its folder too when `removeEmptyFolder` and it is empty.
  BOOL Delete(const TCHAR* remotePath, BOOL removeEmptyFolder = TRUE);
  // Makes the folder and those above it.
  BOOL MakeFolder(const TCHAR* folder);

  const KString& GetLastErrorText() const { return m_strError; }

  // Listing parsers, for both reply forms (MLSD facts and "ls -l" lines).
  static bool ParseMachineListing(std::string_view line, CEntry& entry);
  static bool ParseUnixListing(std::string_view line, CEntry& entry);

  // The handle and the bounds of the running command (FTPclient.cpp).
  struct CState;

 private:
  // `carries`: the bytes the command moves at most (0: a bare command), for
  // its time bound.
  bool Prepare(const KString& path, bool folder, uint64_t carries = 0);
  bool Perform(const KString& what);
  // Why the last transfer failed when a bound ended it (empty otherwise).
  KString LimitText(const KString& what) const;
  // The most a download into `target` may bring: `most`, and the free
  // space of its folder; which of them it is goes to m_bBoundIsRoom.
  uint64_t DownloadBound(const std::string& target, uint64_t most);
  // Whether a file of `size` bytes (UNKNOWN_SIZE: not said) fits `bound`;
  // when not, the error says why.
  bool FitsDownloadBound(const KString& what, uint64_t size, uint64_t bound);
  // Why a listing failed (`code`: libcurl's result); `final` when asking
  // again would bring the same (the listing broke a bound of its size).
  KString ListingError(int code, const TCHAR* folder, bool& final) const;
  std::string MakeUrl(const KString& path, bool folder) const;
  BOOL UploadOnce(const KString& localFile, const KString& partPath, bool resume, CMoveFileInfo* progress);
  bool Wait(int seconds);
  // The folder standing in for the server: the file a server path names
  // in it (empty, with the error set, for a path that would leave it), and
  // the transfers and listings there.
  std::string DiskPath(const KString& path);
  BOOL CopyOnDisk(const std::string& from, const std::string& to, CMoveFileInfo* progress);
  BOOL ListOnDisk(const TCHAR* folder, std::vector<CEntry>& entries, BOOL missingIsEmpty, bool filesOnly);

  CLogonInfo m_Logon;
  KString m_strFolder;
  KString m_strDiskFolder;  // set while the transfers go to a folder
  BOOL m_bPassive = TRUE;
  int m_nRetryCount = 3;
  int m_nRetrySeconds = 10;
  std::function<bool()> m_Stop;
  CLimits m_Limits;
  KString m_strError;
  CState* m_pState = nullptr;
  // The bound of the download under way (DownloadBound), and whether the
  // free space set it rather than the caller's expectation.
  uint64_t m_nDownloadBound = UNKNOWN_SIZE;
  bool m_bBoundIsRoom = false;
  bool m_bLoggedOn = false;
  // The listing facts were chosen on this connection (OPTS MLST).
  // The facts last asked for with OPTS MLST on this connection (0: none).
  const char* m_pFactsChosen = nullptr;
};
