#pragma once
// A property sheet that paints the product's logo text, engraved, in the
// empty band left of its buttons, and shows a progress bar in that band
// while a long step runs. The program's wizards and page dialogs use it or
// derive from it.

#include "gui/GradientProgressCtrl.h"
#include "platform/ui/DC.h"
#include "platform/ui/PropertySheet.h"

class CLogoPropertySheet : public CPropertySheet {
 public:
  // Control id of the progress bar in the band.
  static constexpr UINT kProgressId = 0x7B;

  explicit CLogoPropertySheet(LPCTSTR caption, CWnd* parent = nullptr, UINT selectPage = 0);
  explicit CLogoPropertySheet(UINT captionId, CWnd* parent = nullptr, UINT selectPage = 0);
  ~CLogoPropertySheet() override;

  // The longest logo the band holds whole.
  static constexpr int kLogoMaxLength = 15;

  // A text longer than `maxLength` characters shows no logo at all rather
  // than one cut off.
  void SetLogoText(LPCTSTR text, int maxLength);
  // The program's name as the logo: what every wizard of the program shows
  // in its band.
  void ShowProgramLogo();
  const CString& GetLogoText() const { return m_strLogo; }
  // Position in percent; 0 hides the bar and brings the logo back.
  void SetProgressPos(int pos);
  int GetProgressPos() const { return m_nProgressPos; }
  CGradientProgressCtrl& GetProgressCtrl() { return m_progress; }
  // The band, in client coordinates: from the left edge of the pages to 5
  // pixels left of the first button (Back in a wizard, else OK), as high
  // as that button.
  CRect GetLogoRect() const;
  // Removes every page and deletes it; the sheet owns its pages from the
  // call on. Returns 0.
  virtual int DeleteAllPages();
  const MessageMap* GetMessageMap() const override;

 protected:
  void OnPaint();

  CFont m_fontLogo;
  CString m_strLogo;
  CGradientProgressCtrl m_progress;

 private:
  void CreateLogoFont();
  void CreateProgress(const CRect& band);
  // The position also held while the bar has no window yet, so that a step
  // started before the first paint still shows its bar.
  int m_nProgressPos = 0;
};
