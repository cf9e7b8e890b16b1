#pragma once
// What the GUI program reaches of the engine by name, beyond the classes that
// have headers of their own (CompressFile.h).

class CLangManager;

// Engine classes that the program's global objects are made of; they are
// defined where the engine builds them.
class CAgentlessFileSystem;
class CTapeDeviceInfo;
class CTapeUnitList;

class CFileMonitoringBackupAPI {
 public:
  // The language manager through which the engine takes its texts. The
  // program sets it once the manager exists (the engine only calls through
  // it, never deletes it); null until then.
  static inline CLangManager* Lang = nullptr;
};
