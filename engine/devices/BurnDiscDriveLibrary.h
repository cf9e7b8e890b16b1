#pragma once
// CBurnDiscDriveLibrary: the optical recorders through libburn, with
// libisofs and libisoburn for the discs' file systems and their sessions.
// A recorder named "stdio:<file>" is libburn's pseudo-drive that writes
// a file as if it were an overwriteable disc (for computers without a
// recorder, and for the tests).
//
// The three libraries are set up once per process, their messages kept out
// of the program's output (each failure's text comes back as the reason of
// the call). Their calls are made one at a time: every call of this
// library holds one process-wide lock, a write for as long as it lasts.
#include <string>
#include <utility>
#include <vector>

#include "engine/devices/DiscDrive.h"

class CBurnDiscDriveLibrary : public CDiscDriveLibrary {
 public:
  BOOL Scan(std::vector<CUnitInfo>& units, KString& reason) override;
  std::unique_ptr<CDiscDrive> Open(const KString& address, bool load, DWORD& error, KString& reason) override;

  // FALSE with the reason when the libraries cannot be set up.
  static BOOL Initialize(KString& reason);
  // The drives of the kernel's table of optical drives
  // (/proc/sys/dev/cdrom/info), oldest first, each with whether it writes
  // any kind of disc.
  static std::vector<std::pair<std::string, bool>> ParseDriveTable(const std::string& text);
};
