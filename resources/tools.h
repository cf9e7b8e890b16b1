// Resource numbers of the companion programs optionsedit and uninstall. Numbers
// that saved settings and language files already use keep their values; numbers
// chosen here come from this header's own range (the build checks that no other
// header takes them).
#define TOOLS_IDS_FIRST 46000
#define TOOLS_IDS_LAST 46999

// The advanced settings editor.
#define IDD_SETTINGS_EDITOR 152
#define IDC_OE_DISABLE_ARCHIVE 1000
#define IDC_OE_DISABLE_SCHED_PASSWORD 1001
#define IDC_OE_SPECIAL_ENCODE 1002
#define IDC_OE_DEBUG_LOGGING 1003
#define IDC_OE_BROWSE_LOCAL_CACHE 1005
#define IDC_OE_BROWSE_FTP_REDIRECT 1006
#define IDC_OE_BROWSE_CONSOLE_DB 1007
#define IDC_OE_QUEUE_FOLDER 1066
#define IDC_OE_LOCAL_CACHE 1067
#define IDC_OE_QUEUE_LIMIT 1068
#define IDC_OE_FTP_REDIRECT 1069
#define IDC_OE_FTP_ROOT 1070
#define IDC_OE_CONSOLE_DB 1071
#define IDC_OE_BROWSE_QUEUE 1072
#define IDC_OE_QUEUE_GROUP 1073
#define IDC_OE_FTP_GROUP 1074
#define IDC_OE_FTP_ARCHIVE_SIZE 1075
#define IDC_OE_FTP_BANDWIDTH 1076

// What an empty field of the settings editor means, its tip.
#define IDS_OE_TIP_QUEUE_FOLDER 46001
#define IDS_OE_TIP_NO_LIMIT 46002
#define IDS_OE_TIP_FTP_REDIRECT 46003
#define IDS_OE_TIP_FTP_ROOT 46004
#define IDS_OE_TIP_CONSOLE_DB 46005
#define IDS_OE_TIP_LOCAL_CACHE 46006
#define IDS_OE_TIP_ARCHIVE_SIZE 46007
// What the boxes of Windows' settings do on this system, their tips.
#define IDS_OE_TIP_ARCHIVE_BOX 46008
#define IDS_OE_TIP_SCHED_PASSWORD_BOX 46009
// A folder for the program's local files that other accounts can reach.
#define IDS_OE_FOLDER_NOT_OWN 46520
// A folder that is no full path.
#define IDS_OE_FOLDER_NOT_FULL 46521
