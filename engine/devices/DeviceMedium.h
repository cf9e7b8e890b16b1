#pragma once
// CDeviceMedium: what is known of the medium in a tape unit or a disc
// recorder, for the windows that name the device: a tape in the unit or
// none, and whether it may be written; a disc's state, its kind as the
// drive names it and the room left on it.
#include <cstdint>

#include "util/KString.h"

struct CDeviceMedium {
  enum State {
    UNKNOWN,     // the device could not be asked
    BUSY,        // another program (or a run) has the device
    NONE,        // no tape, no disc
    TAPE,        // a tape is in the unit
    BLANK,       // a disc with nothing on it
    APPENDABLE,  // a disc with data, open for more sessions
    CLOSED,      // a disc with data, closed: nothing more fits
    UNUSABLE,    // a disc this recorder cannot use
  };
  State m_State = UNKNOWN;
  bool m_bWriteProtected = false;
  // The disc's kind ("DVD+RW", "CD-R"); empty when the drive tells none.
  KString m_strKind;
  // Bytes that can still be written to the disc; m_bRoomKnown says
  // whether the drive told them.
  uint64_t m_nRoom = 0;
  bool m_bRoomKnown = false;
};
