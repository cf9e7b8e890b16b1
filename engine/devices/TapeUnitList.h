#pragma once
// CTapeUnitList: the tape units of this computer, and the one way to open
// a unit by its name.
//
// A unit is a tape device of the kernel's SCSI tape driver, named by its
// non-rewinding device ("/dev/nst0", "/dev/nst1" ...), or a file-backed
// unit (CFileTapeDevice), named by the path of its file. File-backed units
// are the ones the configuration lists: the environment variable
// OVINDO_TAPE_FILES and the program setting "TapeUnitFiles" (a text value
// under the program key of the current user), each a list of absolute file
// paths separated by ':'; a listed file that does not exist yet becomes an
// empty tape when the unit is first opened. A name that is neither a tape
// device nor a listed file is no unit: nothing else is ever opened as one.
#include <memory>

#include "engine/devices/DeviceMedium.h"
#include "platform/win32/TapeDevice.h"
#include "util/ClassLinkList2.h"
#include "util/KStringArray.h"

class CDeviceDriver;

class CTapeUnitList {
 public:
  static constexpr const TCHAR* FILE_UNITS_SETTING = _T("TapeUnitFiles");
  static constexpr const char* FILE_UNITS_VARIABLE = "OVINDO_TAPE_FILES";

  class CUnit {
   public:
    KString m_strName;  // first field: the unit's name
    BOOL m_bFileBacked = FALSE;
  };

  CTapeUnitList() : m_Units(1) {}
  CTapeUnitList(const CTapeUnitList&) = delete;
  CTapeUnitList& operator=(const CTapeUnitList&) = delete;

  // Reads the units again: the kernel's tape devices by number, then the
  // file-backed units in the order configured. Returns their count.
  int Get();
  void Free() { m_Units.RemoveAll(1); }
  CUnit* GetFirst() { return m_Units.GetFirst(); }
  CUnit* GetNext() { return m_Units.GetNext(); }
  int GetSize() const { return m_Units.GetSize(); }
  // The names, in list order.
  KStringArray GetNames();

  // The file-backed units the configuration lists.
  static KStringArray GetFileUnits();
  static BOOL IsFileUnit(const KString& name);
  // A kernel tape device's name ("/dev/nst" and its number).
  static BOOL IsDeviceUnit(const KString& name);

  // Opens the unit `name`; null with the reason in `error`
  // (ERROR_DEV_NOT_EXIST for a name that is no unit). Kernel devices are
  // driven through `driver`, else through the process's (below).
  static std::unique_ptr<CTapeDevice> OpenUnit(const KString& name, DWORD& error, CDeviceDriver* driver = nullptr);
  // The driver of kernel devices for the whole process: the system's
  // (null), or a stand-in that a test puts in place.
  static void SetDeviceDriver(CDeviceDriver* driver);
  static CDeviceDriver& GetDeviceDriver();

  // What windows show of a unit. The model as the kernel reports it
  // ("TERNWAY LTO-6 TW6H"; empty when it reports none), for a file-backed
  // unit what it is (FILE_UNIT_MODEL).
  static KString GetUnitModel(const KString& name, CDeviceDriver* driver = nullptr);
  static constexpr const TCHAR* FILE_UNIT_MODEL = _T("Tape image");
  // The tape in the unit, or none, or the unit busy; the unit is opened for
  // a moment to ask (never while a run or another program holds it).
  static CDeviceMedium GetUnitMedium(const KString& name, CDeviceDriver* driver = nullptr);

 private:
  ClassLinkList2<CUnit> m_Units;
};
