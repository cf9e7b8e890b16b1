// agentless: the backup agent, as a console program or a service.

#include <stdlib.h>

#include <string>
#include <vector>

#include "agentless/AgentlessMain.h"
#include "platform/win32/CodePage.h"
#include "platform/win32/PamLogon.h"
#include "platform/win32/PendingMoves.h"

int main(int argc, char** argv) {
#ifdef OV_AGENT_BUILT_FOR_TESTS
  // The tests' own build of the agent checks passwords against the PAM
  // configuration of the test's home; the shipped agent only ever uses the
  // system's.
  if (const char* home = getenv("OVINDO_HOME")) SetPamConfigurationFolder((std::string(home) + "/pam.d").c_str());
#endif
  // Moves and deletions left for the next start (files that were in use).
  ExecutePendingFileOperations();
  std::vector<std::u16string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(Utf8ToUtf16(argv[i]));
  std::vector<const TCHAR*> pointers;
  for (const std::u16string& argument : arguments) pointers.push_back(argument.c_str());
  pointers.push_back(nullptr);
  return AgentlessMain(argc, pointers.data());
}
