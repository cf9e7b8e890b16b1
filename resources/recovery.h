// Resource numbers of the recovery media and the repair wizard. Numbers that
// saved settings and language files already use keep their values; numbers
// chosen here come from this header's own range (the build checks that no
// other header takes them).
#define RECOVERY_IDS_FIRST 45000
#define RECOVERY_IDS_LAST 45999
// The grey text of the empty folder field of the repair information.
#define IDS_CUE_REPAIR_FOLDER 45990

// ---- Dialog templates: the reduced wizard's layout, then the full one's ----
#define IDD_REPAIR_DISK 232
#define IDD_REPAIR_DESTINATION_SMALL 254
#define IDD_REPAIR_RESTORE_SMALL 732
#define IDD_REPAIR_SEARCH_SMALL 759
#define IDD_REPAIR_WAY 271
#define IDD_REPAIR_DESTINATION 784
#define IDD_REPAIR_SEARCH 785
#define IDD_REPAIR_RESTORE 786
// The recovery-media road of the full wizard.
#define IDD_REPAIR_DISC_TYPE 796
#define IDD_REPAIR_CONFIRMATION 780
#define IDD_REPAIR_CD_PATH 781
#define IDD_REPAIR_CD_STATUS 782
#define IDD_REPAIR_BURN 788
#define IDD_REPAIR_MESSAGES 783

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
// The rule between the recovery media and the repair information.
#define IDC_REPAIR_WAY_RULE 45140
// The rule between the CD image and the removable drive.
#define IDC_REPAIR_DISC_RULE 45141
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
// The media type page: a CD image or a removable drive, and which drive.
#define IDC_REPAIR_DISC_IMAGE 14110
#define IDC_REPAIR_DISC_REMOVABLE 14111
#define IDC_REPAIR_DISC_DRIVES 14112
#define IDC_REPAIR_DISC_HEADER 14113
#define IDC_REPAIR_DISC_IMAGE_TEXT 14114
#define IDC_REPAIR_DISC_REMOVABLE_TEXT 14115
// The confirmation and boot-code pages: a text and two choices.
#define IDC_REPAIR_CHOICE_TEXT 2435
#define IDC_REPAIR_CHOICE_FIRST 2437
#define IDC_REPAIR_CHOICE_SECOND 2438
// The image path page.
#define IDC_REPAIR_CDPATH_HEADER 2440
#define IDC_REPAIR_CDPATH_PATH 2442
#define IDC_REPAIR_CDPATH_BROWSE 2439
#define IDC_REPAIR_CDPATH_UPLOAD 2451
#define IDC_REPAIR_CDPATH_SKIP_LARGE 2455
#define IDC_REPAIR_MEDIA_STATUS 2453
// The build page: its text and four status lines.
#define IDC_REPAIR_BUILD_TEXT 2444
#define IDC_REPAIR_BUILD_LINE1 2348
#define IDC_REPAIR_BUILD_LINE2 2349
#define IDC_REPAIR_BUILD_LINE3 2350
#define IDC_REPAIR_BUILD_LINE4 2351
// The burn page.
#define IDC_REPAIR_BURN_NOW 2463
#define IDC_REPAIR_BURN_WRITERS 2464
#define IDC_REPAIR_BURN_LABEL 2465
#define IDC_REPAIR_BURN_NOTE 2466
// The result page.
#define IDC_REPAIR_RESULT_LIST 2445
#define IDC_REPAIR_RESULT_SAVE 2446
#define IDC_REPAIR_RESULT_PRINT 2447
#define IDC_REPAIR_RESULT_HEADER 2449

// ---- Language texts ----
#define IDS_REPAIR_SAVE_STATUS 45011
#define IDS_REPAIR_FETCH_FAILED 45012
#define IDS_REPAIR_DOWNLOADING 45013
#define IDS_REPAIR_STOP_SEARCH 45014
#define IDS_REPAIR_BROWSE_TITLE 45015
// The recovery-media pages.
#define IDS_REPAIR_CONFIRM_TEXT 3160  // and the two choices after it
#define IDS_REPAIR_IMAGE_NAME 3170
#define IDS_REPAIR_IMAGE_UNWRITABLE 3171
#define IDS_REPAIR_BUILD_TEXT 3172
#define IDS_REPAIR_RESULT_OK 3177
#define IDS_REPAIR_RESULT_ERRORS 3178
#define IDS_REPAIR_BURN_HEADER 3309
#define IDS_REPAIR_BURN_STARTING 3320
#define IDS_REPAIR_BURN_WRITING 3321
// How far the disc is written: bytes of all.
#define IDS_REPAIR_BURN_WRITTEN 45220
#define IDS_REPAIR_RESULT_BURNED 3323
#define IDS_REPAIR_NO_DRIVE 3398
#define IDS_REPAIR_RESULT_REMOVABLE 3399
#define IDS_REPAIR_UPLOAD_LOGON 45016
#define IDS_REPAIR_UPLOAD_FAILED 3263
#define IDS_REPAIR_UPLOADING 45018
#define IDS_REPAIR_IMAGE_EXISTS 45019
#define IDS_REPAIR_PRINT_FAILED 45020
#define IDS_REPAIR_SAVE_FAILED 45021
#define IDS_REPAIR_RESTORED_NOTHING_KEPT 45022
#define IDS_REPAIR_UNTICKED_KEYS 45023
#define IDS_REPAIR_UNTICKED_SETTINGS 45024
#define IDS_REPAIR_NO_REMOVABLE_DRIVE 45025
// The schedules of the restored sets, written again.
#define IDS_REPAIR_SETS_SCHEDULED 45060
#define IDS_REPAIR_SETS_NOT_SCHEDULED 45061
#define IDS_REPAIR_SET_NEXT_RUN 45062
#define IDS_REPAIR_SET_NO_SCHEDULE 45063
#define IDS_REPAIR_SET_NOT_WRITTEN 45064
#define IDS_REPAIR_SCHEDULES_WAIT_FOR_CRON 45065
