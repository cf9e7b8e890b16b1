/*
 * Finds the tape units of this computer and opens them by name. A unit is either a kernel tape
 * device, recognised by the form of its name, or a file listed in the configuration; the name
 * alone decides which device class OpenUnit creates. Device access goes through the driver passed
 * in, else the one set for the process, else the system's.
 */
#include "engine/devices/TapeUnitList.h"

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/devices/ConfiguredDeviceFiles.h"
#include "platform/win32/DeviceDriver.h"
#include "platform/win32/FileTapeDevice.h"
#include "platform/win32/ScsiTapeDevice.h"
#include "util/NativeText.h"

namespace {


std::atomic<CDeviceDriver*>& TapeUnitProcessDeviceDriver() {
  static std::atomic<CDeviceDriver*> driver{nullptr};
  return driver;
}

}  // namespace

// Only the pointer is kept, so the driver must live as long as it is set; null goes back to the
// system's driver.
void CTapeUnitList::SetDeviceDriver(CDeviceDriver* driver) { TapeUnitProcessDeviceDriver().store(driver); }

CDeviceDriver& CTapeUnitList::GetDeviceDriver() {
  CDeviceDriver* driver = TapeUnitProcessDeviceDriver().load();
  return driver ? *driver : CDeviceDriver::System();
}

// Accepts "/dev/nst" followed by one to four digits: "/dev/nst0" passes, while "/dev/nst",
// "/dev/nst0l" and "/dev/nst12345" do not. Get relies on this limit when it turns the digits into
// an int.
BOOL CTapeUnitList::IsDeviceUnit(const KString& name) {
  static const KString prefix(_T("/dev/nst"));
  if (name.GetLength() <= prefix.GetLength() || name.GetLength() > prefix.GetLength() + 4 ||
      name.Left(prefix.GetLength()) != prefix)
    return FALSE;
  for (int i = prefix.GetLength(); i < name.GetLength(); ++i)
    if (name[i] < '0' || name[i] > '9') return FALSE;
  return TRUE;
}

KStringArray CTapeUnitList::GetFileUnits() { return GetConfiguredDeviceFiles(FILE_UNITS_VARIABLE, FILE_UNITS_SETTING); }

// The configuration is read again at each call, and the name must equal a listed path exactly.
BOOL CTapeUnitList::IsFileUnit(const KString& name) { return !name.IsEmpty() && GetFileUnits().Find(name) >= 0; }

int CTapeUnitList::Get() {
  Free();
  // The devices without a mode letter ("nst0", not "nst0l") stand for the
  // units; the others are the same units in other modes.
  std::vector<int> numbers;
  // With the error code the iterator does not throw: if "/dev" cannot be read the loop just ends,
  // and the configured files are still added below.
  std::error_code error;
  for (std::filesystem::directory_iterator it("/dev", error), end; !error && it != end; it.increment(error)) {
    const std::string file = it->path().filename().string();
    if (IsDeviceUnit(KString(_T("/dev/")) + KString::GetStringFromANSI(file.c_str(), CP_UTF8)))
      numbers.push_back(std::stoi(file.substr(3)));
  }
  // A directory is read in no fixed order. Sorting the numbers rather than the names puts
  // "/dev/nst2" before "/dev/nst10".
  std::sort(numbers.begin(), numbers.end());
  for (int number : numbers) {
    auto* unit = new CUnit;
    unit->m_strName.Format(_T("/dev/nst%d"), number);
    m_Units.InsertAfter(unit);
  }
  const KStringArray files = GetFileUnits();
  for (int i = 0; i < files.GetSize(); ++i) {
    auto* unit = new CUnit;
    unit->m_strName = files[i];
    unit->m_bFileBacked = TRUE;
    m_Units.InsertAfter(unit);
  }
  return m_Units.GetSize();
}

KString CTapeUnitList::GetUnitModel(const KString& name, CDeviceDriver* driver) {
  if (IsDeviceUnit(name)) {
    CDeviceDriver& used = driver ? *driver : GetDeviceDriver();
    return FromNativeText(used.ReadModel(NativeText(name).c_str()).c_str());
  }
  return IsFileUnit(name) ? KString(FILE_UNIT_MODEL) : KString();
}

CDeviceMedium CTapeUnitList::GetUnitMedium(const KString& name, CDeviceDriver* driver) {
  CDeviceMedium medium;
  DWORD error = 0;
  std::unique_ptr<CTapeDevice> device = OpenUnit(name, error, driver);
  CTapeStatus status;
  if (!device) {
    if (error == ERROR_BUSY) medium.m_State = CDeviceMedium::BUSY;
    return medium;
  }
  // A unit that opens but cannot tell its status stays UNKNOWN, not NONE.
  if (device->GetStatus(status) != 0) return medium;
  medium.m_State = status.MediumPresent ? CDeviceMedium::TAPE : CDeviceMedium::NONE;
  // The protection flag counts only with a tape in the unit.
  medium.m_bWriteProtected = status.MediumPresent && status.WriteProtected;
  return medium;
}

KStringArray CTapeUnitList::GetNames() {
  KStringArray names;
  for (CUnit* unit = GetFirst(); unit; unit = GetNext()) names.Add(unit->m_strName);
  return names;
}

std::unique_ptr<CTapeDevice> CTapeUnitList::OpenUnit(const KString& name, DWORD& error, CDeviceDriver* driver) {
  if (IsDeviceUnit(name)) {
    auto device = std::make_unique<CScsiTapeDevice>(driver ? *driver : GetDeviceDriver());
    error = device->Open(NativeText(name));
    if (error) return nullptr;
    return device;
  }
  if (IsFileUnit(name)) {
    auto device = std::make_unique<CFileTapeDevice>();
    error = device->Open(NativeText(name));
    if (error) return nullptr;
    return device;
  }
  // A path that is neither a tape device nor configured is refused here without being opened.
  error = ERROR_DEV_NOT_EXIST;
  return nullptr;
}
