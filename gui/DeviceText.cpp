/*
 * Builds the display texts for tape units and disc recorders out of a model, a kind, a path and a
 * medium. The Describe functions query the device and hand the results to the DeviceLineText
 * overloads; the longer overload builds the plain line first and appends what DeviceMediumText
 * returns. An empty string means "not known" for both model and medium, and selects a shorter
 * wording.
 */
#include "gui/DeviceText.h"

#include "engine/devices/CDRecorder.h"
#include "engine/devices/TapeUnitList.h"
#include "gui/LangManager.h"
#include "resources/gui.h"

namespace {

// Without a language manager only the first argument comes back, so a line then shows the name but
// loses its path.
KString Formatted(int textNumber, const KString& first, const KString& second = KString(),
                  const KString& third = KString()) {
  return g_pLangManager ? g_pLangManager->GetMessage(textNumber, static_cast<const TCHAR*>(first),
                                                     static_cast<const TCHAR*>(second), static_cast<const TCHAR*>(third))
                        : first;
}

// A disc's state with its kind where the drive names it.
KString DiscStateText(const CDeviceMedium& medium, int withKind, int withoutKind) {
  return medium.m_strKind.IsEmpty() ? GetLangText(withoutKind) : Formatted(withKind, medium.m_strKind);
}

}  // namespace

KString DeviceKindText(BOOL tape) { return GetLangText(tape ? IDS_DEVICE_TAPE_UNIT : IDS_DEVICE_RECORDER); }

KString DeviceNameText(const KString& model, BOOL tape) { return model.IsEmpty() ? DeviceKindText(tape) : model; }

KString DeviceLineText(const KString& model, BOOL tape, const KString& path, BOOL kind) {
  // DeviceNameText yields the model when there is one, so this one format serves both a missing
  // model and a caller that wants no kind.
  if (model.IsEmpty() || !kind) return Formatted(IDS_DEVICE_LINE_NO_MODEL, DeviceNameText(model, tape), path);
  return Formatted(IDS_DEVICE_LINE, model, GetLangText(tape ? IDS_DEVICE_TAPE_UNIT_WORD : IDS_DEVICE_RECORDER_WORD),
                   path);
}

KString DeviceLineText(const KString& model, BOOL tape, const KString& path, const CDeviceMedium& medium, BOOL kind) {
  const KString line = DeviceLineText(model, tape, path, kind);
  const KString state = DeviceMediumText(medium, tape);
  return state.IsEmpty() ? line : Formatted(IDS_DEVICE_LINE_MEDIUM, line, state);
}

KString DeviceMediumText(const CDeviceMedium& medium, BOOL tape) {
  KString text;
  switch (medium.m_State) {
    case CDeviceMedium::UNKNOWN: return KString();
    case CDeviceMedium::BUSY: return GetLangText(IDS_MEDIUM_BUSY);
    case CDeviceMedium::NONE: return GetLangText(tape ? IDS_MEDIUM_NO_TAPE : IDS_MEDIUM_NO_DISC);
    case CDeviceMedium::TAPE: return GetLangText(medium.m_bWriteProtected ? IDS_MEDIUM_TAPE_PROTECTED : IDS_MEDIUM_TAPE);
    case CDeviceMedium::BLANK: text = DiscStateText(medium, IDS_MEDIUM_BLANK_KIND, IDS_MEDIUM_BLANK); break;
    case CDeviceMedium::APPENDABLE: text = DiscStateText(medium, IDS_MEDIUM_APPENDABLE_KIND, IDS_MEDIUM_APPENDABLE); break;
    case CDeviceMedium::CLOSED: return DiscStateText(medium, IDS_MEDIUM_CLOSED_KIND, IDS_MEDIUM_CLOSED);
    case CDeviceMedium::UNUSABLE: return DiscStateText(medium, IDS_MEDIUM_UNUSABLE_KIND, IDS_MEDIUM_UNUSABLE);
  }
  // Of the states listed above only BLANK and APPENDABLE get here; the others have returned, so
  // free space is never added to a tape or a closed disc.
  return medium.m_bRoomKnown ? Formatted(IDS_MEDIUM_ROOM, text, KString::FormatSize(medium.m_nRoom)) : text;
}

KString DescribeTapeUnit(const KString& unit, BOOL medium) {
  const KString model = CTapeUnitList::GetUnitModel(unit);
  return medium ? DeviceLineText(model, TRUE, unit, CTapeUnitList::GetUnitMedium(unit))
                : DeviceLineText(model, TRUE, unit);
}

KString DescribeRecorder(const KString& address, BOOL medium, BOOL kind) {
  CCDRecorder recorder;
  KString model;
  // The order matters: the selected unit is read only once Init and the selection have succeeded.
  // If either fails, the model stays empty and the line names the recorder by its kind, still with
  // the address.
  if (recorder.Init() != -1 && recorder.SelectUnitByTitle(address)) model = recorder.GetSelectedUnit()->GetDescription();
  return medium ? DeviceLineText(model, FALSE, address, CCDRecorder::InspectMedium(address), kind)
                : DeviceLineText(model, FALSE, address, kind);
}
