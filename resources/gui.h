// Resource numbers of the GUI foundation: its shared dialogs and their
// controls, pictures and icons. Numbers that saved settings and language files
// already use keep their values; numbers chosen here come from this header's
// own range, so that no other subsystem's header can take them (the build
// checks both).
#define GUI_IDS_FIRST 40000
#define GUI_IDS_LAST 40999

// Why an address or file could not be opened.
#define IDS_OPEN_NOT_THERE 40100
#define IDS_OPEN_NO_PROGRAM 40101
#define IDS_OPEN_IS_PROGRAM 40102

// A set's storage folder that is not there, before the set is saved or run.
#define IDS_STORAGE_FOLDER_MISSING 40600
#define IDS_STORAGE_MEDIUM_MISSING 40601
#define IDS_STORAGE_FOLDER_NOT_MADE 40602
#define IDS_STORAGE_FOLDER_NOT_ROOTED 40603
// A text in the program's own window (CTextViewDlg), and its printing.
#define IDD_TEXT_VIEW 40900
#define IDC_TEXT_VIEW_EDIT 40901
#define IDC_TEXT_VIEW_PRINT 40902
#define IDC_TEXT_VIEW_SAVE 40903
#define IDS_TEXT_VIEW_NO_PRINTER 40904
#define IDS_TEXT_VIEW_PDF_WRITTEN 40905
#define IDS_TEXT_VIEW_PRINT_FAILED 40906
#define IDS_TEXT_VIEW_PDF_TYPES 40907
#define IDS_TEXT_VIEW_TEXT_TYPES 40908
#define IDS_TEXT_VIEW_SAVED 40909
#define IDS_TEXT_VIEW_CUT 40910

// The HTML message box's button slots: one alone, a pair, a row of three.
#define IDC_HTMLMSG_PAIR_LEFT 3
#define IDC_HTMLMSG_ROW_MIDDLE 4
#define IDC_HTMLMSG_ROW_LEFT 5
#define IDC_HTMLMSG_ROW_RIGHT 6
#define IDD_LIST_BOX_DLG 137
#define IDD_FIND_DIALOG 148
#define IDD_REMINDER_DLG 210
#define IDD_ADVISER_SETTINGS 227
#define IDD_HTML_MESSAGE_BOX 231
#define IDD_INPUT_DIALOG 274
#define IDC_LISTBOX_LIST 1026

// The header picture of the set-up pages (the pages' templates give it).
#define IDC_WIZARD_HEADER_LOGO 2477
#define IDC_LISTBOX_SAVE 1058
#define IDC_LISTBOX_COUNT 1100
#define IDC_LISTBOX_TOTAL 1101
#define IDC_FIND_PATTERN 1149
#define IDC_FIND_PATTERN_LABEL 1150
#define IDC_FIND_DATE_LABEL 1153
#define IDC_FIND_CONDITION 1154
#define IDC_FIND_YEAR 1155
#define IDC_FIND_MONTH 1156
#define IDC_FIND_DAY 1157
#define IDC_FIND_OPTION2 2381
#define IDC_FIND_OPTION1 2380
#define IDC_REMINDER_CHECK 1705
#define IDC_REMINDER_TEXT 1706
#define IDC_ADVISER_LIMIT 1842
#define IDC_ADVISER_RESET 1844
#define IDC_ADVISER_LIMIT_GROUP 1845
#define IDC_ADVISER_LIMIT_LABEL 1846
#define IDC_ADVISER_LIMIT_AFTER 1847
#define IDC_ADVISER_STARTUP_TIP 1848
#define IDC_ADVISER_STARTUP_SERIES 1849
#define IDC_ADVISER_STARTUP_GROUP 1850
#define IDC_HTMLMSG_ICON 1861
#define IDC_HTMLMSG_SINGLE 2337
#define IDC_HTMLMSG_PAIR_RIGHT 2338
#define IDC_INPUT_VALUE 2470
#define IDC_INPUT_PROMPT 2471

// Language texts the code loads by name (the numbers are the language
// files' own).
#define IDS_FILE_NOT_WRITTEN 151
#define IDS_LIST_ENTRIES 340
#define IDS_LIST_TOTAL_SIZE 341
#define IDS_CLOSE_BUTTON 472
#define IDS_FIND_PROMPT 510
#define IDS_NO_ENCRYPTION 935
#define IDS_LIST_FILE_COLUMN 1321
#define IDS_LIST_SIZE_COLUMN 1322
#define IDS_ONLINE_STORAGE_NAME 1455
#define IDS_LIST_MODIFIED_COLUMN 2176
#define IDS_NETWORK_FOLDER_PROMPT 3110
#define IDS_FTP_SERVER 3500
#define IDS_COUNT_ONE_FILE 40920
#define IDS_COUNT_FILES 40921
// How windows name a tape unit or a disc recorder and its medium
// (gui/DeviceText).
#define IDS_DEVICE_TAPE_UNIT 40320
#define IDS_DEVICE_RECORDER 40321
#define IDS_DEVICE_TAPE_UNIT_WORD 40322
#define IDS_DEVICE_RECORDER_WORD 40323
#define IDS_DEVICE_LINE 40324
#define IDS_DEVICE_LINE_NO_MODEL 40325
#define IDS_DEVICE_LINE_MEDIUM 40326
#define IDS_MEDIUM_BUSY 40327
#define IDS_MEDIUM_NO_TAPE 40328
#define IDS_MEDIUM_TAPE 40329
#define IDS_MEDIUM_TAPE_PROTECTED 40330
#define IDS_MEDIUM_NO_DISC 40331
#define IDS_MEDIUM_BLANK 40332
#define IDS_MEDIUM_BLANK_KIND 40333
#define IDS_MEDIUM_APPENDABLE 40334
#define IDS_MEDIUM_APPENDABLE_KIND 40335
#define IDS_MEDIUM_CLOSED 40336
#define IDS_MEDIUM_CLOSED_KIND 40337
#define IDS_MEDIUM_UNUSABLE 40338
#define IDS_MEDIUM_UNUSABLE_KIND 40339
#define IDS_MEDIUM_ROOM 40340
