#pragma once
// CArchiveInfoDlg: what a tested archive holds: its number of entries, their
// sizes before and after compression, the compression ratio and the
// archive's comment. It only shows; it changes nothing.

#include "engine/archive/ZipFileInfo.h"
#include "platform/ui/Dialog.h"
#include "resources/runs.h"

class CArchiveInfoDlg : public CDialog {
 public:
  enum { IDD = IDD_ARCHIVE_INFO_DLG };
  LPCTSTR GetLangBlock() const override { return _T("ArchiveInfoDlg"); }

  // The information is the caller's and must outlive the dialog.
  explicit CArchiveInfoDlg(const CZipFileInfo* info, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

  // The ratio as shown: compressed / uncompressed x 100 with two decimals
  // and " %"; an empty archive shows a ratio of 0.
  static KString FormatRatio(uint64_t compressed, uint64_t uncompressed);

  CString m_strComment;

 private:
  const CZipFileInfo* m_pInfo;
};
