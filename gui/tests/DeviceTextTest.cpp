// How the windows name a tape unit or a disc recorder, with the program's
// own English texts: by its model with its kind and path, by its kind where
// no model is reported, and its medium as far as it is known.
#include "gui/DeviceText.h"

#include "gui/tests/ShellTestHome.h"

namespace {

class DeviceTextTest : public ov::test::ShellTestHome {};

// The defaults describe a medium with no kind, no write protection and no known room, so a row
// spells out only the fields its case turns on.
CDeviceMedium Medium(CDeviceMedium::State state, const TCHAR* kind = _T(""), bool protect = false,
                     uint64_t room = 0, bool roomKnown = false) {
  CDeviceMedium medium;
  medium.m_State = state;
  medium.m_strKind = kind;
  medium.m_bWriteProtected = protect;
  medium.m_nRoom = room;
  // Room counts only together with this flag: a row that leaves both at their defaults expects no
  // free space in the text, as in "Blank disc", and not "0 MB free".
  medium.m_bRoomKnown = roomKnown;
  return medium;
}

TEST_F(DeviceTextTest, ADeviceIsNamedByItsModelKindAndPath) {
  // The path is the same in every row, so model, tape and kind alone decide the line. A kind of
  // FALSE drops "disc recorder" from the brackets only where a model is there to name the device;
  // with an empty model the kind becomes the name itself, and the brackets hold just the path.
  const struct {
    const char* what;
    KString model;
    BOOL tape, kind;
    const char16_t* line;
  } rows[] = {
      {"a tape unit with its model", _T("TERNWAY LTO-6 TW6H"), TRUE, TRUE, u"TERNWAY LTO-6 TW6H (tape unit, /dev/x)"},
      {"a recorder with its model", _T("KESTREL DVD-RW KD24S"), FALSE, TRUE,
       u"KESTREL DVD-RW KD24S (disc recorder, /dev/x)"},
      {"no model reported", _T(""), TRUE, TRUE, u"Tape unit (/dev/x)"},
      {"where the window names the kind", _T("KESTREL DVD-RW KD24S"), FALSE, FALSE, u"KESTREL DVD-RW KD24S (/dev/x)"},
      {"no model, the kind all the same", _T(""), FALSE, FALSE, u"Disc recorder (/dev/x)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(KString(row.line), DeviceLineText(row.model, row.tape, _T("/dev/x"), row.kind));
  }
  // The name alone follows the same choice between model and kind, but carries neither brackets
  // nor path.
  EXPECT_EQ(KString(u"Tape unit"), DeviceNameText(KString(), TRUE));
  EXPECT_EQ(KString(u"TERNWAY LTO-6 TW6H"), DeviceNameText(_T("TERNWAY LTO-6 TW6H"), TRUE));
}

TEST_F(DeviceTextTest, TheMediumIsToldAsFarAsItIsKnown) {
  // An MB is 1,048,576 bytes here: 4,404 * 1,048,576 = 4,617,928,704. The 1 << 20 further down is
  // therefore exactly 1 MB.
  const uint64_t room = 4617928704;  // 4,404 MB
  const struct {
    const char* what;
    CDeviceMedium medium;
    BOOL tape;
    const char16_t* text;
  } rows[] = {
      {"nothing known", Medium(CDeviceMedium::UNKNOWN), TRUE, u""},
      {"busy", Medium(CDeviceMedium::BUSY), TRUE, u"In use by another program"},
      {"no tape", Medium(CDeviceMedium::NONE), TRUE, u"No tape"},
      {"no disc", Medium(CDeviceMedium::NONE), FALSE, u"No disc"},
      {"a tape", Medium(CDeviceMedium::TAPE), TRUE, u"Tape loaded"},
      {"a protected tape", Medium(CDeviceMedium::TAPE, _T(""), true), TRUE, u"Write-protected tape"},
      {"a blank disc of a kind", Medium(CDeviceMedium::BLANK, _T("DVD+R"), false, room, true), FALSE,
       u"Blank DVD+R, 4,404 MB free"},
      {"a blank disc of no kind told", Medium(CDeviceMedium::BLANK), FALSE, u"Blank disc"},
      {"a disc with room for more", Medium(CDeviceMedium::APPENDABLE, _T("CD-RW"), false, 1 << 20, true), FALSE,
       u"CD-RW with data, 1 MB free"},
      {"a closed disc", Medium(CDeviceMedium::CLOSED, _T("DVD-R")), FALSE, u"Closed DVD-R"},
      {"a disc the recorder cannot use", Medium(CDeviceMedium::UNUSABLE), FALSE, u"Disc this recorder cannot use"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The state alone does not settle the words: NONE reads "No tape" or "No disc" depending on
    // the tape flag.
    EXPECT_EQ(KString(row.text), DeviceMediumText(row.medium, row.tape));
  }
  // Beside the line, where it is known.
  EXPECT_EQ(KString(u"Tape unit (/dev/x) \u2014 No tape"),
            DeviceLineText(KString(), TRUE, _T("/dev/x"), Medium(CDeviceMedium::NONE)));
  // An unknown medium has an empty text, and then the dash goes as well, leaving the line as it is
  // without a medium.
  EXPECT_EQ(KString(u"Tape unit (/dev/x)"), DeviceLineText(KString(), TRUE, _T("/dev/x"), Medium(CDeviceMedium::UNKNOWN)));
}

}  // namespace
