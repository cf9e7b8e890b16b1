// Resource numbers of backup-set definition: the set wizards and their pages,
// schedules, keys and certificates, shortcuts and the continuous-protection
// tool. Numbers the design gives keep their values; numbers chosen here come
// from this header's own range (the build checks that no other header takes
// them).
#define SETS_IDS_FIRST 42000
#define SETS_IDS_LAST 42999

// Language texts of set operations and of the engine's questions (numbers of
// block MessageStrings chosen here).
#define IDS_DEVICE_ERRORS_QUESTION 42000
#define IDS_NO_RESTORE_PATH_WINDOW 42001
#define IDS_NO_RESTORE_KEY_WINDOW 42002
#define IDS_NO_OVERWRITE_WINDOW 42003
#define IDS_NO_RESTORE_ERROR_WINDOW 42004
#define IDS_NO_SEND_FAILED_WINDOW 42005
#define IDS_NO_REGISTRY_VIEWER_WINDOW 42006
#define IDS_NO_HIVE_FIX_WINDOW 42007
#define IDS_NO_FILE_LIST_WINDOW 42008
#define IDS_NO_COPY_WIZARD 42009
#define IDS_NO_FILE_SPLITTER 42010
#define IDS_NO_SHORTCUT_WIZARD 42011
#define IDS_NO_FILE_TYPE_LISTS 42012
#define IDS_NO_SCHEDULER_TASK_REMOVAL 42013
#define IDS_NO_SCHEDULER_RESTART 42014
#define IDS_NO_CDP_TOOL 42015
#define IDS_NO_FTP_LOGON_WINDOW 42016
#define IDS_NO_SHORTCUT_WRITER 42017
#define IDS_UNATTENDED_RESTORE_PATH 42020
#define IDS_UNATTENDED_RESTORE_KEY 42021
#define IDS_UNATTENDED_OVERWRITE 42022
#define IDS_UNATTENDED_RESTORE_ERROR 42023
#define IDS_UNATTENDED_LINE_LIST 42024
#define IDS_UNATTENDED_FTP_REDIRECT 42025
#define IDS_UNATTENDED_REGISTRY_FILE 42026
#define IDS_UNATTENDED_HIVE_FILES 42027
#define IDS_UNATTENDED_SET_BUSY 42028
#define IDS_UNATTENDED_WAIT_STOPPED 42029
