#pragma once
// CRepairMediaInfo: what the recovery-media pages of the repair wizard
// share: the choices made on the media pages, what the build wrote and
// what the burn did. A plain record, built and destroyed with the sheet.
#include "engine/rescue/RecoveryMediaBuild.h"
#include "util/KString.h"
#include "util/KStringArray.h"

class CRepairWizardSheet;

struct CRepairMediaInfo {
  // The recovery CD image (ISO 9660): chosen on the image path page,
  // written by the build, read by the burn page.
  KString ImagePath;
  // Lines for the result page: the build's errors, else the instructions.
  KStringArray Messages;
  // The temporary instructions file of the build; the sheet removes it.
  KString InstructionsFile;
  // The standard boot code template when the user chose it, else empty
  // (the build then keeps the disk's own boot sector).
  KString MbrFile;
  // Send the finished image to the FTP storage.
  int UploadImage = 0;
  // The owning sheet (buttons, Cancel, progress bar). Not owned.
  CRepairWizardSheet* Sheet = nullptr;
  // The image was written to a CD.
  int Burned = 0;
  // 0: CD image; 1: removable drive.
  int MediaType = 0;
  int SkipLargeFolders = 0;
  // The chosen removable drive's root (its mount point).
  KString TargetDrive;
  // What the build works from besides the choices above: the system whose
  // files are collected (this computer's root), the program's folder and
  // the rescue system's kernel, modules and tools. The sheet fills it; the
  // build page adds the choices.
  CRecoveryMediaBuild::CSettings Build;
};
