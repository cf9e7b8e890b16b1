#pragma once
// COnlineStorageHttp: one HTTP connection of an online storage, over
// libcurl, which keeps it open between requests. Requests to S3 and
// Google are signed by libcurl (AWS Signature Version 4, from the access
// key and secret given with SetSigV4); Azure's requests come signed.
//
// Certificates are always checked: against the pinned certificate when one
// is given, else against the system's trust store. Nothing but http and
// https is spoken and no redirection is followed (a storage that answers
// with one is in another region or misnamed: that is an error to show). A
// transfer slower than the rate limits allow (4,096 bytes a second over two
// minutes, what went out and came in together) is given up, so that a
// server that drips its answer cannot hold a request; a request that waits
// for the server's work (a commit) may be slower but has a deadline.
//
// Errors never carry a secret: the Authorization header and signatures in
// addresses are scrubbed from every text this class gives out (Scrub), and
// the secrets given to it are replaced wherever they occur.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class COnlineStorageHttp {
 public:
  struct CRequest {
    std::string Method = "GET";
    std::string Url;
    std::vector<std::string> Headers;  // "Name: value"
    // The body of a PUT or POST (not owned: it lives as long as the call).
    std::string_view Body;
    bool HasBody = false;
    // Or the body read from an open file, from its start (not owned).
    int BodyFile = -1;
    uint64_t BodyFileSize = 0;
    // A 2xx answer's body goes here when set (false stops the transfer);
    // otherwise, and for every other answer, it is kept in the response up
    // to MaxKept bytes (more fails the request with TooLarge).
    std::function<bool(const char*, size_t)> Sink;
    size_t MaxKept = 16u << 20;
    // The server works before it answers (a commit of many parts, which a
    // server may keep alive with a few bytes now and then): the rate limit
    // gives way to the think deadline.
    bool Thinking = false;
  };
  struct CRateLimits {
    long MinBytesPerSecond = 4096;
    long WindowSeconds = 120;
    long ThinkSeconds = 1800;
  };
  struct CResponse {
    long Status = 0;
    std::string Body;
    std::vector<std::pair<std::string, std::string>> Headers;  // names in lower case
    bool TransportFailed = false;  // no complete answer arrived
    std::string TransportError;
    bool Stopped = false;   // the stop test or the sink ended it
    bool TooLarge = false;  // the kept body passed MaxKept
    // A header's value ("" when absent); the name in lower case.
    std::string Header(std::string_view name) const;
    bool IsSuccess() const { return !TransportFailed && !Stopped && !TooLarge && Status >= 200 && Status < 300; }
  };

  COnlineStorageHttp();
  ~COnlineStorageHttp();
  COnlineStorageHttp(const COnlineStorageHttp&) = delete;
  COnlineStorageHttp& operator=(const COnlineStorageHttp&) = delete;

  // Requests are signed for the region with the access key and its secret.
  void SetSigV4(const std::string& region, const std::string& key, const std::string& secret);
  // A PEM file whose certificate the server must show (or one it signed).
  void SetPinnedCertificate(const std::string& file) { m_strCertificate = file; }
  // Texts that must never appear in an error (keys, signatures).
  void AddSecret(const std::string& secret);
  // Asked while a transfer runs; true ends it.
  void SetStopTest(std::function<bool()> stop) { m_Stop = std::move(stop); }
  void SetRateLimits(const CRateLimits& limits) { m_Rate = limits; }

  // One attempt. False when no complete answer arrived (the response tells
  // why); an answer with an error status is true, with its status.
  bool Perform(const CRequest& request, CResponse& response);

  // `text` with the secrets, Authorization values and signature parameters
  // replaced by "***".
  std::string Scrub(std::string text) const;

 private:
  struct CState;
  std::unique_ptr<CState> m_pState;
  std::string m_strProvider, m_strKey, m_strSecret, m_strCertificate;
  std::vector<std::string> m_Secrets;
  std::function<bool()> m_Stop;
  CRateLimits m_Rate;
};
