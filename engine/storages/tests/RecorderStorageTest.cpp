/*
 * Tests backups to a disc recorder in two ways. RecorderStorageTest writes to a disc image through
 * libburn's file recorder and has xorriso read it independently. The later fixtures install
 * CRecordingDiscLibrary in place of the drive library; it keeps the disc in memory and logs opens,
 * blankings, sessions and releases, so that the order of drive operations can be compared. It has
 * to be installed before the engine asks for a drive and removed before it is destroyed. The first
 * two tests cover the recorder path format and the kernel's drive table.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "engine/devices/BackupCDRecorder.h"
#include "engine/core/BackupExecutor.h"
#include "engine/storages/media/BackupStorageRecorder.h"
#include "engine/devices/BurnDiscDriveLibrary.h"
#include "engine/devices/CDRecorderPath.h"
#include "engine/catalog/DiskLabelsDatabase.h"
#include "engine/storages/MediumEject.h"
#include "engine/base/ReserveConfDB.h"
#include "testing/StorageTestSupport.h"
#include "testing/RequiredInCI.h"

namespace {

// Copies the UTF-8 bytes out of the temporary converter so that the result outlives this
// expression.
std::string DiscText(const KString& text) { return std::string(CImmutableANSIString(text, CP_UTF8)); }
KString DiscWide(const std::string& text) { return KString::GetStringFromANSI(text.c_str(), CP_UTF8); }

// What xorriso, another program, reads from a disc image.
std::string Xorriso(const std::string& image, const std::string& arguments) {
  // The options keep xorriso going after a problem and keep its exit status quiet; its messages
  // are discarded. The image path sits in single quotes for the shell, so it must not contain one
  // itself.
  const std::string command = "xorriso -abort_on NEVER -return_with SORRY 0 -indev 'stdio:" + image + "' " + arguments + " 2>/dev/null";
  std::string output;
  // If the pipe cannot be opened the result is empty, just as for a disc that has nothing to list.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    pclose(pipe);
  }
  return output;
}

// The shell's status is 0 only when the program was found and ran.
bool HaveXorriso() { return std::system("xorriso -version >/dev/null 2>&1") == 0; }

TEST(CDRecorderPathTest, NamesTheRecorderWhateverFollows) {
  struct CPathCase {
    const char* Path;
    const char* Name;  // "" when it is no recorder path
  };
  // The name ends at the first bracket followed by a slash, or at a bracket that ends the text. In
  // the third row "a]b" therefore stays part of the name, and the later "/x]/" is left out. Empty
  // brackets name no recorder.
  const CPathCase cases[] = {
      {"cdrecorder:[/dev/sr0]/", "/dev/sr0"},
      {"cdrecorder:[/dev/sr0]/backup.zip", "/dev/sr0"},
      {"cdrecorder:[stdio:/tmp/a]b/disc.iso]/x]/", "stdio:/tmp/a]b/disc.iso"},
      {"cdrecorder:[/dev/sr1]", "/dev/sr1"},
      {"cdrecorder:[]/", ""},
      {"cdrecorder:/dev/sr0/", ""},
      {"/media/disc/", ""},
      {"", ""},
  };
  for (const CPathCase& row : cases) {
    SCOPED_TRACE(row.Path);
    EXPECT_EQ(row.Name, DiscText(CCDRecorderPath::GetName(DiscWide(row.Path))));
    // IsPath must agree with GetName: a path counts as a recorder's exactly when a name comes out
    // of it.
    EXPECT_EQ(*row.Name != 0, CCDRecorderPath::IsPath(DiscWide(row.Path)) != 0);
  }
  EXPECT_EQ("cdrecorder:[/dev/sr0]/", DiscText(CCDRecorderPath::MakePath(_T("/dev/sr0"))));
  // What MakePath wraps, GetName must give back unchanged, including a name that itself holds a
  // colon and slashes.
  EXPECT_EQ("stdio:/x.iso", DiscText(CCDRecorderPath::GetName(CCDRecorderPath::MakePath(_T("stdio:/x.iso")))));
}

TEST(BurnDiscDriveLibraryTest, KernelTableTellsWhichDrivesRecord) {
  // One column for each drive, in the order of the "drive name" line: the first value of every row
  // belongs to sr1, the second to sr0.
  const char* table =
      "CD-ROM information, Id: cdrom.c 3.20 2003/12/17\n"
      "\n"
      "drive name:\t\tsr1\tsr0\n"
      "drive speed:\t\t24\t48\n"
      "Can write CD-R:\t\t0\t1\n"
      "Can write CD-RW:\t\t0\t1\n"
      "Can write DVD-R:\t\t0\t1\n"
      "Can write DVD-RAM:\t0\t0\n"
      "Can write MRW:\t\t1\t0\n";
  const auto drives = CBurnDiscDriveLibrary::ParseDriveTable(table);
  // Asserted, as the lines below index both entries. The result starts with sr0 although the table
  // names sr1 first.
  ASSERT_EQ(2u, drives.size());
  EXPECT_EQ("sr0", drives[0].first);
  EXPECT_TRUE(drives[0].second);
  EXPECT_EQ("sr1", drives[1].first);
  EXPECT_FALSE(drives[1].second);  // it reads only (MRW is a format, not a disc it writes)
  EXPECT_TRUE(CBurnDiscDriveLibrary::ParseDriveTable("").empty());
}

// A set written to libburn's recorder of a file, read back by the engine
// and by xorriso.
class RecorderStorageTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    if (!HaveXorriso()) OV_SKIP_UNLESS_CI() << "xorriso is not installed";
    m_strImage = scratch.Native("disc.iso");
    // The image has to be listed in this setting before it can be opened as a recorder; a file not
    // listed is refused, as NameOutsideTheConfigurationIsNoRecorder checks.
    CReserveConfDB().SetValue(CDiscDriveLibrary::FILE_RECORDERS_SETTING, DiscWide(m_strImage));
    m_strRecorder = DiscWide("stdio:" + m_strImage);
    // The recorder is chosen by both settings together: the removable storage type and a storage
    // path in the cdrecorder form.
    set.m_nStorageType = CBackupStorageInfo::STORAGE_REMOVABLE;
    set.m_strStoragePath = CCDRecorderPath::MakePath(m_strRecorder);
  }
  std::set<std::string> DiscFiles() {
    std::set<std::string> files;
    const std::string listing = Xorriso(m_strImage, "-find / -type f");
    size_t start = 0;
    while (start < listing.size()) {
      size_t end = listing.find('\n', start);
      // The last line may come without a newline; it then runs to the end of the text.
      if (end == std::string::npos) end = listing.size();
      std::string line = listing.substr(start, end - start);
      start = end + 1;
      // xorriso prints each path in quotes and from the root. Two characters go in front and one
      // behind: '/docs/a.zip' becomes docs/a.zip, the form in which the engine names files on the
      // disc.
      if (line.size() > 2 && line.front() == '\'' && line.back() == '\'') line = line.substr(2, line.size() - 3);
      if (!line.empty()) files.insert(line);
    }
    return files;
  }
  static size_t CountEnding(const std::set<std::string>& names, const std::string& end) {
    // The length is compared first, since the unsigned subtraction would wrap around for a name
    // shorter than the ending.
    return std::count_if(names.begin(), names.end(), [&end](const std::string& name) {
      return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    });
  }

  std::string m_strImage;
  KString m_strRecorder;
};

TEST_F(RecorderStorageTest, BackupsAreSessionsOfTheDiscAndComeBack) {
  EXPECT_FALSE(set.IsLocalArchive());
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  // One changed and one new file give the regular backup something to store, and give the restore
  // below a state that the full backup alone cannot supply.
  Write("src/a.txt", "alpha, changed");
  Write("src/new.txt", storagetest::Pattern(40000, 9));
  CBackupExecutor regular(set, 1);
  ASSERT_EQ(CBackupExecutor::RESULT_OK, regular.Run(CReserveSet::BACKUP_REGULAR, time(nullptr) + 61)) << Log();
  EXPECT_EQ(0, set.GetUploader().GetFailedBackupArchivesCount());

  // Another program reads the disc: both backups are on it, in the set's
  // folder, each with its catalog.
  const std::set<std::string> files = DiscFiles();
  EXPECT_EQ(2u, CountEnding(files, ".zip")) << Xorriso(m_strImage, "-find / -type f");
  EXPECT_EQ(2u, CountEnding(files, ".ovcat"));
  // A position of 0 means that the name begins with the set's folder; a file anywhere else on the
  // disc fails here.
  for (const std::string& file : files) EXPECT_EQ(0u, file.rfind("docs/", 0)) << file;
  // An archive read off the disc by xorriso is the ZIP file the engine wrote.
  const std::string archive = *std::find_if(files.begin(), files.end(), [](const std::string& name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
  });
  // Extraction from the image to the local disk has to be enabled with -osirrox first.
  Xorriso(m_strImage, "-osirrox on -extract '/" + archive + "' '" + scratch.Native("extracted.zip") + "'");
  // unzip -t checks the stored checksums and returns 0 only if the whole archive is sound.
  EXPECT_EQ(0, std::system(("unzip -tq '" + scratch.Native("extracted.zip") + "' >/dev/null").c_str()));
  // Each backup took two sessions: its archive with its catalog, then its
  // log.
  const std::string toc = Xorriso(m_strImage, "-toc");
  EXPECT_NE(std::string::npos, toc.find("Media summary: 4 sessions")) << toc;

  // With the set's own catalog files gone, the restore has to work from what is on the disc.
  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource();
  KStringArray labels;
  // The label database is asked by the archive's name as it stands on the disc, without a leading
  // slash, and must know exactly one disc for it.
  EXPECT_TRUE(CDiskLabelsDatabase(set.GetDiskLabelsFile()).GetLabels(DiscWide(archive), labels));
  ASSERT_EQ(1, labels.GetSize());
  EXPECT_EQ(0u, DiscText(labels[0]).rfind("docs ", 0));
}

TEST_F(RecorderStorageTest, DiscKeepsItsFilesWhenRetentionWouldDropThem) {
  // With one version to keep, the second full backup makes the first one surplus.
  set.m_nVersionsToKeep = 1;
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  CBackupExecutor second(set, 1);
  // The kept files make the run end with warnings, not as failed: the new backup itself was
  // written.
  EXPECT_EQ(CBackupExecutor::RESULT_WARNINGS, second.Run(CReserveSet::BACKUP_FULL, time(nullptr) + 3600)) << Log();
  EXPECT_NE(std::string::npos, Log().find("a disc keeps the files written to it")) << Log();
  EXPECT_EQ(2u, CountEnding(DiscFiles(), ".zip"));
}

TEST_F(RecorderStorageTest, ConsoleListsBlanksAndEjectsTheRecorder) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  CBackupCDRecorder recorder;
  // At least one and not exactly one, because the machine may have drives of its own. The loop
  // below therefore looks for the file recorder by its title.
  ASSERT_GE(recorder.Init(), 1) << DiscText(recorder.GetErrorText());
  bool found = false;
  for (CASPIManager::CUnit* unit = recorder.GetFirstUnit(); unit; unit = recorder.GetNextUnit())
    if (unit->GetTitle() == m_strRecorder) found = recorder.IsRecordableCDDrive(unit) != 0;
  EXPECT_TRUE(found);
  ASSERT_TRUE(recorder.SelectUnitByTitle(DiscWide("STDIO:" + m_strImage)));  // case does not matter
  ASSERT_TRUE(recorder.LoadLockAndWaitMedium()) << DiscText(recorder.GetErrorText());
  KString label;
  EXPECT_TRUE(recorder.GetMediumLabel(label));
  EXPECT_EQ(0u, DiscText(label).rfind("docs ", 0)) << DiscText(label);
  // The file search needs the loaded medium, so it comes after LoadLockAndWaitMedium.
  ASSERT_TRUE(recorder.ResetFileSearcher(1)) << DiscText(recorder.GetErrorText()) << recorder.GetErrorCode();
  std::set<std::string> listed;
  for (CFileSearcher::CFileInfo info; recorder.FindNextFileW(info);) listed.insert(DiscText(info.m_strName));
  // The engine's listing is held against xorriso's, so the names must agree as well as the number
  // of files.
  EXPECT_EQ(DiscFiles(), listed);
  // Lets go of the drive without ejecting, before it is loaded again for the blanking.
  EXPECT_TRUE(recorder.LockUnLockRemoval(0));

  // A file recorder's disc is overwriteable: blanking makes it empty.
  ASSERT_TRUE(recorder.LoadLockAndWaitMedium());
  ASSERT_TRUE(recorder.BlankMedium(1)) << DiscText(recorder.GetErrorText());
  EXPECT_EQ(CDiscDrive::Medium::Blank, recorder.GetDrive()->GetMedium());
  EXPECT_TRUE(recorder.UnLoadMedium());
  EXPECT_TRUE(DiscFiles().empty());
  // The blank disc takes the next backup as its first session.
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  // One archive and not two: the backup made before the blanking is really gone.
  EXPECT_EQ(1u, CountEnding(DiscFiles(), ".zip"));
}

// Each session is read back the moment it is written: the drive is taken
// anew after every write while the library's write thread ends.
TEST_F(RecorderStorageTest, SessionsWrittenOneAfterAnotherAreReadAtOnce) {
  DWORD error = 0;
  KString reason;
  // The drive is opened directly and not through a set, so that nothing else happens between a
  // write and the read that follows it.
  std::unique_ptr<CDiscDrive> drive = CDiscDriveLibrary::Get().Open(m_strRecorder, true, error, reason);
  ASSERT_TRUE(drive) << DiscText(reason);
  constexpr int kSessions = 12;
  for (int i = 0; i < kSessions; ++i) {
    SCOPED_TRACE(i);
    const std::string name = "f" + std::to_string(i) + ".bin";
    // Size and seed change with each pass, from 3000 bytes to 58000 in the twelfth, so data of
    // another session cannot pass for this one's.
    const std::string local = scratch.Write(name, storagetest::Pattern(3000 + 5000 * i, i));
    // The false leaves the disc open, without which the next pass could not append its session.
    ASSERT_EQ(0u, drive->WriteSession({{DiscWide(local), DiscWide("d/" + name)}}, _T("SESSIONS"), false, {}, reason))
        << DiscText(reason);
    std::vector<CDiscFile> files;
    ASSERT_EQ(0u, drive->ListFiles(files, reason)) << DiscText(reason);
    // A new session must keep the files of the earlier ones visible: after pass i the disc lists i
    // + 1 files.
    EXPECT_EQ(static_cast<size_t>(i + 1), files.size());
    std::string read;
    ASSERT_EQ(0u, drive->ReadFile(DiscWide("d/" + name),
                                  [&read](const void* data, DWORD size) {
                                    // The data may arrive in several pieces, so it is appended;
                                    // returning 0 reports no error to the reader.
                                    read.append(static_cast<const char*>(data), size);
                                    return DWORD(0);
                                  },
                                  reason))
        << DiscText(reason);
    EXPECT_EQ(storagetest::Pattern(3000 + 5000 * i, i), read);
  }
}

TEST_F(RecorderStorageTest, NameOutsideTheConfigurationIsNoRecorder) {
  // The file exists, so the refusal comes from the missing setting and not from a missing file.
  // Its content is read again at the end to show that nothing was written over it.
  const std::string other = scratch.Write("precious.bin", "not a disc");
  DWORD error = 0;
  KString reason;
  EXPECT_FALSE(CDiscDriveLibrary::Get().Open(DiscWide("stdio:" + other), true, error, reason));
  EXPECT_EQ(ERROR_DEV_NOT_EXIST, error);
  EXPECT_EQ("not a disc", scratch.Read("precious.bin"));
}

// ---- Operations a file recorder cannot show, through a recording stand-in ----

class CRecordingDiscLibrary : public CDiscDriveLibrary {
 public:
  // A drive holds only its address and whether it was released; disc content, medium state and log
  // belong to the library. They thus survive the engine opening the drive several times, and the
  // library must outlive its drives.
  class CDrive : public CDiscDrive {
   public:
    CDrive(CRecordingDiscLibrary& owner, const KString& address) : m_Owner(owner), m_strAddress(address) {}
    const KString& GetAddress() const override { return m_strAddress; }
    Medium GetMedium() override { return m_Owner.medium; }
    bool IsErasable() override { return m_Owner.erasable; }
    bool IsOverwriteable() override { return false; }
    DWORD Blank(bool fast, const std::function<void(unsigned percent)>&, KString& reason) override {
      // Logged before the check, so a refused blanking shows in the calls too.
      m_Owner.calls.push_back(std::string("blank ") + (fast ? "fast" : "full"));
      if (!m_Owner.erasable) {
        reason = _T("The disc cannot be blanked.");
        return ERROR_NOT_SUPPORTED;
      }
      return 0;
    }
    DWORD ReadVolumeId(KString& id, KString&) override { id = _T("VOL"); return 0; }
    DWORD ListFiles(std::vector<CDiscFile>& files, KString&) override {
      files.clear();
      for (const auto& [path, bytes] : m_Owner.disc) files.push_back({DiscWide(path), bytes.size(), 0});
      return 0;
    }
    DWORD ReadFile(const KString& path, const CSink& sink, KString&) override {
      auto file = m_Owner.disc.find(DiscText(path));
      if (file == m_Owner.disc.end()) return ERROR_FILE_NOT_FOUND;
      // The sink is not called for an empty file; otherwise its result is passed on, so an error
      // of the receiver becomes the error of the read.
      return file->second.empty() ? 0 : sink(file->second.data(), static_cast<DWORD>(file->second.size()));
    }
    DWORD WriteSession(const std::vector<CDiscWrite>& files, const KString&, bool closeDisc, const CWriteProgress&,
                       KString& reason) override {
      // Refused before anything is logged or stored: a session on a closed disc leaves no trace in
      // the calls.
      if (m_Owner.medium == Medium::Closed) {
        reason = _T("The disc is closed.");
        return ERROR_WRITE_PROTECT;
      }
      m_Owner.calls.push_back("session of " + std::to_string(files.size()) + (closeDisc ? ", closing the disc" : ""));
      for (const CDiscWrite& file : files) {
        std::ifstream in(DiscText(file.LocalFile), std::ios::binary);
        // The bytes are copied at once, since the local file may be gone by the time the disc is
        // read. A path written again replaces the earlier content.
        m_Owner.disc[DiscText(file.Path)] = std::string(std::istreambuf_iterator<char>(in), {});
      }
      // Closing does not depend on files: a session of 0 files with closeDisc set is enough to
      // make later sessions fail.
      if (closeDisc) m_Owner.medium = Medium::Closed;
      else m_Owner.medium = Medium::Appendable;
      return 0;
    }
    void Release(bool eject) override {
      // Only the first release counts. An unlock that follows an eject adds no call, which keeps
      // the compared lists exact.
      if (m_bReleased) return;
      m_bReleased = true;
      m_Owner.calls.push_back(eject ? "eject" : "unlock");
    }

   private:
    CRecordingDiscLibrary& m_Owner;
    KString m_strAddress;
    bool m_bReleased = false;
  };

  // Reports a single recorder at /dev/sr0. An address such as /dev/sr7 is thus unknown to a caller
  // that looks through the units first.
  BOOL Scan(std::vector<CUnitInfo>& units, KString&) override {
    CUnitInfo unit;
    unit.Address = _T("/dev/sr0");
    unit.Vendor = _T("MAKER");
    unit.Product = _T("RW DRIVE");
    unit.Recorder = true;
    units = {unit};
    return TRUE;
  }
  // Accepts any address and logs it as given, so the calls show whether the caller passed on the
  // unit's own spelling.
  std::unique_ptr<CDiscDrive> Open(const KString& address, bool load, DWORD& error, KString&) override {
    calls.push_back("open " + DiscText(address) + (load ? " load" : ""));
    error = 0;
    return std::make_unique<CDrive>(*this, address);
  }

  std::vector<std::string> calls;
  // Closed to begin with: a test that writes has to set another state first.
  CDiscDrive::Medium medium = CDiscDrive::Medium::Closed;
  bool erasable = true;
  std::map<std::string, std::string> disc;  // what was written: path -> bytes
};

class RecorderOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { CDiscDriveLibrary::Set(&m_Library); }
  // The library is a member of the fixture, so it must be taken out before the fixture is
  // destroyed; otherwise the global pointer would outlive it.
  void TearDown() override { CDiscDriveLibrary::Set(nullptr); }
  CRecordingDiscLibrary m_Library;
};

TEST_F(RecorderOperationsTest, FullAndQuickBlankingOfARewritableDisc) {
  struct CBlankCase {
    int Fast;
    bool Erasable;
    bool Works;
    std::vector<std::string> Calls;
  };
  // The third row is a disc that cannot be erased: BlankMedium fails, yet the same three calls are
  // expected, ending with the eject.
  const CBlankCase cases[] = {
      {1, true, true, {"open /dev/sr0 load", "blank fast", "eject"}},
      {0, true, true, {"open /dev/sr0 load", "blank full", "eject"}},
      {0, false, false, {"open /dev/sr0 load", "blank full", "eject"}},
  };
  for (const CBlankCase& row : cases) {
    SCOPED_TRACE(row.Fast);
    // The rows share one library, so the calls of the row before have to go.
    m_Library.calls.clear();
    m_Library.erasable = row.Erasable;
    CCDRecorder recorder;
    ASSERT_EQ(1, recorder.Init());
    ASSERT_TRUE(recorder.SelectUnitByTitle(_T("/dev/sr0")));
    EXPECT_EQ("MAKER RW DRIVE", DiscText(recorder.GetSelectedUnit()->GetDescription()));
    ASSERT_TRUE(recorder.LoadLockAndWaitMedium());
    EXPECT_EQ(row.Works, recorder.BlankMedium(row.Fast) != 0);
    // As the console does: the disc comes out whether or not it was blanked.
    EXPECT_TRUE(recorder.UnLoadMedium());
    EXPECT_EQ(row.Calls, m_Library.calls);
  }
}

// The set's disc option closes the disc after the run; the next run asks
// for another disc.
class RecorderFinaliseTest : public storagetest::CStorageTest {
 protected:
  void SetUp() override {
    CStorageTest::SetUp();
    CDiscDriveLibrary::Set(&m_Library);
    m_Library.medium = CDiscDrive::Medium::Blank;
    set.m_nStorageType = CBackupStorageInfo::STORAGE_REMOVABLE;
    set.m_strStoragePath = CCDRecorderPath::MakePath(_T("/dev/sr0"));
    set.m_nCDOption = 1;
  }
  void TearDown() override {
    // Taken out before the base class tears down its part, in the reverse order of SetUp.
    CDiscDriveLibrary::Set(nullptr);
    CStorageTest::TearDown();
  }
  CRecordingDiscLibrary m_Library;
};

class CDiscQuestions : public IProcessMessageController {
 public:
  // Answers 1 to every message but a device error. For that one the data is an array of texts, the
  // first of which is kept; the 0 returned declines.
  int ProcessMessage(int type, void* data) override {
    if (type != PM_DEVICE_ERRORS) return 1;
    questions.push_back(DiscText((*static_cast<KStringArray*>(data))[0]));
    return 0;  // no other disc at hand
  }
  std::vector<std::string> questions;
};

TEST_F(RecorderFinaliseTest, DiscIsClosedAfterTheRunThatWroteToIt) {
  ASSERT_EQ(CBackupExecutor::RESULT_OK, set.RunBackup(CReserveSet::BACKUP_FULL, nullptr, 1)) << Log();
  std::vector<std::string> writes;
  // Opens, unlocks and ejects are passed over, since only the sequence of sessions matters here.
  for (const std::string& call : m_Library.calls)
    if (call.rfind("session", 0) == 0) writes.push_back(call);
  // The backup's files (archive and catalog together), its log, then the
  // closing session.
  EXPECT_EQ((std::vector<std::string>{"session of 2", "session of 1", "session of 0, closing the disc"}), writes);
  // The backup came back from the disc before it was closed.
  set.DeleteCatalogFiles();
  ExpectRestoreMatchesSource();
  // Closed: the next run asks for another disc and, given none, fails.
  CDiscQuestions questions;
  Write("src/a.txt", "changed");
  // The disc still holds the first backup and is closed. The question is declined, so the run has
  // nowhere to write the changed file.
  EXPECT_EQ(CBackupExecutor::RESULT_FAILED, set.RunBackup(CReserveSet::BACKUP_REGULAR, &questions, 0));
  ASSERT_FALSE(questions.questions.empty());
  EXPECT_NE(std::string::npos, questions.questions[0].find("closed")) << questions.questions[0];
}

TEST_F(RecorderOperationsTest, EjectingARecordersDiscByItsStoragePath) {
  KString reason;
  // The unit is found although the case differs and a file name follows the path. The call list
  // below shows the unit's own spelling, and an open without "load".
  EXPECT_TRUE(EjectMedium(CCDRecorderPath::MakePath(_T("/DEV/sr0")) + _T("backup.zip"), reason)) << DiscText(reason);
  EXPECT_EQ((std::vector<std::string>{"open /dev/sr0", "eject"}), m_Library.calls);
  m_Library.calls.clear();
  EXPECT_FALSE(EjectMedium(CCDRecorderPath::MakePath(_T("/dev/sr7")), reason));
  // An unknown recorder must be turned down before any drive is opened.
  EXPECT_TRUE(m_Library.calls.empty());
}

TEST_F(RecorderOperationsTest, EmptyTrayIsReportedAndLeavesTheDriveUnlocked) {
  m_Library.medium = CDiscDrive::Medium::None;
  CCDRecorder recorder;
  ASSERT_EQ(1, recorder.Init());
  ASSERT_TRUE(recorder.SelectUnitByTitle(_T("/dev/SR0")));
  EXPECT_FALSE(recorder.LoadLockAndWaitMedium());
  EXPECT_EQ(ERROR_NO_MEDIA_IN_DRIVE, recorder.GetErrorCode());
  // The drive was opened although no medium was found, so it still has to be released. The list
  // below expects "unlock" and no eject.
  EXPECT_TRUE(recorder.LockUnLockRemoval(0));
  EXPECT_EQ((std::vector<std::string>{"open /dev/sr0 load", "unlock"}), m_Library.calls);
}

}  // namespace
