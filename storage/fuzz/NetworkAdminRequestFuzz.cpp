// libFuzzer target: a console's request as the managed computer's command
// server reads it before and after the password check: the header lines in
// their bounds, the request line and its query variables, the header
// fields, and a PUT body into a file of its announced length.

#include <cstddef>
#include <cstdint>

#include "engine/http/HTTPServ.h"
#include "platform/win32/FileSystem.h"
#include "storage/fuzz/SocketFeed.h"
#include "testing/fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ov::fuzz::FuzzFolder& folder = ov::fuzz::FuzzFolder::Get();
  ov::fuzz::CSocketFeed feed(data, size);
  CHTTPServ server(feed.Get(), 1);
  CHTTPRecvData request;
  if (!server.RecvHTTPHeader(request) || !request.ParseHTTPCommand(0)) return 0;
  for (const TCHAR* name : {_T("$(password)"), _T("$(sched_user)"), _T("$(sched_pswd)"), _T("$(bs)"), _T("$(date)"),
                            _T("$(runType)"), _T("$(op)"), _T("$(startup)"), _T("$(run)"), _T("")})
    request.GetVarInfo(name);
  request.GetCommandName();
  request.GetHeaderField("Content-Type");
  if (request.GetMethod() == _T("PUT")) {
    const KString body = server.RecvHTTPBodyInFile(request, folder.Path() + _T("/"), 1 << 16);
    if (!body.IsEmpty()) DeleteFileW(body);
  }
  return 0;
}
