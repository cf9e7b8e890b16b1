#pragma once
// CRepairMBRPage: which boot code the recovery media carry for the restored
// disk. Shown only when the first sector of the computer's first disk can
// be read and its boot code area holds a loader other than GRUB; then the
// user picks GRUB's standard boot code (boot.img) or the disk's own. In
// every other case the page is skipped without a word and the build keeps
// the disk's own boot code (or none, when it cannot be read).
#include <cstdint>

#include "gui/HTMLStatic.h"
#include "platform/ui/PropertySheet.h"
#include "resources/recovery.h"
#include "util/KString.h"

class CRepairMBRPage : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("RepairMBRPage"); }

  // `mbrFile`: the media record's boot code path, written on Next.
  explicit CRepairMBRPage(KString* mbrFile);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  const MessageMap* GetMessageMap() const override;
  void UpdateButtons();

  // GRUB's standard boot code: a 512-byte sector image.
  static KString GetStandardBootCode();
  // Whether a first sector holds a loader that is not GRUB: a boot sector
  // (0x55AA at its end) whose boot code area (bytes 0 to 445) is not empty
  // and does not name GRUB, in any case.
  static bool HoldsForeignLoader(const uint8_t sector[512]);

  // -1 none yet, 0 the standard boot code, 1 the disk's own.
  int m_nChoice = -1;

 protected:
  CHTMLStatic m_Text;
  KString* m_pMbrFile;
  KString m_strTemplate;
};
