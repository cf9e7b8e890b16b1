// Resource numbers of storages, devices and network administration: the storage
// tree and pane, FTP logons, the agentless list. Numbers the design gives keep
// their values; numbers chosen here come from this header's own range (the
// build checks that no other header takes them).
#define STORAGE_IDS_FIRST 44000
#define STORAGE_IDS_LAST 44999
