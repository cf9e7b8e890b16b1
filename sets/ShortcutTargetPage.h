#pragma once
// CShortcutTargetPage: where the shortcut of a set goes: the desktop, the
// applications menu, the programs started at log-in, the favorites, the
// quick-launch folder, or a folder the user types or browses to. A place
// this computer has no folder for is refused when the user goes on.
#include "platform/ui/PropertySheet.h"
#include "resources/sets.h"
#include "util/KString.h"

class CShortcutTargetPage : public CPropertyPage {
 public:
  enum : int { LOCATION_DESKTOP, LOCATION_START_MENU, LOCATION_STARTUP, LOCATION_FAVORITES, LOCATION_QUICK_LAUNCH, LOCATION_FOLDER };

  CShortcutTargetPage();
  ~CShortcutTargetPage() override;
  LPCTSTR GetLangBlock() const override { return _T("ShortcutTargetPage"); }

  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  void DoDataExchange(CDataExchange* dx) override;
  const MessageMap* GetMessageMap() const override;

  void OnLocationChanged();
  void OnBrowse();

  // The folder of a place (LOCATION_*), without a trailing separator; empty
  // when this computer has none.
  KString GetLocationFolder(int location) const;
  // The quick-launch folder the user's settings name; empty when none.
  static KString FindQuickLaunchFolder();

  // The chosen folder with a separator appended; read after Finish.
  KString m_strFolder;
  int m_nLocation = LOCATION_DESKTOP;
  KString m_strTypedFolder;

 private:
  KString m_strQuickLaunch;
  HICON m_hPicture = nullptr;
};
