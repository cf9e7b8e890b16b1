#pragma once
// The agent's entry point: chooses the mode from the command line.
//
//   (none)                                          service mode
//   /INSTALL service-name account password          installs the service
//   /CRYPT key-text input-file output-file          enciphers a file
//   /APP ssl_flags computer_name port idle_timeout [connection_idle_limit]
//        [log_path] [engine_certificate] [connection_limit]
//                                                   console mode
//   anything else                                   service mode
//
// The password of /INSTALL is only passed on to the service manager. Exit
// codes: 0 on success, 1 when /INSTALL, /CRYPT, the console server or the
// service dispatcher failed.

#include "platform/win32/WinTypes.h"

int AgentlessMain(int argc, const TCHAR* const* argv);
