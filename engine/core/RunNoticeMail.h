#pragma once
// CRunNoticeMail: the notice a backup run mails to the configuration's mail
// address when it ends: the set, how the run ended, the errors and
// warnings of its log section and, as the run's controller decides
// (PM_SEND_LOGS, PM_COMPRESSED_LOGS), that section attached as a text or
// zipped. No notice goes without an address, nor for a run that did not
// fail while the configuration asks for notices of failed runs only.
#include "engine/base/ConfigurationInfo.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CDirInfo;
class CProcessLogger;

class CRunNoticeMail {
 public:
  // Whether a run that ended with `result` (CBackupExecutor's) and whose
  // log holds errors or not gets a notice.
  static BOOL IsWanted(const CConfigurationInfo& config, int result, BOOL hasErrors);
  // The notice's subject and text.
  static KString MakeSubject(const KString& set, int result, BOOL hasErrors);
  static KString MakeBody(const KString& set, int result, BOOL hasErrors, const KString& section);

  // Sends the notice of the run that `log` is writing, while its section is
  // still open, when one is wanted; a notice that cannot go is a warning
  // of that section, never a change of the run's result. TRUE when a
  // notice went or none was wanted.
  static BOOL SendForRun(CDirInfo& set, CProcessLogger& log, int result);
};
