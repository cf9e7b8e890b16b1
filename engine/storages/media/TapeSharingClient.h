#pragma once
// CTapeSharingClient: the client of another computer's tape-sharing server
// (CTapeSharingServer), and the protocol both speak.
//
// Every connection is TLS (1.2 or later), whatever the server text says
// (an "(ssl)" suffix, which older sets carry, changes nothing), and the
// server is checked by the fingerprint of its certificate
// (CTapeSharingTrust): a password never crosses a connection whose server
// was not recognised.
//
// The protocol: lines of UTF-8 text ending "\r\n"; a command's arguments
// are separated by one space, each written with every byte other than
// A-Z a-z 0-9 - . _ ~ as %XX. Answers are "OK [values]" or
// "ERROR <Win32 code> <text>".
//   LIST                   the shared units, one name per line (as they
//                          are, not %-written), then an empty line; no
//                          logon needed
//   UNITS                  "OK", then "<name> <model>" per shared unit (the
//                          model as the sharing computer's kernel reports
//                          it, empty when it reports none), then an empty
//                          line; no logon needed. Asked after LIST, only to
//                          name the units' models: computers of older
//                          versions know only LIST and refuse it as an
//                          unknown request (ERROR_INVALID_FUNCTION)
//   LOGON <unit> <password> opens the unit for this connection
//   LABEL                  "OK <label>" of the tape in the unit
//   FILES                  "OK", then "<size> <C time> <name>" per stored
//                          file, then an empty line
//   GET <name>             "OK <size>", then the bytes as pieces
//                          "DATA <n>" + n bytes, then "END" (or an ERROR
//                          line in place of a piece)
//   PUT <size> <name>      "OK", then the client sends the bytes as pieces
//                          and "END"; then "OK" or "ERROR"
//   DELETE <name>
//   REOPEN                 closes the unit and opens it again (another
//                          tape was put in)
//   QUIT                   "OK" once the unit is free again
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storages/media/TapeVolume.h"
#include "util/KStringArray.h"
#include "util/NetworkSocket.h"

class CTapeSharingClient {
 public:
  // A unit the computer shares.
  struct CSharedUnit {
    KString Name;
    KString Model;  // empty: the computer tells none
  };

  static constexpr DWORD PIECE_SIZE = 1u << 20;
  // Longest line taken (a name with every byte written %XX).
  static constexpr int MAX_LINE = 9000;
  // A listing longer than these is no listing of this program: the
  // connection is dropped. LIST comes before any trust (a computer met for
  // the first time), FILES from a unit's tape: neither may take the
  // client's memory. Bytes count each line with its line end.
  static constexpr int MAX_LIST_UNITS = 256;
  static constexpr uint64_t MAX_LIST_BYTES = 64u << 10;
  static constexpr int MAX_FILES = 200000;
  static constexpr uint64_t MAX_FILES_BYTES = 32u << 20;
  // How long the models of the units are waited for (ms): they only stand
  // beside the names, which are listed already.
  static constexpr DWORD MODELS_TIMEOUT = 10000;

  CTapeSharingClient() = default;
  CTapeSharingClient(const CTapeSharingClient&) = delete;
  CTapeSharingClient& operator=(const CTapeSharingClient&) = delete;
  ~CTapeSharingClient() { Close(); }

  // The server's name without what older sets put after it ("(ssl)").
  static KString GetServerName(const KString& server);

  // Connects over TLS and checks the server's certificate: against the one
  // remembered for it; a server never met is taken (and remembered) only
  // with `firstContact`, which may not be followed by a logon in the same
  // call chain of a storage (the storage page lists units that way). 0 or
  // a Win32 code with `reason`.
  DWORD Connect(const KString& server, unsigned port, bool firstContact, KString& reason);
  void Close();

  // The lines LIST answers, each a unit's name, up to an empty line; a
  // connection that ends (or a line that cannot be read) ends the list as
  // well, with the names received. 0, or a failure to ask, or a listing
  // past the bounds.
  DWORD List(KStringArray& units, KString& reason);
  // The units of List, in its order, each with the model UNITS tells for
  // it (asked after LIST, waited for `modelsTimeout` ms). Whatever the
  // computer answers to UNITS, the units of List stand: without a model
  // when it tells none. The connection is dropped when UNITS did not work.
  DWORD ListUnits(std::vector<CSharedUnit>& units, KString& reason, DWORD modelsTimeout = MODELS_TIMEOUT);
  DWORD Logon(const KString& unit, const KString& password, KString& reason);
  DWORD ReadLabel(KString& label, KString& reason);
  DWORD ReadFiles(std::vector<CTapeVolume::CEntry>& files, KString& reason);
  DWORD Get(const KString& name, const CTapeVolume::CSink& sink, KString& reason);
  DWORD Put(const KString& name, uint64_t size, const CTapeVolume::CSource& source, KString& reason);
  DWORD Delete(const KString& name, KString& reason);
  DWORD Reopen(KString& reason);

  // --- The protocol's pieces, for the server as well ---
  static KString EncodeToken(const KString& text);
  // FALSE for a bad escape.
  static BOOL DecodeToken(const KString& token, KString& text);
  // A decimal number of up to 20 digits, nothing else.
  static BOOL ParseNumber(const KString& text, uint64_t& value);
  // The words of a line (split at single spaces).
  static KStringArray SplitWords(const KString& line);
  static int SendLine(CNetworkSocket& socket, const KString& line);
  // "ERROR <code> <text>".
  static int SendError(CNetworkSocket& socket, DWORD code, const KString& text);
  // An answer line: 0 for "OK" (the rest in `values`), the code of an
  // ERROR line (its text in `reason`), ERROR_INVALID_DATA for anything else.
  static DWORD ParseAnswer(const KString& line, KString& values, KString& reason);
  // One piece of a transfer: "DATA <n>" and the bytes.
  static int SendPiece(CNetworkSocket& socket, const void* data, DWORD size);
  // Exactly `size` bytes; FALSE when the connection ended before.
  static BOOL ReceiveExactly(CNetworkSocket& socket, void* buffer, DWORD size);

 private:
  // Sends a command and reads its answer line.
  DWORD Command(const KString& line, KString& values, KString& reason);
  DWORD Lost(KString& reason);
  // Ends a connection that is out of step, without a word.
  void Drop();
  // Ends a listing that went past its bounds.
  DWORD TooLong(KString& reason);
  // The models UNITS tells, put beside the units of the same names.
  void AddModels(std::vector<CSharedUnit>& units, DWORD timeout);
  // Reads a listing's lines up to the empty line that ends it, each to
  // `take` (false: a line that is no entry of the listing), within
  // `maxLines` lines of `maxBytes` bytes.
  DWORD ReadListing(int maxLines, uint64_t maxBytes, const std::function<bool(const KString&)>& take,
                    KString& reason);

  CNetworkSocket m_Socket;
  bool m_bConnected = false;
  KString m_strServer;
};

// The units a computer shares (what the tape-sharing pages ask it): first
// contact allowed. FALSE with the reason in `error`.
BOOL ListSharedTapeUnits(const KString& server, unsigned port, KStringArray& units, KString& error);
// The same with the units' models where the computer tells them.
BOOL ListSharedTapeUnits(const KString& server, unsigned port, std::vector<CTapeSharingClient::CSharedUnit>& units,
                         KString& error);
