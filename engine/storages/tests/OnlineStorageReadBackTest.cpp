// The look an upload takes at what it sent, against a server of the test's
// own that keeps what it is sent but may tell of it late (as a server that
// answers a PUT before the bytes are down does) or wrongly. Late is waited
// for within a bound; an object that stays empty, short, other or missing
// fails the upload.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/online/BackupStorageOnline.h"
#include "testing/OnlineServerSupport.h"
#include "testing/StorageTestSupport.h"

namespace {

using onlinetest::Count;
using onlinetest::Joined;
using onlinetest::Wide;

// A loopback S3 server that keeps the bodies it is sent and lists nothing.
// Its HEAD of an object tells, for the first COUNT looks at it (-1: every
// look), what the mode says instead of the truth:
//   empty  0 bytes, with the whole object's ETag
//   short  one byte less, with that shorter object's ETag
//   other  the right length, with another ETag
//   gone   404
// Every request goes to the log file, "METHOD PATH" a line.
const char kLateServer[] = R"PY(
import hashlib, socket, sys, threading
mode, count, log = sys.argv[1], int(sys.argv[2]), sys.argv[3]
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
lock = threading.Lock()
objects, looks = {}, {}

def answer(conn, status, headers, body=b""):
    head = "HTTP/1.1 %s\r\nContent-Length: %d\r\n" % (status, headers.pop("Content-Length", len(body)))
    head += "".join("%s: %s\r\n" % item for item in headers.items())
    conn.sendall((head + "\r\n").encode() + body)

def serve(conn):
    try:
        reader = conn.makefile("rb")
        while True:
            line = reader.readline()
            if not line:
                return
            method, target = line.decode("latin-1").split(" ")[:2]
            path = target.split("?")[0]
            length, expect = 0, False
            while True:
                header = reader.readline().decode("latin-1").strip()
                if not header:
                    break
                name, _, value = header.partition(":")
                if name.lower() == "content-length":
                    length = int(value)
                if name.lower() == "expect":
                    expect = True
            if expect:
                conn.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
            body = reader.read(length) if length else b""
            with lock:
                with open(log, "a") as f:
                    f.write("%s %s\n" % (method, path))
                if method == "GET" and "list-type" in target:
                    page = b'<?xml version="1.0" encoding="UTF-8"?><ListBucketResult><IsTruncated>false</IsTruncated></ListBucketResult>'
                    answer(conn, "200 OK", {"Content-Type": "application/xml"}, page)
                elif method == "PUT":
                    objects[path] = body
                    answer(conn, "200 OK", {"ETag": '"%s"' % hashlib.md5(body).hexdigest()})
                elif method == "DELETE":
                    objects.pop(path, None)
                    answer(conn, "204 No Content", {})
                elif method == "HEAD" and path in objects:
                    data = objects[path]
                    looks[path] = looks.get(path, 0) + 1
                    late = count < 0 or looks[path] <= count
                    if late and mode == "gone":
                        answer(conn, "404 Not Found", {"Content-Length": 0})
                        continue
                    size, tag = len(data), hashlib.md5(data).hexdigest()
                    if late and mode == "empty":
                        size = 0
                    elif late and mode == "short":
                        size, tag = len(data) - 1, hashlib.md5(data[:-1]).hexdigest()
                    elif late and mode == "other":
                        tag = "0123456789abcdef0123456789abcdef"
                    answer(conn, "200 OK", {"Content-Length": size, "ETag": '"%s"' % tag})
                else:
                    answer(conn, "404 Not Found", {"Content-Length": 0})
    except OSError:
        pass
    finally:
        conn.close()

while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
)PY";

class OnlineStorageReadBackTest : public storagetest::CStorageTest {
 protected:
  bool StartServer(const std::string& mode, int count) {
    m_Server.Stop();
    const std::string script = scratch.Write("late_s3.py", kLateServer);
    m_strLog = scratch.Native("late_s3.log");
    std::ofstream(m_strLog, std::ios::trunc).close();
    if (!m_Server.Start({servertest::PYTHON, script, mode, std::to_string(count), m_strLog})) return false;
    UseLocalS3Server(m_Server.Port());
    return true;
  }
  // The set's storage, opened, with short waits between its looks; files
  // above 64 KiB go in one request streamed from the file.
  std::unique_ptr<CBackupStorage> Open(KStringArray& errors) {
    std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(set, errors);
    auto* online = dynamic_cast<CBackupStorageOnline*>(storage.get());
    if (!online) return nullptr;
    CBackupStorageOnline::CUploadPlan plan;
    plan.PartSize = 64u << 10;
    plan.SingleLimit = 4u << 20;
    plan.ReadBackFirstWaitMs = 1;
    online->SetUploadPlan(plan);
    if (!storage->Open(errors)) return nullptr;
    return storage;
  }
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(m_strLog);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  servertest::CChildServer m_Server;
  std::string m_strLog;
};

}  // namespace

TEST_F(OnlineStorageReadBackTest, AnObjectToldLateIsWaitedForAndOneThatStaysWrongFailsTheUpload) {
  const int tries = CBackupStorageOnline::CUploadPlan().ReadBackTries;
  struct CCase {
    const char* Mode;
    int Count;         // looks told wrongly (-1: every one)
    size_t Size;       // of the file sent; above 64 KiB it is streamed
    bool Sent;
    const char* Error;  // in the errors when not sent
    int Looks;          // HEADs of the object
  } const cases[] = {
      // The flake's server: the object shows empty, then whole.
      {"empty", 2, 29732, true, "", 3},
      {"gone", 3, 29732, true, "", 4},
      {"empty", tries - 1, 200000, true, "", tries},
      {"empty", -1, 29732, false, "has 0 bytes on the storage instead of 29732", tries},
      {"short", -1, 29732, false, "has 29731 bytes on the storage instead of 29732", tries},
      {"other", -1, 29732, false, "is not what was sent (its MD5 differs)", tries},
      {"gone", -1, 29732, false, "is not on the storage after it was sent", tries},
      {"empty", -1, 200000, false, "has 0 bytes on the storage instead of 200000", tries},
      {"other", -1, 200000, false, "is not what was sent (its MD5 differs)", tries},
  };
  for (const CCase& row : cases) {
    SCOPED_TRACE(std::string(row.Mode) + " " + std::to_string(row.Count) + " " + std::to_string(row.Size));
    ASSERT_TRUE(StartServer(row.Mode, row.Count));
    KStringArray errors;
    std::unique_ptr<CBackupStorage> storage = Open(errors);
    ASSERT_NE(nullptr, storage) << Joined(errors);
    const std::string local = scratch.Write("send.bin", storagetest::Pattern(row.Size, 9));
    EXPECT_EQ(row.Sent, storage->SendFile(Wide(local), _T("send.bin"), _T("docs/s1"), errors) != FALSE)
        << Joined(errors);
    const std::vector<std::string> requests = Requests();
    EXPECT_EQ(1, Count(requests, "PUT /ovbucket/docs/s1/send.bin")) << ::testing::PrintToString(requests);
    EXPECT_EQ(row.Looks, Count(requests, "HEAD /ovbucket/docs/s1/send.bin")) << ::testing::PrintToString(requests);
    if (row.Sent) {
      EXPECT_EQ(0, errors.GetSize()) << Joined(errors);
      continue;
    }
    // One error, from the last look, naming the object.
    ASSERT_EQ(1, errors.GetSize()) << Joined(errors);
    EXPECT_NE(std::string::npos, Joined(errors).find(row.Error)) << Joined(errors);
    EXPECT_NE(std::string::npos, Joined(errors).find("s3://ovbucket/docs/s1/send.bin")) << Joined(errors);
    // A streamed upload that is not what was sent does not stay under its
    // name.
    EXPECT_EQ(row.Size > (64u << 10) ? 1 : 0, Count(requests, "DELETE /ovbucket/docs/s1/send.bin"));
  }
}
