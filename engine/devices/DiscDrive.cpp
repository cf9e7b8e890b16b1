/*
 * Picks the disc library the process works with, and gives drives a plain default description of
 * their medium. Get returns the library last passed to Set, or the built-in one while that pointer
 * is null. Set stores only the pointer, so its object must outlive its use here; Set(nullptr)
 * brings the built-in library back.
 */
#include "engine/devices/DiscDrive.h"

#include <atomic>

#include "engine/devices/BurnDiscDriveLibrary.h"
#include "engine/devices/ConfiguredDeviceFiles.h"

namespace {

std::atomic<CDiscDriveLibrary*>& DiscLibraryInUse() {
  static std::atomic<CDiscDriveLibrary*> library{nullptr};
  return library;
}

}  // namespace

CDiscDriveLibrary& CDiscDriveLibrary::Get() {
  static CBurnDiscDriveLibrary system;
  CDiscDriveLibrary* library = DiscLibraryInUse().load();
  return library ? *library : system;
}

void CDiscDriveLibrary::Set(CDiscDriveLibrary* library) { DiscLibraryInUse().store(library); }

CDeviceMedium CDiscDrive::DescribeMedium() {
  CDeviceMedium medium;
  // Only the state is filled in: the kind stays empty and m_bRoomKnown false, so the room of 0 is
  // not taken for a full disc.
  switch (GetMedium()) {
    case Medium::None: medium.m_State = CDeviceMedium::NONE; break;
    case Medium::Blank: medium.m_State = CDeviceMedium::BLANK; break;
    case Medium::Appendable: medium.m_State = CDeviceMedium::APPENDABLE; break;
    case Medium::Closed: medium.m_State = CDeviceMedium::CLOSED; break;
    case Medium::Unusable: medium.m_State = CDeviceMedium::UNUSABLE; break;
  }
  return medium;
}

std::vector<KString> CDiscDriveLibrary::GetFileRecorders() {
  const KStringArray files = GetConfiguredDeviceFiles(FILE_RECORDERS_VARIABLE, FILE_RECORDERS_SETTING);
  std::vector<KString> addresses;
  for (int i = 0; i < files.GetSize(); ++i) addresses.push_back(KString(_T("stdio:")) + files[i]);
  return addresses;
}
