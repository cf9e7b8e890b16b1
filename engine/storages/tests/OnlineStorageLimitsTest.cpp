// An online storage against a hostile server of the test's own: a listing
// whose pages never end and carry long names, and answers dripped two
// bytes a second. Each request and each listing ends within its bounds,
// with a text that names the bound, and memory stays bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/online/BackupStorageOnline.h"
#include "testing/OnlineServerSupport.h"
#include "testing/StorageTestSupport.h"

namespace {

using onlinetest::Joined;

// A loopback HTTP server that answers every request in the way its mode
// says:
//   names N    every GET is an S3 listing page of 1,000 keys of 500 bytes
//              that says more follows, for N pages, then one that ends
//   drip N     every answer's headers at once, its body two bytes a second
//   dripget N  listings (empty) and HEAD at once; a GET of an object (its
//              N bytes) two bytes a second
const char kHostileHttp[] = R"PY(
import socket, sys, threading, time
mode, amount = sys.argv[1], int(sys.argv[2])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
pages = [0]

def listing(truncated, count):
    keys = "".join("<Contents><Key>%s</Key><Size>1</Size><LastModified>2026-01-01T00:00:00.000Z</LastModified></Contents>"
                   % ("k%06d-%d-" % (pages[0], i) + "n" * 480) for i in range(count))
    more = "<IsTruncated>true</IsTruncated><NextContinuationToken>t%d</NextContinuationToken>" % pages[0] if truncated \
        else "<IsTruncated>false</IsTruncated>"
    return ('<?xml version="1.0" encoding="UTF-8"?><ListBucketResult>%s%s</ListBucketResult>' % (more, keys)).encode()

def drip(conn, data):
    for i in range(0, len(data), 2):
        conn.sendall(data[i:i + 2])
        time.sleep(1)

def serve(conn):
    try:
        reader = conn.makefile("rb")
        while True:
            line = reader.readline()
            if not line:
                return
            method, target = line.decode("latin-1").split(" ")[:2]
            length = 0
            while True:
                header = reader.readline().decode("latin-1").strip()
                if not header:
                    break
                if header.lower().startswith("content-length:"):
                    length = int(header.split(":", 1)[1])
            if length:
                reader.read(length)
            listed = "list-type" in target
            if mode == "names":
                pages[0] += 1
                body = listing(pages[0] < amount, 1000) if listed else b""
            elif mode == "drip" or listed:
                body = listing(False, 0)
            else:
                body = b"o" * amount
            head = ("HTTP/1.1 200 OK\r\nContent-Length: %d\r\nETag: \"0123456789abcdef0123456789abcdef\"\r\n"
                    "Content-Type: application/xml\r\n\r\n" % len(body)).encode()
            conn.sendall(head)
            if method == "HEAD":
                continue
            if mode == "drip" or (mode == "dripget" and not listed):
                drip(conn, body)
            else:
                conn.sendall(body)
    except OSError:
        pass
    finally:
        conn.close()

while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

class OnlineStorageLimitsTest : public storagetest::CStorageTest {
 protected:
  bool StartServer(const std::string& mode, long amount) {
    const std::string script = scratch.Write("hostile_http.py", kHostileHttp);
    if (!m_Server.Start({servertest::PYTHON, script, mode, std::to_string(amount)})) return false;
    UseLocalS3Server(m_Server.Port());
    return true;
  }
  // The set's storage, made as the engine makes it, with these limits.
  std::unique_ptr<CBackupStorage> Make(const CBackupStorageOnline::CListingLimits& listing,
                                       const COnlineStorageHttp::CRateLimits& rate, KStringArray& errors) {
    std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(set, errors);
    auto* online = dynamic_cast<CBackupStorageOnline*>(storage.get());
    if (!online) return nullptr;
    online->SetListingLimits(listing);
    online->SetRateLimits(rate);
    return storage;
  }

  servertest::CChildServer m_Server;
};

}  // namespace

// A listing of endless pages of long names is given up once its names
// pass the cap (64 MiB by default, as an FTP listing), long before memory
// runs short; the entry cap holds the same way.
TEST_F(OnlineStorageLimitsTest, AListingOfEndlessLongNamesIsGivenUpAtItsCaps) {
  struct CCase {
    const char* What;
    size_t MaxEntries;
    const char* Said;
  } const cases[] = {
      // 200 pages hold 100 MB of names: the defaults give up before.
      {"names past 64 MiB", CBackupStorageOnline::CListingLimits().MaxEntries, "bytes of names"},
      {"entries past the cap", 5000, "entries"},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.What);
    ASSERT_TRUE(StartServer("names", 200));
    CBackupStorageOnline::CListingLimits listing;
    listing.MaxEntries = row.MaxEntries;
    KStringArray errors;
    std::unique_ptr<CBackupStorage> storage = Make(listing, {}, errors);
    ASSERT_TRUE(storage && storage->Open(errors)) << Joined(errors);
    EXPECT_FALSE(storage->BeginFileListing(1));
    const std::string said = Joined(storage->GetListingErrors());
    EXPECT_NE(std::string::npos, said.find("does not end")) << said;
    EXPECT_NE(std::string::npos, said.find(row.Said)) << said;
    EXPECT_TRUE(storage->TakeListing().empty());
  }
}

// Answers dripped two bytes a second end the request at the rate limit's
// window (here two seconds), the first listing of Open and a download
// alike; nothing is left of the download.
TEST_F(OnlineStorageLimitsTest, AnAnswerDrippedTwoBytesASecondIsGivenUpAtTheRateLimit) {
  COnlineStorageHttp::CRateLimits rate;
  rate.MinBytesPerSecond = 1024;
  rate.WindowSeconds = 2;
  struct CCase {
    const char* Mode;
    bool Download;
  } const cases[] = {{"drip", false}, {"dripget", true}};
  for (const CCase& row : cases) {
    SCOPED_TRACE(row.Mode);
    ASSERT_TRUE(StartServer(row.Mode, 100000));
    KStringArray errors;
    std::unique_ptr<CBackupStorage> storage = Make({}, rate, errors);
    ASSERT_TRUE(storage);
    const auto start = std::chrono::steady_clock::now();
    BOOL done = storage->Open(errors);
    EXPECT_EQ(row.Download, done != FALSE) << Joined(errors);
    if (row.Download) {
      errors.RemoveAll();
      done = storage->GetFile(_T("docs/docs_1.zip"), scratch.Path("got.zip"), errors);
      EXPECT_FALSE(done);
      EXPECT_FALSE(std::filesystem::exists(scratch.Native("got.zip")));
    }
    const std::string said = Joined(errors);
    EXPECT_NE(std::string::npos, said.find("too slow")) << said;
    // Bounded: the tries (four at most) at two seconds each, far below
    // what an unbounded drip of the answer takes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
    m_Server.Stop();
  }
}
