#pragma once
// CRepairCDPathPage: where the recovery CD image goes (shown for a CD image
// only), whether it is uploaded to an FTP server once made, and whether
// large caches of installed software are left out. Next makes sure the
// image can be written there before the build starts.
#include "gui/HTMLStatic.h"
#include "platform/ui/PropertySheet.h"
#include "resources/recovery.h"

struct CRepairMediaInfo;

class CRepairCDPathPage : public CPropertyPage {
 public:
  LPCTSTR GetLangBlock() const override { return _T("RepairCDPathPage"); }

  explicit CRepairCDPathPage(CRepairMediaInfo* info);

  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  LRESULT OnWizardNext() override;
  const MessageMap* GetMessageMap() const override;
  void OnBrowse();

  // Whether an image can be written at `path` without harming what is
  // there: a new file is made and removed again; an existing file is only
  // checked, never emptied (the build replaces it once the new image is
  // complete). 0 when it can, else the text number that says why not.
  static int CheckImagePath(const KString& path);
  // Where the image is proposed: in the home folder, unless a backup set
  // takes files from there (a set would save the image again at each run,
  // and a Documents set at once); then in the per-user data folder, which
  // no set ever takes. The recovery media leave images out of the homes.
  static KString ProposeImagePath();

 protected:
  CHTMLStatic m_Status;
  CHTMLStatic m_Header;
  CRepairMediaInfo* m_pInfo;
};
