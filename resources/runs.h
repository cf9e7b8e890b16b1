// Resource numbers of runs, restores and browsing: the run window, the trees of
// files, the restore and copy wizards, the viewers. Numbers the design gives
// keep their values; numbers chosen here come from this header's own range (the
// build checks that no other header takes them).
#define RUNS_IDS_FIRST 43000
#define RUNS_IDS_LAST 43999

// ---- Dialog templates and controls, in number order ----
#define IDD_BACKUP_FILE_LEGEND 218
#define IDC_LEGEND_ICON_FIRST 1752
#define IDC_LEGEND_ICON_LAST 1755
#define IDC_LEGEND_TEXT_FIRST 1756
#define IDC_LEGEND_TEXT_LAST 1759
