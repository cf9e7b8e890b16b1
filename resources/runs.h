// Resource numbers of runs, restores and browsing: the run window, the trees of
// files, the restore and copy wizards, the viewers. Numbers that saved settings
// and language files already use keep their values; numbers chosen here come
// from this header's own range (the build checks that no other header takes
// them).
#define RUNS_IDS_FIRST 43000
#define RUNS_IDS_LAST 43999


// The run window's status while a backup is written to a disc: the bytes
// written of all.
#define IDS_RUN_DISC_WRITTEN 43521
// A set's first run over backups it already has on its storage.
#define IDS_RESTORE_BEFORE_FIRST_RUN 43624
// A restore choice none of whose files is at its restore point.
#define IDS_CHOICE_NOT_AT_POINT 43625
// The log's note of a backup that did not run (why follows).
#define IDS_RUN_NOT_STARTED_NOTE 43740
// An unattended run whose storage folder, which held its backups, is gone.
#define IDS_UNATTENDED_FOLDER_GONE 43741

// The original places of a restore lying in another user's home.
#define IDS_ORIGINAL_PLACES_IN_OTHER_HOME 43661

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
#define IDS_PRIORITY_REFUSED 43103
// The window's caption and status line once the engine has returned.
#define IDS_RUN_ENDED_CAPTION 43190
#define IDS_RUN_ENDED_WELL 43191
#define IDS_RUN_ENDED_WARNINGS 43192
#define IDS_RUN_ENDED_ERRORS 43193
#define IDS_RUN_ENDED_CANCELED 43194
#define IDS_RUN_SUMMARY_FRAME 43230
#define IDS_RUN_SUMMARY 43231
#define IDS_COUNT_NO_WARNINGS 43235
#define IDS_COUNT_ONE_WARNING 43236
#define IDS_COUNT_WARNINGS 43237
#define IDS_LOG_CHOOSE_ENTRY 43457
#define IDS_REGISTRY_ROOT_TIP 43239
#define IDS_COUNT_ONE_ARCHIVE 43242
#define IDS_COUNT_ARCHIVES 43243

// Language texts of the decrypt-files tool.
#define IDS_DECODE_NO_FILES 43110
#define IDS_DECODE_ALL_DECIPHERED 43111
#define IDS_DECODE_ALL_ENCIPHERED 43112
#define IDS_DECODE_SOME_FAILED 43113

// Language texts of splitting a file into parts.
#define IDS_SPLIT_SOURCE_UNREADABLE 43120
#define IDS_SPLIT_PART_UNWRITABLE 43121
#define IDS_SPLIT_NO_SIZE 43122
#define IDS_SPLIT_NO_ROOM 43123

// Language texts of the questions of a restore.
#define IDS_RESTORE_ERROR_STOP_QUESTION 43150

// The file splitter. Its dialog has a number of its own: the settings
// editor's dialog already takes the one the splitter's had elsewhere.
#define IDC_SPLIT_SOURCE_LABEL 1162
#define IDC_SPLIT_TARGET 1165
#define IDC_SPLIT_BROWSE_TARGET 1166
#define IDC_SPLIT_SIZE 1167
#define IDC_SPLIT_SOURCE 1168
#define IDC_SPLIT_BROWSE_SOURCE 1169
#define IDC_SPLIT_ASK_EACH_PART 1170
#define IDC_SPLIT_PASSES 1171
#define IDC_SPLIT_PASSES_LABEL 1172
#define IDC_SPLIT_SIZE_GROUP 1174
#define IDC_SPLIT_TARGET_LABEL 1175
#define IDC_SPLIT_BY_SIZE 1176
#define IDC_SPLIT_BY_NUMBER 1177
#define IDC_SPLIT_PROGRESS 1181
#define IDC_SPLIT_PARTS 1182
#define IDC_SPLIT_COPY_RESULTS 1192
#define IDC_SPLIT_DELETE_RESULTS 1193
#define IDD_FILE_SPLITTER 43200

// Language texts of the saved-files pane.
#define IDS_SAVED_FILES_DELETE_QUESTION 43140
#define IDS_SAVED_FILES_DELETE_FAILED 43141

// ---- Dialog templates and controls, in number order ----
#define IDD_BACKUP_FILE_LEGEND 218
#define IDD_LARGE_FILE_SELECTION 278
#define IDC_LEGEND_ICON_FIRST 1752
#define IDC_LEGEND_ICON_LAST 1755
#define IDC_LEGEND_TEXT_FIRST 1756
#define IDC_LEGEND_TEXT_LAST 1759
#define IDC_LARGE_SOURCE_TREE 2494
#define IDC_LARGE_SOURCE_FILES 2495
#define ID_LARGE_ADD_NETWORK_FOLDER 32908

// The restore wizard: what and from when, the key, where to.
#define IDD_RESTORE_KEY_PAGE 203
#define IDD_RESTORE_TARGET_PAGE 204
#define IDD_RESTORE_OPTION_PAGE 222
#define IDC_RKEY_PASSWORD_LABEL 1281
#define IDC_RKEY_KEY 1320
#define IDC_RKEY_PASSWORD 1321
#define IDC_RKEY_GROUP 1326
#define IDC_RKEY_KEY_LABEL 1327
#define IDC_RTARGET_PATH 1518
#define IDC_RKEY_HEADING 1673
#define IDC_RKEY_TEXT 1674
#define IDC_RKEY_NOTE 1675
#define IDC_RTARGET_HEADING 1676
#define IDC_ROPT_WHOLE_TREE 1775
#define IDC_ROPT_CHECKED_ONLY 1776
#define IDC_ROPT_HEADING 1779
#define IDC_ROPT_WHAT_GROUP 1780
#define IDC_ROPT_OPTIONS_GROUP 1781
#define IDC_ROPT_REGISTRY 1783
#define IDC_ROPT_OPTION_A 1784
#define IDC_RTARGET_TREE 2332
#define IDC_ROPT_POINT_LABEL 2456
#define IDC_ROPT_POINT 2457
#define IDC_RTARGET_NEW_FOLDER 2468
#define IDC_ROPT_FETCH_FOLDER 2476
#define IDC_ROPT_OPTION_B 2477

// The questions of a restore: a file that exists, the folder of the
// archives, a file that cannot be restored.
#define IDD_ASK_OVERWRITE 169
#define IDD_ASK_RESTORE_PATH_SMALL 219
#define IDD_ASK_RESTORE_PATH 225
#define IDD_RESTORE_FILE_ERROR 745
#define IDC_ASKPATH_SHOW_LOG 3
#define IDC_OVW_BACKUP_ICON 357
#define IDC_OVW_DISK_ICON 300
#define IDC_OVW_STOP 447
#define IDC_OVW_SAVE_AS 449
#define IDC_OVW_DISK_TIME 544
#define IDC_OVW_DISK_SIZE 545
#define IDC_OVW_BACKUP_TIME 566
#define IDC_OVW_BACKUP_SIZE 567
#define IDC_OVW_REPLACE 1314
#define IDC_OVW_REPLACE_ALL 1315
#define IDC_OVW_SKIP 1316
#define IDC_OVW_SKIP_ALL 1317
#define IDC_OVW_QUESTION 1318
#define IDC_OVW_REPLACE_OLDER 1344
#define IDC_ASKPATH_PATH 1760
#define IDC_ASKPATH_BROWSE 1763
#define IDC_ASKPATH_PROMPT 1764
#define IDC_ASKPATH_PATH_LABEL 1798
#define IDC_ASKPATH_LIST 1799
#define IDC_ASKPATH_TABS 2059
#define IDC_ASKPATH_MEDIUM_FOLDER 2246
#define IDC_ASKPATH_MEDIUM_GROUP 2247
#define IDC_ASKPATH_MEDIUM_OTHER 2248
#define IDC_ASKPATH_EJECT 2249
#define IDC_ASKPATH_ICON 2308
#define IDC_RFE_QUESTION 2310
#define IDC_RFE_SIZE 2311
#define IDC_RFE_TIME 2312
#define IDC_RFE_ICON 2313
#define IDC_RFE_PATH 2316
#define IDC_RFE_BROWSE 2317
#define IDC_RFE_AFTER_REBOOT 2318
#define IDC_RFE_STOP 2320
#define IDC_RFE_PATH_LABEL 2321
#define IDC_RFE_CHOICE_GROUP 2490
#define IDC_RFE_CHOICE_FIRST 2491
#define IDC_RFE_CHOICE_2 2492
#define IDC_RFE_CHOICE_LAST 2493
#define IDC_OVW_DISK_HEADING 12121
#define IDC_OVW_BACKUP_HEADING 14280

// The list of repaired registry database files.
#define IDD_SELECTABLE_LIST 287
#define IDC_SELLIST_LIST 2611
#define IDC_SELLIST_HEADING 2612

// The copy-files wizard (where to and how many; the copying) and the
// copy-folder dialog.
#define IDD_COPY_FILES_PAGE1 144
#define IDD_COPY_FILES_PAGE2 145
#define IDD_COPY_FOLDER 173
#define IDC_COPY_TARGET 1135
#define IDC_COPY_BROWSE 1136
#define IDC_COPY_COUNT 1138
#define IDC_COPY_VERIFY 1141
#define IDC_COPY_LINES 1145
#define IDC_COPY_CLEAR_OLD 1146
#define IDC_COPY_CLEAR_DRIVE 1147
#define IDC_COPY_PROGRESS 1147
#define IDC_COPY_SHOW_FILES 1177
#define IDC_COPYDIR_FILE_TYPE 1345
#define IDC_COPYDIR_SOURCE 1346
#define IDC_COPYDIR_BROWSE_SOURCE 1347
#define IDC_COPYDIR_MODE_WIZARD 1350
#define IDC_COPYDIR_MODE_FOLDER 1351
#define IDC_COPYDIR_TARGET 1352
#define IDC_COPYDIR_BROWSE_TARGET 1353
#define IDC_COPYDIR_PROGRESS 1354
#define IDC_COPYDIR_STATUS 1355
#define IDC_COPY_TARGET_LABEL 43020
#define IDC_COPY_COUNT_LABEL 43021
#define IDC_COPY_OPTIONS_GROUP 43022
#define IDC_COPY_HEADING 43023
#define IDC_COPYDIR_SOURCE_LABEL 43024
#define IDC_COPYDIR_FILE_TYPE_LABEL 43025
#define IDC_COPYDIR_MODE_GROUP 43026

// Language texts of the copy tools.
#define IDS_COPY_STOP_QUESTION 43130
#define IDS_COPY_FOLDER_DONE 43131
#define IDS_COPY_FOLDER_INCOMPLETE 43132
#define IDS_COPY_FOLDER_NO_TARGET 43133
#define IDS_COPY_FOLDER_SOURCE_TITLE 43134
#define IDS_COPY_FILE_MISSING 43135
// A copy target typed after the one remembered, two paths run together.
#define IDS_COPY_TARGET_RUN_TOGETHER 43577
// The waiting window of the remote support program's download.
#define IDD_REMOTE_SUPPORT_DOWNLOAD 43578
// The saved-files pane and the catalog download page.
#define IDD_DOWNLOAD_CATALOG_FILES 220
#define IDC_SAVED_FILES_TREE 1256
#define IDC_DLCAT_EXPLANATION 1766
#define IDC_DLCAT_STATUS 1977

// The set viewer: one thing of one set (its log, its backed-up files, its
// storage, a saved registry file) with the toolbar of that mode; and the
// registry backup tree it shows.
#define IDC_VIEW_CONTROL 100
#define IDD_SHOW_VIEW_OBJECT 147
#define IDC_VIEW_STATUS 2416
#define IDC_VIEW_PROGRESS 2417
#define IDC_VIEW_TITLE 2418
#define ID_REGISTRY_RESTORE_CHECKED 32804
#define ID_REGISTRY_IMPORT_FILE 32805
#define IDS_REGISTRY_FILE_UNREADABLE 43180
#define IDS_REGISTRY_FILE_IMPORTED 43181
#define IDS_REGISTRY_VALUES_WRITTEN 43182
#define IDS_REGISTRY_VALUES_FAILED 43183

// The remote storage synchronisation window.
#define IDD_REMOTE_STORAGE_SYNC 290
#define IDC_RSYNC_TO_LOCAL_PROGRESS 2680
#define IDC_RSYNC_TO_REMOTE_PROGRESS 2681
#define IDC_RSYNC_STATUS 2682
#define IDC_RSYNC_TO_REMOTE_LABEL 2683
#define IDC_RSYNC_TO_LOCAL_LABEL 2684
#define IDS_RSYNC_SYNCHRONISING 3505
#define IDS_RSYNC_ARCHIVES_DIFFER 3509
#define IDS_RSYNC_FINISHED 43210
#define IDS_RSYNC_TRAY_TIP 43211
#define IDS_RSYNC_NOT_CONFIGURED 43212
#define IDS_RSYNC_STOPPED 43214
#define IDS_RSYNC_SUMMARY 43215
#define IDS_RSYNC_SETS_DIFFER 43216
#define IDS_RSYNC_NOT_READ 43217
#define IDS_RSYNC_SENT 43218
#define IDS_RSYNC_FETCHED 43219
// The label of a direction with nothing to copy, in place of its bar's.
#define IDS_RSYNC_NOTHING_TO_REMOTE 43582
#define IDS_RSYNC_NOTHING_TO_LOCAL 43583
// The label of a direction that copies: its archives and bytes so far.
#define IDS_RSYNC_COPIED_TO_REMOTE 43501
#define IDS_RSYNC_COPIED_TO_LOCAL 43502

// Language texts the code loads by name (the numbers are the language
// files' own).
#define IDS_CANCEL_BUTTON 471
#define IDS_STOP_RUN_QUESTION 473
#define IDS_ARCHIVE_TEST_FAILED 530
#define IDS_SEARCHING_FILES_TO_BACK_UP 700
#define IDS_TREE_COMPUTER 2060
#define IDS_TREE_REGISTRY 2062
#define IDS_REGISTRY_WRITE_BACK_QUESTION 2077
#define IDS_SET_RUNNING_TRAY_TIP 2106
#define IDS_RESTORE_NEEDS_ARCHIVES 2112
#define IDS_SEARCHING_IN 2472
#define IDS_KEY_SAVED_WITH_PARENT 2495
#define IDS_TREE_DO_NOT_SAVE_FOLDER 2500
#define IDS_TREE_SAVE_FOLDER_AGAIN 2501
#define IDS_TREE_INCLUDE_SUBFOLDERS 2502
#define IDS_TREE_FILE_TYPES 2503
#define IDS_TREE_SAVE_FOLDER 2506
#define IDS_TREE_FORGET_CHOICES_BELOW 2511
#define IDS_GO_ON_WITH_ITEMS 2584
#define IDS_FILES_FOUND_SO_FAR 2791
#define IDS_WAITING_FOR_OTHER_RUN 2955
#define IDS_ADD_NETWORK_FOLDER 3105
#define IDS_READING_SET_CATALOGS 3129
#define IDS_BUILDING_SAVED_FILES_TREE 3130
#define IDS_FTP_FOLDER_MOVED 3351
#define IDS_CHOOSE_FOLDER_OR_KEY 3359
#define IDS_REGISTRY_VALUE_NOT_WRITTEN 3478
#define IDS_REGISTRY_FILES_REPAIRED 3479
#define IDS_BACKUP_ENDED_WITHOUT_ERRORS 25010
#define IDS_REPAIR_AUTO_SAVED 43900
#define IDS_REPAIR_AUTO_SAVE_FAILED 43901
#define IDS_REPAIR_PASSWORDS_AWAITED 43902
#define IDS_REPAIR_ARCHIVE_PASSWORD 43903
#define IDS_COUNT_OF 28028
// A file of the saved files that no program of the desktop opens.
#define IDS_VIEW_NO_PROGRAM 43910
// The tip of a saved file: its size and when it was changed.
#define IDS_SAVED_FILE_TIP 43911
// A saved file that could not be read back for viewing, and why.
#define IDS_VIEW_NOT_READ 43500
