// Resource numbers of the recovery media and the repair wizard. Numbers that
// saved settings and language files already use keep their values; numbers
// chosen here come from this header's own range (the build checks that no
// other header takes them).
#define RECOVERY_IDS_FIRST 45000
#define RECOVERY_IDS_LAST 45999

// ---- Dialog templates: the reduced wizard's layout, then the full one's ----
#define IDD_REPAIR_DISK 232
#define IDD_REPAIR_DESTINATION_SMALL 254
#define IDD_REPAIR_RESTORE_SMALL 732
#define IDD_REPAIR_SEARCH_SMALL 759
#define IDD_REPAIR_WAY 271
#define IDD_REPAIR_DESTINATION 784
#define IDD_REPAIR_SEARCH 785
#define IDD_REPAIR_RESTORE 786

// The picture on the left of every page.
#define IDB_REPAIR_WIZARD 45001

// ---- Controls ----
// The way page and the disk page: what to do.
#define IDC_REPAIR_WAY_MEDIA 2433
#define IDC_REPAIR_WAY_SAVE 1862
#define IDC_REPAIR_WAY_RESTORE 1863
#define IDC_REPAIR_WAY_HEADER 2432
#define IDC_REPAIR_WAY_SAVE_TEXT 2434
#define IDC_REPAIR_WAY_RESTORE_TEXT 2435
#define IDC_REPAIR_DISK_HIDDEN 2450
#define IDC_REPAIR_DISK_HEADER 1866
#define IDC_REPAIR_DISK_GROUP 1867
#define IDC_REPAIR_PICTURE 2431
// Status line of the disk and destination pages.
#define IDC_REPAIR_STATUS 2170
// The destination page.
#define IDC_REPAIR_DEST_FOLDER_RADIO 1889
#define IDC_REPAIR_DEST_FTP_RADIO 2169
#define IDC_REPAIR_DEST_GROUP 2166
#define IDC_REPAIR_DEST_FOLDER 1864
#define IDC_REPAIR_DEST_BROWSE 1869
#define IDC_REPAIR_DEST_HEADER 2172
// The search page.
#define IDC_REPAIR_SEARCH_TREE 2345
#define IDC_REPAIR_SEARCH_HEADER 2346
#define IDC_REPAIR_SEARCH_STATUS 2347
#define IDC_REPAIR_SEARCH_LIST 2348
#define IDC_REPAIR_SEARCH_PROGRESS 100
// The restore page.
#define IDC_REPAIR_RESTORE_KEYS 2173
#define IDC_REPAIR_RESTORE_SETTINGS 2174
#define IDC_REPAIR_RESTORE_SETS 2175
#define IDC_REPAIR_RESTORE_HEADER 2176
#define IDC_REPAIR_RESTORE_STATUS 2177
#define IDC_REPAIR_RESTORE_GROUP 2178

// ---- Language texts ----
#define IDS_REPAIR_NO_MEDIA 45010
#define IDS_REPAIR_SAVE_STATUS 45011
#define IDS_REPAIR_FETCH_FAILED 45012
#define IDS_REPAIR_DOWNLOADING 45013
#define IDS_REPAIR_STOP_SEARCH 45014
#define IDS_REPAIR_BROWSE_TITLE 45015
