#pragma once
// How the windows name a tape unit or a disc recorder: by its model (as the
// kernel or libburn reports it), its kind and, where known, its medium,
// with its path beside ("TERNWAY LTO-6 TW6H (tape unit, /dev/nst0)",
// "Blank DVD+R, 4.4 GB free"). A device whose model nobody reports is named
// by its kind alone ("Tape unit (/dev/nst1)").
#include "engine/devices/DeviceMedium.h"
#include "util/KString.h"

// "Tape unit", "Disc recorder".
KString DeviceKindText(BOOL tape);
// The model, or the kind where there is none.
KString DeviceNameText(const KString& model, BOOL tape);
// The device on one line: model, kind and path; without the kind where
// the window names it already (a list under "Recorder:"), unless there is
// no model to name the device by.
KString DeviceLineText(const KString& model, BOOL tape, const KString& path, BOOL kind = TRUE);
// The same line followed by the medium, where it is known.
KString DeviceLineText(const KString& model, BOOL tape, const KString& path, const CDeviceMedium& medium,
                       BOOL kind = TRUE);
// The medium alone ("Write-protected tape", "DVD+RW with data, 2.1 GB
// free"); empty when nothing is known of it.
KString DeviceMediumText(const CDeviceMedium& medium, BOOL tape);

// The same, asked of the device itself: a unit of this computer by its name,
// a recorder by its address. With `medium` the device is opened for a
// moment to tell its medium (not while a run or another program has it).
KString DescribeTapeUnit(const KString& unit, BOOL medium);
KString DescribeRecorder(const KString& address, BOOL medium, BOOL kind = TRUE);
