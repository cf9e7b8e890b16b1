// Resource numbers of runs, restores and browsing: the run window, the trees of
// files, the restore and copy wizards, the viewers. Numbers the design gives
// keep their values; numbers chosen here come from this header's own range (the
// build checks that no other header takes them).
#define RUNS_IDS_FIRST 43000
#define RUNS_IDS_LAST 43999
