#pragma once
// CNetworkAdminReplyFiles: the files that "Show the reply" writes for the
// desktop's text editor. They lie in a private folder of their own (0700,
// each file 0600) and go with the holder: the console keeps one while it
// runs, so that an editor still showing a reply finds its file until the
// console exits, and nothing of them stays behind.
#include <mutex>

#include "util/KString.h"

class CNetworkAdminReplyFiles {
 public:
  CNetworkAdminReplyFiles() = default;
  CNetworkAdminReplyFiles(const CNetworkAdminReplyFiles&) = delete;
  CNetworkAdminReplyFiles& operator=(const CNetworkAdminReplyFiles&) = delete;
  ~CNetworkAdminReplyFiles();

  // A new file ending ".txt" that holds `text` (UTF-8); its path, empty
  // when it cannot be written.
  KString Write(const KString& text);
  // The folder of the files (empty before the first).
  KString GetFolder();

 private:
  std::mutex m_lock;
  KString m_strFolder;
  int m_nCount = 0;
};
