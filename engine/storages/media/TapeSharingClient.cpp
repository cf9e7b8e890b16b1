/*
 * Speaks the client side of the tape-sharing protocol over one TLS socket, one request at a time.
 * Connect must succeed first, and Logon comes before the commands that work on a unit's tape. Most
 * requests go through Command, which sends a line and parses the answer; listings and file
 * transfers then read or send further lines on the same socket. Client and server must agree on
 * where each exchange ends, so a reply that breaks the framing drops the connection, while an
 * ordinary ERROR answer leaves it usable. Win32 codes report the result, with 0 for success.
 */
#include "engine/storages/media/TapeSharingClient.h"

#include <vector>

#include "engine/storages/media/TapeSharingTrust.h"
#include "engine/base/URLEncoder.h"
#include "util/CharSet.h"
#include "util/SystemUtil.h"

// Cuts at the first parenthesis, so "host (ssl)" and "host" both give "host". The result is also
// the key under which Connect looks up and remembers the certificate, so both spellings share one
// entry.
KString CTapeSharingClient::GetServerName(const KString& server) {
  KString name = server;
  const int open = name.Find(TCHAR('('));
  if (open >= 0) name = name.Left(open);
  name.TrimLeft();
  name.TrimRight();
  return name;
}

// Spaces and line ends are escaped too, so a token stays one word on one line: "Unit 1" travels as
// "Unit%201".
KString CTapeSharingClient::EncodeToken(const KString& text) {
  // An empty text is an empty word, which SplitWords keeps.
  return CURLEncoder::EncodeVariable(text);
}

BOOL CTapeSharingClient::DecodeToken(const KString& token, KString& text) {
  std::string bytes;
  // A NUL would cut the text short.
  if (!CURLEncoder::DecodeBytes(std::string(CImmutableANSIString(token, CP_UTF8)), bytes) ||
      bytes.find('\0') != std::string::npos)
    return FALSE;
  text = KString::GetStringFromANSI(bytes.c_str(), CP_UTF8);
  return TRUE;
}

BOOL CTapeSharingClient::ParseNumber(const KString& text, uint64_t& value) {
  value = 0;
  if (text.IsEmpty() || text.GetLength() > 20) return FALSE;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] < '0' || text[i] > '9') return FALSE;
    const uint64_t next = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Detects overflow: once the product wraps past 64 bits, dividing by 10 no longer gives the
    // old value back. 18446744073709551615 is accepted; with a final 6 the sum wraps to 0 and is
    // refused. The length limit of 20 alone would let that through.
    if (next / 10 != value) return FALSE;
    value = next;
  }
  return TRUE;
}

KStringArray CTapeSharingClient::SplitWords(const KString& line) {
  KStringArray words;
  int start = 0;
  for (;;) {
    const int space = line.Find(TCHAR(' '), start);
    // Adjacent or trailing spaces give empty words, and an empty line gives one. "drive "
    // therefore splits into "drive" and "", which is how UNITS tells a unit without a model, and
    // callers can insist on an exact word count.
    words.Add(line.Mid(start, space < 0 ? line.GetLength() - start : space - start));
    if (space < 0) break;
    start = space + 1;
  }
  return words;
}

int CTapeSharingClient::SendLine(CNetworkSocket& socket, const KString& line) {
  return socket.SendString(line + _T("\r\n")) >= 0;
}

int CTapeSharingClient::SendError(CNetworkSocket& socket, DWORD code, const KString& text) {
  KString line;
  line.Format(_T("ERROR %u "), code);
  // The text stays on its line.
  KString flat = text;
  // A line break inside the text would end the answer early, and the client would take the
  // remainder for the answer to its next command.
  flat.Replace(_T("\r"), _T(" "));
  flat.Replace(_T("\n"), _T(" "));
  return SendLine(socket, line + flat);
}

DWORD CTapeSharingClient::ParseAnswer(const KString& line, KString& values, KString& reason) {
  values.Empty();
  if (line == _T("OK")) return 0;
  // `values` may come out empty here, as for a tape with an empty label. The space is part of the
  // test, so a word that merely begins with OK is not taken for success.
  if (line.Left(3) == _T("OK ")) {
    values = line.Mid(3);
    return 0;
  }
  if (line.Left(6) == _T("ERROR ")) {
    const KString rest = line.Mid(6);
    const int space = rest.Find(TCHAR(' '));
    const KString number = space < 0 ? rest : rest.Left(space);
    DWORD code = 0;
    bool valid = !number.IsEmpty() && number.GetLength() <= 10;
    for (int i = 0; i < number.GetLength() && valid; ++i) {
      valid = number[i] >= '0' && number[i] <= '9';
      code = code * 10 + static_cast<DWORD>(number[i] - '0');
    }
    // "ERROR 5 Access denied" gives code 5 and the text after the second space. Code 0 is refused,
    // because returning it would turn an error line into success.
    if (valid && code != 0) {
      reason = space < 0 ? KString() : rest.Mid(space + 1);
      return code;
    }
  }
  reason = _T("The tape-sharing computer gave an answer that is not of this program.");
  return ERROR_INVALID_DATA;
}

int CTapeSharingClient::SendPiece(CNetworkSocket& socket, const void* data, DWORD size) {
  KString head;
  head.Format(_T("DATA %u"), size);
  // The byte count goes first, because the bytes themselves are raw and may contain line ends; the
  // receiver must read exactly that many before it looks for the next line.
  return SendLine(socket, head) && socket.Send(static_cast<const unsigned char*>(data), static_cast<int>(size)) >= 0;
}

BOOL CTapeSharingClient::ReceiveExactly(CNetworkSocket& socket, void* buffer, DWORD size) {
  auto* at = static_cast<char*>(buffer);
  while (size) {
    // One Recv may deliver only part of what was asked, hence the loop. The cap of 1 << 30 keeps
    // the request within a positive int.
    const int got = socket.Recv(at, static_cast<int>(std::min<DWORD>(size, 1u << 30)));
    if (got <= 0) return FALSE;
    at += got;
    size -= static_cast<DWORD>(got);
  }
  return TRUE;
}

// For a connection that failed in the middle of an exchange. Always returns ERROR_BROKEN_PIPE, so
// callers can return its result directly, and List recognises a broken-off listing by that code.
DWORD CTapeSharingClient::Lost(KString& reason) {
  reason = m_strServer + _T(": the connection to the tape-sharing computer was lost.");
  Drop();
  return ERROR_BROKEN_PIPE;
}

// Clearing the flag makes Close skip QUIT and Command refuse further requests until Connect
// succeeds again.
void CTapeSharingClient::Drop() {
  m_bConnected = false;
  m_Socket.Close();
}

// The steps go from lookup to TCP connection, TLS handshake and fingerprint check, and
// `m_bConnected` is set only after the last of them. Until then each failure closes the socket
// itself, and no protocol line has been sent.
DWORD CTapeSharingClient::Connect(const KString& server, unsigned port, bool firstContact, KString& reason) {
  Close();
  m_strServer = GetServerName(server);
  KString known;
  const bool met = CTapeSharingTrust::Find(m_strServer, port, known) != FALSE;
  // Decided before any network traffic: a storage that may not make first contact does not even
  // open a connection to an unknown computer.
  if (!met && !firstContact) {
    reason = m_strServer + _T(" has not been reached from this computer before: choose its tape unit again in the "
                              "set's storage page, so that its certificate is known.");
    return ERROR_ACCESS_DENIED;
  }
  if (!m_Socket.Connect(m_strServer, static_cast<int>(port))) {
    const DWORD error = static_cast<DWORD>(GetSocketError());
    reason = m_strServer + _T(": ") + GetSystemErrorText(error);
    m_Socket.Close();
    // The caller reads 0 as connected, so a failure for which the socket reports no error still
    // needs a nonzero code.
    return error ? error : ERROR_BAD_NETPATH;
  }
  if (!m_Socket.SetSSLClientMode()) {
    reason = m_strServer + _T(": no TLS connection could be made: ") + CNetworkSocket::GetSSLErrorText();
    m_Socket.Close();
    return ERROR_ACCESS_DENIED;
  }
  const KString fingerprint = m_Socket.GetPeerCertificateFingerprint();
  if (fingerprint.IsEmpty()) {
    reason = m_strServer + _T(" presented no certificate.");
    m_Socket.Close();
    return ERROR_ACCESS_DENIED;
  }
  // The remembered fingerprint is left as it is on a mismatch; only a server that had no entry
  // gets one below.
  if (met && fingerprint != known) {
    reason = m_strServer + _T(" presented another certificate than before (") + fingerprint +
             _T("): the connection was refused. When the computer's tape sharing was set up again, choose its unit "
                "again in the set's storage page.");
    m_Socket.Close();
    return ERROR_ACCESS_DENIED;
  }
  if (!met) CTapeSharingTrust::Remember(m_strServer, port, fingerprint);
  m_Socket.SetTimeouts(CNetworkSocket::DEFAULT_TIMEOUT);
  m_bConnected = true;
  return 0;
}

void CTapeSharingClient::Close() {
  // Waiting for the answer matters when the same unit is opened again right afterwards: leaving
  // earlier could find it still in use. The answer's content is not looked at, since the socket is
  // closed either way.
  if (m_bConnected && SendLine(m_Socket, _T("QUIT"))) {
    // The server lets the unit go before it answers.
    KString answer;
    m_Socket.RecvLine(answer);
  }
  m_bConnected = false;
  m_Socket.Close();
}

DWORD CTapeSharingClient::Command(const KString& line, KString& values, KString& reason) {
  if (!m_bConnected) {
    reason = _T("Not connected to the tape-sharing computer.");
    return ERROR_INVALID_HANDLE;
  }
  KString answer;
  // Either half failing leaves it unknown whether the server acted on the command, so the
  // connection is given up rather than the command repeated.
  if (!SendLine(m_Socket, line) || !m_Socket.RecvLine(answer)) return Lost(reason);
  const DWORD result = ParseAnswer(answer, values, reason);
  if (result && !reason.IsEmpty()) reason = m_strServer + _T(": ") + reason;
  return result;
}

DWORD CTapeSharingClient::TooLong(KString& reason) {
  reason = m_strServer + _T(": the tape-sharing computer sent a listing longer than any of this program.");
  Drop();
  return ERROR_INVALID_DATA;
}

namespace {

// Bytes a received line took on the wire, with its line end.
uint64_t LineBytes(const KString& line) {
  return std::string(CImmutableANSIString(line, CP_UTF8)).size() + 2;
}

}  // namespace

// The caller must have sent the request, and read its OK line where there is one. `take` sees the
// lines in order as they arrive, so after a failure it has already stored some, and callers clear
// their result themselves.
DWORD CTapeSharingClient::ReadListing(int maxLines, uint64_t maxBytes, const std::function<bool(const KString&)>& take,
                                       KString& reason) {
  uint64_t bytes = 0;
  for (int lines = 0;; ++lines) {
    KString line;
    if (!m_Socket.RecvLine(line)) return Lost(reason);
    if (line.IsEmpty()) return 0;
    bytes += LineBytes(line);
    // The empty line is tested first, so a listing of exactly `maxLines` entries is still
    // accepted: with a limit of 256, the 257th entry fails. The check comes before `take`, so the
    // line past the limit is never stored.
    if (lines >= maxLines || bytes > maxBytes) return TooLong(reason);
    if (!take(line)) {
      reason = _T("The tape-sharing computer sent a damaged listing.");
      Drop();
      return ERROR_INVALID_DATA;
    }
  }
}

DWORD CTapeSharingClient::List(KStringArray& units, KString& reason) {
  units.RemoveAll();
  // LIST has no OK line before its names, so it is sent directly instead of through Command, which
  // would take the first name for an answer.
  if (!m_bConnected || !SendLine(m_Socket, _T("LIST"))) return Lost(reason);
  const DWORD result = ReadListing(MAX_LIST_UNITS, MAX_LIST_BYTES, [&](const KString& line) {
    units.Add(line);
    return true;
  }, reason);
  // A computer that closes the connection (or whose line cannot be read)
  // ends its list there, as an empty line would: the names it gave stand.
  if (result == ERROR_BROKEN_PIPE) {
    reason.Empty();
    return 0;
  }
  // Only a connection that ended keeps a partial list; an oversized one is emptied, so its names
  // are not shown as if they were the units.
  if (result) units.RemoveAll();
  return result;
}

DWORD CTapeSharingClient::ListUnits(std::vector<CSharedUnit>& units, KString& reason, DWORD modelsTimeout) {
  units.clear();
  KStringArray names;
  if (DWORD error = List(names, reason)) return error;
  for (int i = 0; i < names.GetSize(); ++i) units.push_back({names[i], KString()});
  // List may have returned names although the connection ended, so the flag is tested again before
  // UNITS is asked.
  if (m_bConnected && !units.empty()) AddModels(units, modelsTimeout);
  return 0;
}

void CTapeSharingClient::AddModels(std::vector<CSharedUnit>& units, DWORD timeout) {
  // The models are only told beside the names LIST gave: whatever the
  // computer answers (a version that knows no UNITS refuses it, another
  // program may say anything or nothing), the names stand as they are.
  m_Socket.SetTimeouts(timeout);
  KString values, reason;
  std::vector<CSharedUnit> told;
  DWORD result = Command(_T("UNITS"), values, reason);
  if (result == 0) {
    result = ReadListing(MAX_LIST_UNITS, MAX_LIST_BYTES, [&](const KString& line) {
      const KStringArray words = SplitWords(line);
      CSharedUnit unit;
      // Exactly two words are needed, the model possibly empty. One bad line fails the whole
      // listing, and the models already read are then not used.
      if (words.GetSize() != 2 || !DecodeToken(words[0], unit.Name) || !DecodeToken(words[1], unit.Model)) return false;
      told.push_back(unit);
      return true;
    }, reason);
  }
  if (result) {
    // The connection may be out of step: nothing more is asked on it.
    Drop();
    return;
  }
  m_Socket.SetTimeouts(CNetworkSocket::DEFAULT_TIMEOUT);
  // Matched by name and not by position, since the two listings may differ. Units that UNITS did
  // not mention keep an empty model, and names it adds are ignored.
  for (CSharedUnit& unit : units)
    for (const CSharedUnit& model : told)
      if (model.Name == unit.Name) {
        unit.Model = model.Model;
        break;
      }
}

// An empty password still sends the space before it, so the server gets an empty second word and
// not a missing one.
DWORD CTapeSharingClient::Logon(const KString& unit, const KString& password, KString& reason) {
  KString values;
  return Command(_T("LOGON ") + EncodeToken(unit) + _T(" ") + EncodeToken(password), values, reason);
}

DWORD CTapeSharingClient::ReadLabel(KString& label, KString& reason) {
  KString values;
  const DWORD result = Command(_T("LABEL"), values, reason);
  if (result == 0 && !DecodeToken(values, label)) return ERROR_INVALID_DATA;
  return result;
}

DWORD CTapeSharingClient::ReadFiles(std::vector<CTapeVolume::CEntry>& files, KString& reason) {
  files.clear();
  KString values;
  if (DWORD result = Command(_T("FILES"), values, reason)) return result;
  const DWORD listed = ReadListing(MAX_FILES, MAX_FILES_BYTES, [&](const KString& line) {
    const KStringArray words = SplitWords(line);
    CTapeVolume::CEntry entry;
    uint64_t time = 0;
    // The name is encoded, so its own spaces cannot add words, and a line with more or fewer than
    // three is damaged.
    if (words.GetSize() != 3 || !ParseNumber(words[0], entry.Size) || !ParseNumber(words[1], time) ||
        !DecodeToken(words[2], entry.Name))
      return false;
    entry.Time = static_cast<int64_t>(time);
    files.push_back(entry);
    return true;
  }, reason);
  // A listing cut off gives its memory back at once.
  if (listed) std::vector<CTapeVolume::CEntry>().swap(files);
  return listed;
}

// `sink` receives the bytes in order, one call per nonempty piece, before it is known whether the
// file is complete. The caller may keep them only when 0 is returned.
DWORD CTapeSharingClient::Get(const KString& name, const CTapeVolume::CSink& sink, KString& reason) {
  KString values;
  if (DWORD result = Command(_T("GET ") + EncodeToken(name), values, reason)) return result;
  uint64_t size = 0;
  if (!ParseNumber(values, size)) {
    reason = _T("The tape-sharing computer gave an answer that is not of this program.");
    Drop();
    return ERROR_INVALID_DATA;
  }
  std::vector<char> buffer;
  uint64_t received = 0;
  DWORD failure = 0;
  for (;;) {
    KString line;
    if (!m_Socket.RecvLine(line)) return Lost(reason);
    if (line == _T("END")) break;
    // An ERROR line takes the place of a piece and ends the transfer, so no END is awaited after
    // it. An OK here would parse as 0 and is turned into ERROR_INVALID_DATA, as the file has not
    // been completed.
    if (line.Left(5) != _T("DATA ")) {
      KString ignored;
      const DWORD result = ParseAnswer(line, ignored, reason);
      if (!reason.IsEmpty()) reason = m_strServer + _T(": ") + reason;
      return result ? result : ERROR_INVALID_DATA;
    }
    uint64_t piece = 0;
    // Checked before the buffer grows, so a piece claims at most PIECE_SIZE of memory, and the
    // sink never gets more than the announced size.
    if (!ParseNumber(line.Mid(5), piece) || piece > PIECE_SIZE || received + piece > size) {
      reason = _T("The tape-sharing computer sent more than the file holds.");
      Drop();
      return ERROR_INVALID_DATA;
    }
    buffer.resize(static_cast<size_t>(piece));
    if (!ReceiveExactly(m_Socket, buffer.data(), static_cast<DWORD>(piece))) return Lost(reason);
    received += piece;
    // After a failure of the sink the rest is read and dropped, so that
    // the connection stays in step.
    if (!failure && piece) failure = sink(buffer.data(), static_cast<DWORD>(piece));
  }
  if (failure) return failure;
  // END may come early: with 1000 bytes announced and 600 received, the result is ERROR_CRC.
  return received == size ? 0 : ERROR_CRC;
}

// `source` is asked for at most PIECE_SIZE bytes and may give fewer. When it fills each request,
// 2500000 bytes go out as two pieces of 1048576 and one of 402848.
DWORD CTapeSharingClient::Put(const KString& name, uint64_t size, const CTapeVolume::CSource& source, KString& reason) {
  KString values, line;
  line.Format(_T("PUT %I64u "), size);
  if (DWORD result = Command(line + EncodeToken(name), values, reason)) return result;
  std::vector<char> buffer(PIECE_SIZE);
  uint64_t sent = 0;
  DWORD failure = 0;
  while (sent < size) {
    DWORD got = 0;
    failure = source(buffer.data(), static_cast<DWORD>(std::min<uint64_t>(PIECE_SIZE, size - sent)), got);
    if (failure) break;
    // Without this check a source that has run dry would keep the loop going forever, as `sent`
    // would no longer grow.
    if (got == 0) {
      failure = ERROR_INVALID_DATA;  // the file is shorter than it was
      break;
    }
    if (!SendPiece(m_Socket, buffer.data(), got)) return Lost(reason);
    sent += got;
  }
  // Ended short, the server sees less than announced and drops the file.
  if (!SendLine(m_Socket, _T("END"))) return Lost(reason);
  KString answer;
  if (!m_Socket.RecvLine(answer)) return Lost(reason);
  const DWORD result = ParseAnswer(answer, values, reason);
  if (result && !reason.IsEmpty()) reason = m_strServer + _T(": ") + reason;
  // The local failure goes first, since it is the cause; the server's error for the short file
  // only follows from it. The answer is read in both cases so that the next command does not
  // receive it.
  return failure ? failure : result;
}

DWORD CTapeSharingClient::Delete(const KString& name, KString& reason) {
  KString values;
  return Command(_T("DELETE ") + EncodeToken(name), values, reason);
}

DWORD CTapeSharingClient::Reopen(KString& reason) {
  KString values;
  return Command(_T("REOPEN"), values, reason);
}

// Logs on to nothing, which is why first contact may be allowed here. A server met this way is
// remembered, and later storage connections with `firstContact` false can then recognise it.
BOOL ListSharedTapeUnits(const KString& server, unsigned port, KStringArray& units, KString& error) {
  CTapeSharingClient client;
  if (client.Connect(server, port, true, error)) return FALSE;
  const DWORD result = client.List(units, error);
  client.Close();
  return result == 0;
}

BOOL ListSharedTapeUnits(const KString& server, unsigned port, std::vector<CTapeSharingClient::CSharedUnit>& units,
                         KString& error) {
  CTapeSharingClient client;
  if (client.Connect(server, port, true, error)) return FALSE;
  // Missing models do not make this fail; FALSE means that connecting or the name listing failed.
  const DWORD result = client.ListUnits(units, error);
  client.Close();
  return result == 0;
}
