// Each storage kind and each form of an FTP kind's server text has one
// description: the storage object it makes (or why it cannot) and what the
// rest of the program asks of it.
#include "engine/storages/StorageKind.h"

#include <gtest/gtest.h>

#include "engine/storages/online/BackupStorageAzure.h"
#include "engine/storages/BackupStorageFolder.h"
#include "engine/storages/BackupStorageFtp.h"
#include "engine/storages/BackupStorageHolder.h"
#include "engine/storages/BackupStorageMail.h"
#include "engine/storages/media/BackupStorageRecorder.h"
#include "engine/storages/BackupStorageRemovable.h"
#include "engine/storages/online/BackupStorageS3.h"
#include "engine/storages/media/BackupStorageSharedTape.h"
#include "engine/storages/media/BackupStorageTape.h"
#include "engine/devices/CDRecorderPath.h"
#include "engine/core/ReserveSet.h"

namespace {

// Nothing stands both for no storage at all and for a class that WhatWasMade does not know.
enum class Made { Folder, Removable, Recorder, Tape, SharedTape, Ftp, S3, Azure, Mail, Nothing };

// Tells the class by trying casts in turn. dynamic_cast also succeeds for a base class, so the
// order matters wherever one of these classes derives from another: the derived one must be asked
// first, or it would be reported as its base. Keep that in mind when adding a class.
Made WhatWasMade(const CBackupStorage* storage) {
  if (!storage) return Made::Nothing;
  if (dynamic_cast<const CBackupStorageRecorder*>(storage)) return Made::Recorder;
  if (dynamic_cast<const CBackupStorageSharedTape*>(storage)) return Made::SharedTape;
  if (dynamic_cast<const CBackupStorageTape*>(storage)) return Made::Tape;
  if (dynamic_cast<const CBackupStorageRemovable*>(storage)) return Made::Removable;
  if (dynamic_cast<const CBackupStorageFolder*>(storage)) return Made::Folder;
  if (dynamic_cast<const CBackupStorageFtp*>(storage)) return Made::Ftp;
  if (dynamic_cast<const CBackupStorageS3*>(storage)) return Made::S3;
  if (dynamic_cast<const CBackupStorageAzure*>(storage)) return Made::Azure;
  if (dynamic_cast<const CBackupStorageMail*>(storage)) return Made::Mail;
  return Made::Nothing;
}

TEST(StorageKindTest, EachKindAndServerFormHasOneDescription) {
  struct Row {
    int kind;
    const TCHAR* server;  // the FTP logon's server, or a tape unit's sharing computer
    CStorageKind::EForm form;
    Made made;
    bool localFiles, logon, online, media;
  } const rows[] = {
      {0, _T(""), CStorageKind::FORM_FOLDER, Made::Folder, true, false, false, false},
      {1, _T(""), CStorageKind::FORM_REMOVABLE, Made::Removable, true, false, false, true},
      {2, _T(""), CStorageKind::FORM_TAPE, Made::Tape, false, false, false, true},
      {2, _T("tapes.example.com"), CStorageKind::FORM_TAPE, Made::SharedTape, false, false, false, true},
      {3, _T("ftp.example.com"), CStorageKind::FORM_FTP, Made::Ftp, false, true, false, false},
      {3, _T("S3://bucket/prefix"), CStorageKind::FORM_S3, Made::S3, false, true, true, false},
      {3, _T("gs://bucket"), CStorageKind::FORM_GOOGLE, Made::S3, false, true, true, false},
      {8, _T("azure://account/container"), CStorageKind::FORM_AZURE, Made::Azure, false, true, true, false},
      {8, _T("ftp.example.com (ssl)"), CStorageKind::FORM_FTP, Made::Ftp, false, true, false, false},
      {4, _T(""), CStorageKind::FORM_KEPT, Made::Nothing, false, false, false, false},
      {5, _T(""), CStorageKind::FORM_MAIL, Made::Mail, false, false, false, false},
      {6, _T(""), CStorageKind::FORM_MAIL, Made::Mail, false, false, false, false},
      {7, _T(""), CStorageKind::FORM_FOLDER, Made::Folder, true, false, false, false},
      {42, _T(""), CStorageKind::FORM_FOLDER, Made::Folder, true, false, false, false},  // unknown: a folder
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.kind << " " << ov::test::ToUtf8(row.server));
    // A new set for each row, so no server or kind carries over from the row before.
    CReserveSet set;
    set.m_nStorageType = row.kind;
    set.m_FTPLogon.m_strServer = row.server;
    // The tape device gets the server only for tape rows. The two rows of kind 2 share FORM_TAPE
    // and all four flags, and differ only in what is made: an empty server gives Tape,
    // "tapes.example.com" gives SharedTape.
    if (row.kind == CBackupStorageInfo::STORAGE_TAPE) set.m_TapeDevice.m_strServer = row.server;
    const CStorageKind& kind = CStorageKind::Of(set);
    EXPECT_EQ(kind.Form, row.form);
    // Compares addresses, not contents: both lookups must return the same object, so an equal copy
    // would fail. Kinds 5 and 6 therefore share one description, as do 0, 7 and 42.
    EXPECT_EQ(&kind, &CStorageKind::OfForm(row.form));
    EXPECT_EQ(kind.LocalFiles, row.localFiles);
    EXPECT_EQ(kind.NeedsLogon, row.logon);
    EXPECT_EQ(kind.Online, row.online);
    EXPECT_EQ(kind.ChangesMedia, row.media);
    // The set and the holder answer these questions through functions of their own, which must
    // agree with the description's flags.
    EXPECT_EQ(set.IsLocalArchive() != FALSE, row.localFiles);
    EXPECT_EQ(CBackupStorageHolder::IsCloudStorage(set) != FALSE, row.online);
    KStringArray errors;
    std::unique_ptr<CBackupStorage> storage = CBackupStorageHolder::Create(set, errors);
    EXPECT_EQ(WhatWasMade(storage.get()), row.made);
    // Holds in both directions: kind 4 must leave at least one message, and a kind that makes a
    // storage must leave none. The array is new for each row, so an earlier message cannot satisfy
    // it.
    EXPECT_EQ(errors.GetSize() > 0, row.made == Made::Nothing) << "a kind that makes nothing says why";
  }
}

// A removable kind whose path names an optical recorder is written through
// the recorder's storage, not in place.
TEST(StorageKindTest, ARecorderPathMakesTheRemovableKindARecorder) {
  CReserveSet set;
  set.m_nStorageType = CBackupStorageInfo::STORAGE_REMOVABLE;
  // The path alone makes the difference here: in the table above the same kind, with no path set,
  // is FORM_REMOVABLE.
  set.m_strStoragePath = CCDRecorderPath::MakePath(_T("/dev/sr0"));
  const CStorageKind& kind = CStorageKind::Of(set);
  EXPECT_EQ(kind.Form, CStorageKind::FORM_RECORDER);
  // A removable set counts as a local archive in the table above, but a recorder does not,
  // although both change media.
  EXPECT_FALSE(set.IsLocalArchive());
  EXPECT_TRUE(kind.ChangesMedia);
  KStringArray errors;
  // The temporary unique_ptr lives until the end of the full expression, so the raw pointer is
  // still valid while WhatWasMade looks at it.
  EXPECT_EQ(WhatWasMade(CBackupStorageHolder::Create(set, errors).get()), Made::Recorder);
}

}  // namespace
