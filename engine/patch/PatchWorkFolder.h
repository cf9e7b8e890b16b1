#pragma once
// CPatchWorkFolder: a private work folder of the user's data in which
// patched files are made again (the chain's steps and the made file are as
// large as the file), removed with what it holds when it goes.
#include <string>

#include "util/KString.h"

class CPatchWorkFolder {
 public:
  CPatchWorkFolder();
  ~CPatchWorkFolder();
  CPatchWorkFolder(const CPatchWorkFolder&) = delete;
  CPatchWorkFolder& operator=(const CPatchWorkFolder&) = delete;
  // Empty when it could not be made (Error says why).
  const std::string& Path() const { return m_strPath; }
  const KString& Error() const { return m_strError; }

 private:
  std::string m_strPath;
  KString m_strError;
};
