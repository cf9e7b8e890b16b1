#!/usr/bin/python3
"""A recording proxy in front of a test storage server (s3rver, azurite).

It passes every request on to the server on 127.0.0.1:UPSTREAM and passes
the answer back, and on the way:
- with --sigv4: checks each request's AWS Signature Version 4 by computing
  it again with botocore from the access key and its secret, and refuses a
  request whose signature, date, credential, payload hash or Content-MD5 is
  wrong (s3rver checks none of them);
- answers AbortMultipartUpload itself (s3rver would delete the object of
  that key instead) and records it; with --s3data (s3rver's folder) it
  ends the upload there, and answers ListMultipartUploads (which s3rver
  lacks) from the uploads it keeps there;
- writes one line per request to the record file:
  "METHOD PATH?QUERY STATUS SIZE-OF-BODY [WHAT]" (WHAT: the fault played,
  or "range=..." and "if-match" for a forwarded request that had them);
- plays the faults of the faults file (read again whenever it changes):
  one rule per line, "COUNT METHOD SUBSTRING ACTION", where COUNT is how
  many matching requests it hits (0: all), SUBSTRING must occur in the
  path and query ("-": any), and ACTION is one of
    status:CODE:ERRORCODE   an error answer (S3's or Azure's XML form)
    cut                     the connection is closed half-way through the
                            answer's body (or before any answer for a PUT)
    die                     the same, and the proxy ends there: the server
                            is gone from then on (a server stopped during
                            a transfer)
    endless                 a listing that says there is always more
    short                   an answer whose body is one byte short but
                            whose length says so (a changed object)
    flip                    one byte of the answer's body changed
    slowdown                503 with the protocol's throttling code
                            ("SlowDown", Azure's "ServerBusy") and
                            "Retry-After: 1"
    drip                    the answer's body a few bytes a second, until
                            the client gives up
    badtag                  the answer passed on with a wrong ETag and MD5
                            headers (the request itself went through)
    random:SEED:PERCENT     each matching request draws, from a generator
                            seeded with SEED, one of 500, slowdown, cut,
                            drip and badtag, PERCENT times in a hundred;
                            the rest pass unharmed
It prints its port once it listens (--port: that one, else any free one).
"""
import argparse, datetime, hashlib, base64, http.client, http.server, os, random, shutil, socketserver, sys, threading, time
import urllib.parse
from xml.sax.saxutils import escape

parser = argparse.ArgumentParser()
parser.add_argument("upstream", type=int)
parser.add_argument("record")
parser.add_argument("faults")
parser.add_argument("--sigv4", nargs=3, metavar=("KEY", "SECRET", "REGION"))
parser.add_argument("--azure", action="store_true")
parser.add_argument("--s3data")
parser.add_argument("--port", type=int, default=0)
args = parser.parse_args()

lock = threading.Lock()
faults = {"text": None, "rules": []}
RANDOM_ACTIONS = ["status:500:InternalError", "slowdown", "cut", "drip", "badtag"]


def load_faults():
    try:
        with open(args.faults) as f:
            text = f.read()
    except OSError:
        text = ""
    if text != faults["text"]:
        rules = []
        for line in text.splitlines():
            parts = line.split(" ", 3)
            if len(parts) == 4:
                rule = {"count": int(parts[0]), "method": parts[1], "match": parts[2], "action": parts[3].strip()}
                if rule["action"].startswith("random:"):
                    _, seed, percent = rule["action"].split(":")
                    rule["random"] = random.Random(int(seed))
                    rule["percent"] = float(percent)
                rules.append(rule)
        faults["text"] = text
        faults["rules"] = rules


def take_fault(method, target):
    with lock:
        load_faults()
        for rule in faults["rules"]:
            if rule["method"] not in (method, "-"):
                continue
            if rule["match"] != "-" and rule["match"] not in target:
                continue
            if rule["count"] < 0:
                continue
            if rule["count"] > 0:
                rule["count"] -= 1
                if rule["count"] == 0:
                    rule["count"] = -1
            if "random" in rule:
                draw = rule["random"]
                if draw.random() * 100 >= rule["percent"]:
                    return None
                return draw.choice(RANDOM_ACTIONS)
            return rule["action"]
    return None


def record(line):
    with lock:
        with open(args.record, "a") as f:
            f.write(line + "\n")


def verify_sigv4(handler, body):
    from botocore.auth import S3SigV4Auth
    from botocore.awsrequest import AWSRequest
    from botocore.credentials import Credentials
    key, secret, region = args.sigv4
    auth = handler.headers.get("Authorization", "")
    if not auth.startswith("AWS4-HMAC-SHA256 "):
        return "AccessDenied", "no signature"
    fields = {}
    for part in auth[len("AWS4-HMAC-SHA256 "):].split(","):
        name, _, value = part.strip().partition("=")
        fields[name] = value
    scope = fields.get("Credential", "").split("/")
    if len(scope) != 5 or scope[0] != key:
        return "InvalidAccessKeyId", "unknown access key"
    if scope[2] != region or scope[3] != "s3" or scope[4] != "aws4_request":
        return "AuthorizationHeaderMalformed", "wrong scope " + "/".join(scope[1:])
    amzdate = handler.headers.get("X-Amz-Date", "")
    try:
        when = datetime.datetime.strptime(amzdate, "%Y%m%dT%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
    except ValueError:
        return "AccessDenied", "no date"
    if abs((datetime.datetime.now(datetime.timezone.utc) - when).total_seconds()) > 900:
        return "RequestTimeTooSkewed", "date too far off"
    if scope[1] != amzdate[:8]:
        return "SignatureDoesNotMatch", "scope date differs"
    payload = handler.headers.get("X-Amz-Content-SHA256")
    if payload is None:
        return "InvalidRequest", "no x-amz-content-sha256"
    if payload != "UNSIGNED-PAYLOAD" and payload != hashlib.sha256(body).hexdigest():
        return "XAmzContentSHA256Mismatch", "payload hash differs"
    signed = fields.get("SignedHeaders", "").split(";")
    if "host" not in signed or "x-amz-date" not in signed or "x-amz-content-sha256" not in signed:
        return "AccessDenied", "host, date or payload hash not signed"
    for name in handler.headers.keys():
        if name.lower().startswith("x-amz-") and name.lower() not in signed:
            return "AccessDenied", name + " not signed"
    headers = {}
    for name in signed:
        value = handler.headers.get(name)
        if value is None:
            return "AccessDenied", "signed header missing: " + name
        headers[name] = value
    request = AWSRequest(method=handler.command, url="http://" + handler.headers.get("Host", "") + handler.path,
                         headers=headers, data=body)
    request.context["timestamp"] = amzdate
    signer = S3SigV4Auth(Credentials(key, secret), "s3", region)
    canonical = signer.canonical_request(request)
    expected = signer.signature(signer.string_to_sign(request, canonical), request)
    if expected != fields.get("Signature"):
        return "SignatureDoesNotMatch", "signature differs; canonical request was:\n" + canonical
    return None


def uploads_folder(bucket):
    return os.path.join(args.s3data, bucket, "._S3rver_uploads")


def list_uploads(path, query):
    """ListMultipartUploads of the bucket from s3rver's folder."""
    bucket = path.strip("/").split("/")[0]
    prefix = query.get("prefix", [""])[0]
    found = []
    folder = uploads_folder(bucket)
    for upload_id in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        try:
            with open(os.path.join(folder, upload_id, "key")) as f:
                key = f.read()
        except OSError:
            continue
        if key.startswith(prefix):
            found.append((key, upload_id))
    body = ('<?xml version="1.0" encoding="UTF-8"?><ListMultipartUploadsResult '
            'xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Bucket>%s</Bucket><Prefix>%s</Prefix>'
            '<IsTruncated>false</IsTruncated>' % (escape(bucket), escape(prefix)))
    for key, upload_id in found:
        body += ('<Upload><Key>%s</Key><UploadId>%s</UploadId><Initiated>2026-01-01T00:00:00.000Z</Initiated>'
                 '</Upload>' % (escape(key), escape(upload_id)))
    return (body + "</ListMultipartUploadsResult>").encode()


def end_upload(path, query):
    """AbortMultipartUpload in s3rver's folder: whether there was one."""
    bucket = path.strip("/").split("/")[0]
    upload_id = query.get("uploadId", [""])[0]
    folder = os.path.join(uploads_folder(bucket), upload_id)
    if not upload_id or "/" in upload_id or upload_id.startswith(".") or not os.path.isdir(folder):
        return False
    shutil.rmtree(folder, ignore_errors=True)
    return True


def error_body(code, message):
    if args.azure:
        return ('<?xml version="1.0" encoding="utf-8"?><Error><Code>%s</Code><Message>%s</Message></Error>'
                % (code, message)).encode()
    return ('<?xml version="1.0" encoding="UTF-8"?><Error><Code>%s</Code><Message>%s</Message><Resource>%s</Resource>'
            '</Error>' % (code, message, "resource")).encode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if self.command != "HEAD" or not any(n.lower() == "content-length" for n, _ in headers):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        fault = take_fault(self.command, self.path)
        if fault in ("cut", "die") and self.command in ("PUT", "POST"):
            # The connection goes down half-way through the request.
            self.rfile.read(length // 2)
            record("%s %s %s %d" % (self.command, self.path, fault.upper(), length))
            if fault == "die":
                os._exit(3)
            self.close_connection = True
            self.connection.shutdown(2)
            return
        body = self.rfile.read(length) if length else b""
        if args.sigv4:
            refused = verify_sigv4(self, body)
            if refused:
                record("%s %s 403 %d %s" % (self.command, self.path, len(body), refused[0]))
                sys.stderr.write("proxy refused %s %s: %s\n" % (self.command, self.path, refused[1].split("\n")[0]))
                return self.answer(403 if refused[0] != "XAmzContentSHA256Mismatch" else 400,
                                   error_body(refused[0], refused[1].split("\n")[0]),
                                   [("Content-Type", "application/xml")])
        md5 = self.headers.get("Content-MD5")
        if md5 is not None and base64.b64decode(md5) != hashlib.md5(body).digest():
            record("%s %s 400 %d BadDigest" % (self.command, self.path, len(body)))
            return self.answer(400, error_body("BadDigest", "The Content-MD5 you specified did not match"),
                               [("Content-Type", "application/xml")])
        if fault == "slowdown":
            name = "ServerBusy" if args.azure else "SlowDown"
            record("%s %s 503 %d SLOWDOWN" % (self.command, self.path, len(body)))
            return self.answer(503, error_body(name, "injected"), [("Content-Type", "application/xml"), ("Retry-After", "1")])
        if fault and fault.startswith("status:"):
            _, code, name = fault.split(":", 2)
            record("%s %s %s %d %s" % (self.command, self.path, code, len(body), name))
            return self.answer(int(code), error_body(name, "injected"), [("Content-Type", "application/xml")])
        path, _, query_text = self.path.partition("?")
        query = urllib.parse.parse_qs(query_text, keep_blank_values=True)
        if args.sigv4 and self.command == "DELETE" and "uploadId" in query:
            if args.s3data and not end_upload(path, query):
                record("%s %s 404 0 ABORT NoSuchUpload" % (self.command, self.path))
                return self.answer(404, error_body("NoSuchUpload", "The specified upload does not exist."),
                                   [("Content-Type", "application/xml")])
            record("%s %s 204 0 ABORT" % (self.command, self.path))
            return self.answer(204, b"")
        if args.s3data and self.command == "GET" and "uploads" in query:
            record("%s %s 200 0 UPLOADS" % (self.command, self.path))
            return self.answer(200, list_uploads(path, query), [("Content-Type", "application/xml")])
        if fault == "endless":
            token = str(datetime.datetime.now().timestamp())
            if args.azure:
                page = ('<?xml version="1.0" encoding="utf-8"?><EnumerationResults><Blobs></Blobs>'
                        '<NextMarker>m%s</NextMarker></EnumerationResults>' % token)
            else:
                page = ('<?xml version="1.0" encoding="UTF-8"?><ListBucketResult><IsTruncated>true</IsTruncated>'
                        '<NextContinuationToken>t%s</NextContinuationToken><KeyCount>0</KeyCount>'
                        '</ListBucketResult>' % token)
            record("%s %s 200 0 ENDLESS" % (self.command, self.path))
            return self.answer(200, page.encode(), [("Content-Type", "application/xml")])
        upstream = http.client.HTTPConnection("127.0.0.1", args.upstream, timeout=120)
        headers = {name: value for name, value in self.headers.items()}
        upstream.request(self.command, self.path, body=body if body or self.command in ("PUT", "POST") else None,
                         headers=headers)
        response = upstream.getresponse()
        data = response.read()
        upstream.close()
        extra = ""
        if self.headers.get("Range"):
            extra += " range=" + self.headers.get("Range")
        if self.headers.get("If-Match"):
            extra += " if-match"
        record("%s %s %d %d%s" % (self.command, self.path, response.status, len(body), extra))
        # A HEAD answer's length is the object's: it is passed on as it is.
        skip = ("transfer-encoding", "connection", "keep-alive") + (() if self.command == "HEAD" else ("content-length",))
        out = [(n, v) for n, v in response.getheaders() if n.lower() not in skip]
        if fault == "badtag":
            out = [(n, v) for n, v in out if n.lower() not in ("etag", "content-md5", "x-ms-blob-content-md5")]
            out.append(("ETag", '"00000000000000000000000000000000"'))
            out.append(("Content-MD5", base64.b64encode(b"\0" * 16).decode()))
            if args.azure:
                out.append(("x-ms-blob-content-md5", base64.b64encode(b"\0" * 16).decode()))
            record("%s %s BADTAG %d" % (self.command, self.path, len(body)))
        if fault == "drip" and data and self.command != "HEAD":
            record("%s %s DRIP %d" % (self.command, self.path, len(data)))
            self.send_response(response.status)
            for name, value in out:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            try:
                for i in range(0, len(data), 4):
                    self.wfile.write(data[i:i + 4])
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                pass
            self.close_connection = True
            return
        if fault == "flip" and data:
            data = bytes([data[0] ^ 1]) + data[1:]
        if fault == "short" and data:
            data = data[:-1]
            out = [(n, v) for n, v in out if n.lower() != "content-range"]
        if fault in ("cut", "die") and data:
            self.send_response(response.status)
            for name, value in out:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            if fault == "die":
                record("%s %s DIE %d" % (self.command, self.path, len(data)))
                os._exit(3)
            self.close_connection = True
            self.connection.shutdown(2)
            return
        self.answer(response.status, data, out)

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 64


server = Server(("127.0.0.1", args.port), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
