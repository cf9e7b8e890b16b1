#pragma once
// CRepairWizardSheet: the one wizard of the recovery media and the repair
// information. Its mode, fixed at construction, picks its pages:
//   1 the repair wizard: the repair way, then recovery media, or saving the
//     repair information, or finding it again and restoring from it;
//   2 the key wizard: a new encryption key, then its printout;
//   3 saving the repair information alone (offered before a backup);
//   4 the key wizard without the printout.
// The sheet owns its pages and the records they share: the media record,
// the repair way and the restore request of the archive page. Its creators
// show it modally and destroy it afterwards.
#include <memory>
#include <vector>

#include "gui/LogoPropertySheet.h"
#include "recovery/RepairMediaInfo.h"
#include "runs/RestoreFromOnlineInfo.h"

class CGenerateKeyParam;
class CRepairDestinationPage;
class CRepairDiskPage;
class CRepairRestorePage;
class CRepairSearchPage;
class CRepairWayPage;

class CRepairWizardSheet : public CLogoPropertySheet {
 public:
  enum { MODE_REPAIR = 1, MODE_KEY = 2, MODE_SAVE_REPAIR = 3, MODE_KEY_NO_PRINT = 4 };
  // The repair ways, in the order of the way page's radio buttons.
  enum { WAY_MEDIA = 0, WAY_SAVE = 1, WAY_RESTORE = 2 };

  explicit CRepairWizardSheet(int mode);
  ~CRepairWizardSheet() override;

  // Modes 2 and 4: the new key's name, written into the key page before the
  // sheet is shown. Nothing in the other modes.
  void SetKeyName(const KString& name);
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  int GetMode() const { return m_nMode; }
  CRepairMediaInfo& GetMediaInfo() { return m_MediaInfo; }
  // The page of the full wizard after which the recovery-media pages go
  // (the way page); null in the other sequences.
  CRepairWayPage* GetWayPage() const { return m_pWayPage; }
  CRepairDestinationPage* GetDestinationPage() const { return m_pDestinationPage; }
  CRepairSearchPage* GetSearchPage() const { return m_pSearchPage; }
  CRepairRestorePage* GetRestorePage() const { return m_pRestorePage; }
  // The key made in modes 2 and 4 (empty when none was).
  KString GetGeneratedKey() const;
  // Whether the sheet holds recovery-media pages: the way page offers that
  // way only then.
  BOOL HasMediaPages() const { return m_bMediaPages; }

 protected:
  // The recovery-media pages of the full wizard, added after the way page:
  // the media type, confirmation, boot code, image path, build, burn and
  // result pages.
  virtual void AddRecoveryMediaPages();
  // Adds a page the sheet owns from now on.
  void AddOwnedPage(CPropertyPage* page, int titleText);

  CRestoreFromOnlineInfo m_RestoreInfo{nullptr};
  int m_nMode;
  int m_nWay = WAY_RESTORE;
  CRepairMediaInfo m_MediaInfo;
  BOOL m_bMediaPages = FALSE;

 private:
  CRepairWayPage* m_pWayPage = nullptr;
  CRepairDiskPage* m_pDiskPage = nullptr;
  CRepairDestinationPage* m_pDestinationPage = nullptr;
  CRepairSearchPage* m_pSearchPage = nullptr;
  CRepairRestorePage* m_pRestorePage = nullptr;
  CGenerateKeyParam* m_pKeyPage = nullptr;
};

// Titles the page with the language text, pooled for the program's life,
// and adds it to the sheet.
void AddRepairWizardPage(CPropertySheet* sheet, CPropertyPage* page, int titleText);

// Shows the wizard of that mode modally and returns its result: IDOK when a
// page ended it, ID_WIZFINISH after Finish, IDCANCEL after Cancel.
int RunRepairWizard(int mode, const KString& keyName = KString(), CWnd* parent = nullptr);
