#pragma once
// A property sheet that paints the product's logo text, engraved, in the
// empty band left of its buttons, and shows a progress bar in that band
// while a long step runs. The program's wizards and page dialogs use it or
// derive from it. As a wizard it heads the active page with its title, as
// a wizard of the desktop does, over the page, the line across, the band and
// the buttons.

#include "gui/GradientProgressCtrl.h"
#include "platform/ui/DC.h"
#include "platform/ui/PropertySheet.h"

class CLogoPropertySheet : public CPropertySheet {
 public:
  // Control id of the progress bar in the band.
  static constexpr UINT kProgressId = 0x7B;
  // The band above a wizard's pages that holds the heading: one line of
  // the heading font and a gap below it.
  static constexpr int kHeadingBandHeight = 30;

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

  // The heading the frame shows above the active page: its title; empty
  // when the sheet is no wizard or has no window, and for a page whose
  // template carries its own heading at the top (PSP_HIDEHEADER), which
  // the frame lays over the heading's band.
  CString GetHeadingText() const;
  // Where the heading is drawn, in client coordinates; empty with no
  // heading.
  CRect GetHeadingRect() const;
  const MessageMap* GetMessageMap() const override;

 protected:
  void OnPaint();
  int GetHeadingBandHeight() const override;
  void OnActivePageChanged() override;

  CFont m_fontLogo;
  CFont m_fontHeading;
  CString m_strLogo;
  CGradientProgressCtrl m_progress;

 private:
  void CreateLogoFont();
  void CreateProgress(const CRect& band);
  // The position also held while the bar has no window yet, so that a step
  // started before the first paint still shows its bar.
  int m_nProgressPos = 0;
  // The heading drawn last, so that a page change repaints only when the
  // title differs.
  CString m_strHeading;
};
