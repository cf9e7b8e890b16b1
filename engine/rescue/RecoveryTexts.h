#pragma once
// The language texts of the recovery media build (english/recoverymedia.lng)
// and the small conversions its classes share.
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "util/CharSet.h"
#include "util/KString.h"

enum {
  IDS_RECOVERY_NO_MEMORY = 352,
  IDS_RECOVERY_COLLECTING = 3174,  // status: collecting the system's files
  IDS_RECOVERY_WRITING_IMAGES = 3175,
  IDS_RECOVERY_WRITING_MEDIUM = 3176,
  IDS_RECOVERY_COLLECTED = 3179,
  // recover.txt: the recovery program's messages, 3190..3213, 352, 3215..3221,
  // 3298, 3303, 3304, 3349, 3957 and 3963 (38 lines in this order).
  IDS_RECOVER_FIRST = 3190,
  IDS_RECOVERY_SELECTION_FAILED = 3250,  // a package selection list could not be saved
  IDS_RECOVERY_ADD_FAILED = 3252,
  IDS_RECOVERY_IMAGE_CREATE = 3253,
  IDS_RECOVERY_IMAGE_FULL = 3254,
  IDS_RECOVERY_IMAGE_STAGING = 3255,
  IDS_RECOVERY_IMAGE_FAILED = 3256,
  IDS_RECOVERY_SECTOR0_READ = 3257,
  IDS_RECOVERY_SECTOR0_WRITE = 3258,
  IDS_RECOVERY_MESSAGES_FILE = 3259,
  IDS_RECOVERY_BOOT_FAILED = 3260,
  IDS_RECOVERY_ISO_FAILED = 3261,
  IDS_RECOVERY_NO_SPACE = 3278,
  // Texts of this platform's build.
  IDS_RECOVERY_UNREADABLE = 3950,
  IDS_RECOVERY_OWNER_KEPT = 3951,
  IDS_RECOVERY_XATTR_KEPT = 3952,
  IDS_RECOVERY_NO_SNAPSHOT = 3953,
  IDS_RECOVERY_CUSTOM_MISSING = 3954,
  IDS_RECOVERY_STALE_REMOVED = 3955,
  IDS_RECOVERY_LAYOUT_UNREAD = 3956,
  IDS_RECOVERY_PLACE_SHARED = 3958,    // other accounts may change files in the medium's folder
  IDS_RECOVERY_PLACE_NO_MODES = 3959,  // its file system keeps no access rights
  IDS_RECOVERY_NO_KERNEL = 3960,       // the medium's kernel or its modules are missing
  IDS_RECOVERY_NO_BOOT_CODE = 3961,    // no boot record was saved: what the restored disk lacks
};

inline KString RecoveryText(const std::string& utf8) { return KString::GetStringFromANSI(utf8.c_str(), CP_UTF8); }
inline std::string RecoveryUtf8(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }

template <class... A>
KString FormatText(const KString& format, const A&... args) {
  KString out;
  out.Format(format, static_cast<const TCHAR*>(args)...);
  return out;
}

// The path of a tool the build runs (mke2fs, debugfs, xorriso, grub-mkimage):
// from PATH, then the system folders a user's PATH may lack.
inline std::string RecoveryTool(const std::string& name) {
  const char* env = std::getenv("PATH");
  std::istringstream folders(std::string(env ? env : "") + ":/usr/sbin:/sbin:/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
  return name;
}
