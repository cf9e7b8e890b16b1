// Resource numbers of runs, restores and browsing: the run window, the trees of
// files, the restore and copy wizards, the viewers. Numbers the design gives
// keep their values; numbers chosen here come from this header's own range (the
// build checks that no other header takes them).
#define RUNS_IDS_FIRST 43000
#define RUNS_IDS_LAST 43999

// The archive information dialog.
#define IDD_ARCHIVE_INFO_DLG 159
// The decrypt-files tool.
#define IDD_DECODE_FILES 170
// The run window: the compact layout, the full layout, and the full layout
// with two adviser areas.
#define IDD_INT_BACKUP_COMPACT 172
#define IDD_GET_FILES_TO_BACKUP 256
#define IDD_INT_BACKUP_DLG 792
#define IDD_INT_BACKUP_ADVISER 801

// The decrypt-files tool's encipher button (its decipher button is IDOK).
#define IDC_DECODE_ENCIPHER 3
#define IDC_RUN_STATUS 1179
#define IDC_ARCHIVE_COMMENT 1234
#define IDC_ARCHIVE_FILES_LABEL 1235
#define IDC_ARCHIVE_FILES 1236
#define IDC_ARCHIVE_UNCOMPRESSED_LABEL 1237
#define IDC_ARCHIVE_UNCOMPRESSED 1238
#define IDC_ARCHIVE_COMPRESSED_LABEL 1239
#define IDC_ARCHIVE_COMPRESSED 1240
#define IDC_ARCHIVE_RATIO_LABEL 1241
#define IDC_ARCHIVE_RATIO 1242
#define IDC_ARCHIVE_COMMENT_LABEL 1243
#define IDC_DECODE_PASSWORD_LABEL 1281
#define IDC_DECODE_KEY 1320
#define IDC_DECODE_PASSWORD 1321
#define IDC_DECODE_FILES 1322
#define IDC_DECODE_FILES_GROUP 1323
#define IDC_DECODE_ADD 1324
#define IDC_DECODE_REMOVE 1325
#define IDC_DECODE_KEY_GROUP 1326
#define IDC_DECODE_KEY_LABEL 1327
// The statistics' controls, the same in every window that shows them.
#define IDC_PROCESSED_FILES 1337
#define IDC_TOTAL_FILES 1338
#define IDC_PROCESSED_BYTES 1339
#define IDC_TOTAL_BYTES 1340
#define IDC_ELAPSED_TIME 1341
#define IDC_REMAINING_TIME 1342
#define IDC_RUN_OBJECT 1343
#define IDC_RUN_FILES_HEADING 1362
#define IDC_RUN_BYTES_HEADING 1363
#define IDC_RUN_PROCESSED_LABEL 1364
#define IDC_RUN_TOTAL_LABEL 1365
#define IDC_RUN_TIMES_FRAME 1366
#define IDC_RUN_ANIMATION 1515
#define IDC_RUN_PRIORITY 1573
#define IDC_RUN_PRIORITY_LABEL 1574
#define IDC_COLLECT_STATUS 2221
#define IDC_COLLECT_ANIMATION 2222
#define IDC_COLLECT_ACTION 2223
#define IDC_RUN_PROGRESS 2306
#define IDC_RUN_OBJECT_FRAME 14104
#define IDC_RUN_ADVISER_AREA1 14230
#define IDC_RUN_ADVISER_AREA2 14231
#define IDC_RUN_ELAPSED_LABEL 43000
#define IDC_RUN_REMAINING_LABEL 43001

// Language texts of the run window (numbers of block MessageStrings chosen
// here).
#define IDS_RUN_LOG_PROBLEMS 43100
#define IDS_RUN_LOG_NO_PROBLEMS 43101
#define IDS_RUN_LOG_MORE_LINES 43102
#define IDS_PRIORITY_REFUSED 43103

// Language texts of the decrypt-files tool.
#define IDS_DECODE_NO_FILES 43110
#define IDS_DECODE_ALL_DECIPHERED 43111
#define IDS_DECODE_ALL_ENCIPHERED 43112
#define IDS_DECODE_SOME_FAILED 43113

// Language texts of splitting a file into parts.
#define IDS_SPLIT_SOURCE_UNREADABLE 43120
#define IDS_SPLIT_PART_UNWRITABLE 43121
#define IDS_SPLIT_NO_SIZE 43122

// ---- Dialog templates and controls, in number order ----
#define IDD_BACKUP_FILE_LEGEND 218
#define IDC_LEGEND_ICON_FIRST 1752
#define IDC_LEGEND_ICON_LAST 1755
#define IDC_LEGEND_TEXT_FIRST 1756
#define IDC_LEGEND_TEXT_LAST 1759
