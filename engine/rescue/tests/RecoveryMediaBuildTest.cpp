#include "engine/rescue/RecoveryMediaBuild.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <sys/xattr.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "engine/base/BackupFileNames.h"
#include "engine/rescue/RecoveryBootMedia.h"
#include "engine/rescue/RecoverySystemFiles.h"
#include "engine/rescue/RecoveryTexts.h"
#include "testing/RecoverySampleTree.h"
#include "testing/RequiredInCI.h"
#include "testing/TestHome.h"
#include "util/PathUtil.h"

namespace {

using ov::test::CExt4Reader;
using ov::test::CSampleEntry;

using ov::test::ReadWhole;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class RecoveryMediaBuildTest : public ov::test::TestHome {
 protected:
  void SetUp() override {
    TestHome::SetUp();
    m_Texts = ov::test::LoadRecoveryTexts(OV_RECOVERY_TEXTS);
    m_Root = HomeFolder().MakeFolder("system");
    ov::test::MakeSampleTree(m_Root);
    m_Temp = HomeFolder().MakeFolder("temp");
    m_Drive = HomeFolder().MakeFolder("stick");
  }
  CRecoveryMediaBuild::CTextSource Texts() const {
    return [this](int id) {
      auto it = m_Texts.find(id);
      return it == m_Texts.end() ? KString(_T("?")) : it->second;
    };
  }
  CRecoveryMediaBuild::CSettings Removable() const {
    CRecoveryMediaBuild::CSettings s;
    s.MediaType = CRecoveryMediaBuild::MEDIA_REMOVABLE;
    s.TargetDrive = RecoveryText(m_Drive);
    s.SystemRoot = RecoveryText(m_Root);
    s.TempFolder = RecoveryText(m_Temp);
    s.MbrFile = RecoveryText(HomeFolder().Write("saved.mbr", std::string(510, '\0') + "\x55\xAA"));
    return s;
  }
  KString Text(int id) const { return m_Texts.at(id); }

  std::map<int, KString> m_Texts;
  std::string m_Root, m_Temp, m_Drive;
};

// A removable-drive build: the Recovery folder holds the volume image, the
// recovery program and its files; the image keeps what the system had.
TEST_F(RecoveryMediaBuildTest, RemovableDriveGetsImageThatKeepsOwnersModesLinksAndAttributes) {
  CRecoveryMediaBuild build(Removable(), Texts());
  const time_t started = time(nullptr);
  build.BuildDosRecoveryMedia();
  const time_t ended = time(nullptr);
  EXPECT_EQ(0, build.GetErrors().GetSize()) << (build.GetErrors().GetSize() ? RecoveryUtf8(build.GetErrors()[0]) : std::string());

  const std::string recovery = m_Drive + "/Recovery";
  for (const char* name : {"rdisk_1.img", "recover.cfg", "recover.txt", "recover.mbr", "recover.fstab", "ovrecover",
                           "readme.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(0, access((recovery + "/" + name).c_str(), F_OK));
  }
  // recover.cfg: index, sectors, the fstab's UUID, file system, mount point.
  std::vector<std::string> cfg = Lines(ReadWhole(recovery + "/recover.cfg"));
  ASSERT_EQ(1u, cfg.size());
  struct stat st;
  ASSERT_EQ(0, stat((recovery + "/rdisk_1.img").c_str(), &st));
  EXPECT_EQ("1," + std::to_string(st.st_size / 512) + ",6b1d3c2a-5f4e-4d3c-9b2a-1c0d9e8f7a6b,ext4,/", cfg[0]);
  EXPECT_EQ(CRecoveryMediaBuild::RecoverTextIds().size(), Lines(ReadWhole(recovery + "/recover.txt")).size());
  // The medium holds the system's secrets (the shadow file, users' private
  // files): every file of the folder is its owner's alone, the recovery
  // program stays a program.
  ASSERT_EQ(0, stat(recovery.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
  for (const std::string& name : HomeFolder().Names("stick/Recovery")) {
    SCOPED_TRACE(name);
    ASSERT_EQ(0, stat((recovery + "/" + name).c_str(), &st));
    EXPECT_EQ(name == "ovrecover" ? 0700u : 0600u, st.st_mode & 07777);
  }
  for (const TCHAR* report : {_T("recovery_gen_errors.txt"), _T("recovery_gen_warnings.txt"), _T("recovery_gen_file_list.txt")}) {
    SCOPED_TRACE(RecoveryUtf8(report));
    ASSERT_EQ(0, stat(RecoveryUtf8(GetFNFromSessionBackupHome(report, 0)).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777);
  }
  std::string readme = ReadWhole(recovery + "/readme.txt");
  EXPECT_NE(std::string::npos, readme.find("Ovindo recovery files, made ")) << readme;
  EXPECT_EQ(std::string::npos, readme.find("$(")) << readme;
  // The date is the C run time's text of the local time; each volume gives
  // its free and whole size in MB.
  const std::string made = Lines(readme)[0].substr(std::string("Ovindo recovery files, made ").size());
  bool known = false;
  for (time_t when = started; when <= ended && !known; ++when) {
    struct tm local;
    ASSERT_NE(nullptr, localtime_r(&when, &local));
    char form[64];
    ASSERT_NE(0u, strftime(form, sizeof form, "%a %b %e %H:%M:%S %Y", &local));
    known = form == made;
  }
  EXPECT_TRUE(known) << made;
  EXPECT_TRUE(std::regex_search(readme, std::regex("  \\([0-9]+ MB/[0-9]+ MB\\)\r?\n"))) << readme;

  // Nothing of the build is left in the temporary folder but the
  // instruction text, which its window deletes.
  ASSERT_FALSE(build.GetInstructionsFile().IsEmpty());
  EXPECT_EQ(readme, ReadWhole(RecoveryUtf8(build.GetInstructionsFile())));
  unlink(RecoveryUtf8(build.GetInstructionsFile()).c_str());
  EXPECT_EQ(std::vector<std::string>{}, HomeFolder().Names("temp"));

  ov::test::ExpectImageMatchesSample(CExt4Reader(recovery + "/rdisk_1.img"));

  // The file list: UTF-16LE without byte-order mark, one line per file,
  // "source | image path | linked path | size".
  std::string list = ReadWhole(RecoveryUtf8(GetFNFromSessionBackupHome(_T("recovery_gen_file_list.txt"), 0)));
  ASSERT_GE(list.size(), 2u);
  EXPECT_NE('\xFF', list[0]);
  std::u16string wide(list.size() / 2, u'\0');
  memcpy(wide.data(), list.data(), wide.size() * 2);
  std::string text = Utf16ToUtf8(wide);
  EXPECT_NE(std::string::npos,
            text.find(m_Root + "/home/alice/.bashrc.link | /home/alice/.bashrc.link | /home/alice/.bashrc | 17\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find(m_Root + "/etc/hostname | /etc/hostname |  | 7\n"));
  EXPECT_EQ(std::string::npos, text.find("\r"));
  // The report files are there, also when they are empty.
  EXPECT_EQ(0, access(RecoveryUtf8(GetFNFromSessionBackupHome(_T("recovery_gen_errors.txt"), 0)).c_str(), F_OK));
  EXPECT_EQ(0, access(RecoveryUtf8(GetFNFromSessionBackupHome(_T("recovery_gen_warnings.txt"), 0)).c_str(), F_OK));
}

TEST_F(RecoveryMediaBuildTest, AddingRuleKeepsFirstEntryAndRefusesFoldersMissingFilesAndOutsidePaths) {
  std::vector<std::pair<int, KString>> messages;
  CRecoveryDriveImages images(m_Root, [&](int t, const KString& m) { messages.emplace_back(t, m); }, Texts());
  ASSERT_EQ(1u, images.GetDriveCount());
  const std::string hostname = "/etc/hostname";
  struct {
    std::string Source;
    const std::string* Image;
    size_t Count;  // entries after the call
  } rows[] = {
      {m_Root + "/etc/passwd", nullptr, 1},
      {m_Root + "/etc/shadow", &hostname, 2},
      {m_Root + "/etc/hostname", nullptr, 2},  // the image path is taken: the first entry stays
      {m_Root + "/etc", nullptr, 2},           // a folder
      {m_Root + "/etc/none", nullptr, 2},      // missing
      {"/etc/hostname", nullptr, 2},           // outside the root without an image path
      {m_Root + "/etc/localtime", nullptr, 3},  // a dangling link is a file object of its own
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.Source);
    images.AddFileToDriveImage(row.Source, row.Image);
    EXPECT_EQ(row.Count, images.GetDrive(0).Files.size());
  }
  EXPECT_EQ(m_Root + "/etc/shadow", images.GetDrive(0).Index.at("/etc/hostname")->Source);
  // With no files the image holds the file system's 8 MiB alone.
  CRecoveryDriveImages empty(m_Root, [](int, const KString&) {}, Texts());
  empty.PrepareDriveImage(0, HomeFolder().Native("list.txt"));
  EXPECT_EQ(8388608u, empty.GetDriveImageSize(empty.GetDrive(0)));
}

// The restored disk lacks the programs of /usr: the recovery's last message
// and the instructions name the package list by the path the image holds
// it at, and the commands that make the disk start.
TEST_F(RecoveryMediaBuildTest, TheLastMessageAndTheInstructionsNameThePackageListTheImageHolds) {
  HomeFolder().Write("system/var/lib/dpkg/status",
                     "Package: less\nStatus: install ok installed\nVersion: 1\nArchitecture: amd64\n"
                     "Maintainer: nobody\nDescription: pager\n\n");
  CRecoveryMediaBuild build(Removable(), Texts());
  build.BuildDosRecoveryMedia();
  ASSERT_EQ(0, build.GetErrors().GetSize()) << RecoveryUtf8(build.GetErrors()[0]);
  unlink(RecoveryUtf8(build.GetInstructionsFile()).c_str());
  const std::string path = "/var/lib/ovindo/recovery/package-selections.txt";
  const std::string held = CExt4Reader(m_Drive + "/Recovery/rdisk_1.img").Run({"cat " + path})[0];
  EXPECT_NE(std::string::npos, held.find("less")) << held;

  const std::vector<int>& ids = CRecoveryMediaBuild::RecoverTextIds();
  const size_t at = std::find(ids.begin(), ids.end(), 3212) - ids.begin();
  std::vector<std::string> lines = Lines(ReadWhole(m_Drive + "/Recovery/recover.txt"));
  ASSERT_LT(at, lines.size());
  const std::string readme = ReadWhole(m_Drive + "/Recovery/readme.txt");
  for (const std::string& words : {path, std::string("/usr"), std::string("grub-install"), std::string("readme.txt")})
    EXPECT_NE(std::string::npos, lines[at].find(words)) << words << "\n" << lines[at];
  for (const std::string& words : {path, std::string("debootstrap"), "dpkg --set-selections < " + path,
                                   std::string("dselect-upgrade"), std::string("grub-install")})
    EXPECT_NE(std::string::npos, readme.find(words)) << words << "\n" << readme;
}

// Without a boot record on the medium the build says so at once, among its
// warnings and at the head of the instructions (the result page and
// readme.txt), not only the recovery, years later.
TEST_F(RecoveryMediaBuildTest, AMediumWithoutABootRecordIsWarnedOfAtItsBuild) {
  const struct {
    const char* what;
    std::string mbr;  // the chosen boot record's bytes; "-": none at that path
    bool warned;
  } rows[] = {
      {"a boot record", std::string(510, '\0') + "\x55\xAA", false},
      {"a sector without the signature", std::string(512, '\0'), true},
      {"a file that is gone", "-", true},
  };
  const std::string note = RecoveryUtf8(Text(IDS_RECOVERY_NO_BOOT_CODE));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    CRecoveryMediaBuild::CSettings settings = Removable();
    settings.MbrFile = RecoveryText(row.mbr == "-" ? HomeFolder().Native("gone.mbr") : HomeFolder().Write("chosen.mbr", row.mbr));
    CRecoveryMediaBuild build(settings, Texts());
    build.BuildDosRecoveryMedia();
    ASSERT_EQ(0, build.GetErrors().GetSize()) << RecoveryUtf8(build.GetErrors()[0]);
    int warned = 0;
    for (int i = 0; i < build.GetWarnings().GetSize(); ++i) warned += RecoveryUtf8(build.GetWarnings()[i]) == note;
    EXPECT_EQ(row.warned ? 1 : 0, warned);
    const std::string instructions = ReadWhole(RecoveryUtf8(build.GetInstructionsFile()));
    unlink(RecoveryUtf8(build.GetInstructionsFile()).c_str());
    EXPECT_EQ(instructions, ReadWhole(m_Drive + "/Recovery/readme.txt"));
    // The note comes first, wrapped as the rest; the steps follow it.
    std::string joined = instructions.substr(0, instructions.find("\n\n"));
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_EQ(row.warned, joined == note) << instructions;
    EXPECT_NE(std::string::npos, instructions.find("recovery files, made ")) << instructions;
    for (const std::string& line : Lines(instructions.substr(0, instructions.find("\n\n"))))
      EXPECT_LE(line.size(), 76u) << line;
    EXPECT_EQ(!row.warned, CRecoveryMediaBuild::IsBootRecordFile(m_Drive + "/Recovery/recover.mbr"));
    std::filesystem::remove_all(m_Drive + "/Recovery");
  }
}

// An image path is followed through the collected system's links as that
// system would follow them: absolute targets from its own root, never from
// the computer the build runs on.
TEST_F(RecoveryMediaBuildTest, ImagePathsFollowTheLinksOfTheCollectedSystem) {
  std::filesystem::create_directories(m_Root + "/usr/share");
  for (auto& [path, target] : std::vector<std::pair<std::string, std::string>>{
           {"/abs", "/usr/lib"}, {"/loop1", "loop2"}, {"/loop2", "loop1"}, {"/up", "../../../usr/share"},
           {"/usr/share/back", "../lib/modules"}})
    ASSERT_EQ(0, symlink(target.c_str(), (m_Root + path).c_str()));
  struct {
    std::string Given, Filed;
    std::vector<std::string> Links;  // the link entries it adds
  } rows[] = {
      {"/lib/modules/6.1.0-sample/x", "/usr/lib/modules/6.1.0-sample/x", {"/lib"}},
      {"/abs/modules/x", "/usr/lib/modules/x", {"/abs"}},
      {"/lib/missing/deeper/x", "/usr/lib/missing/deeper/x", {"/lib"}},
      {"/up/back/6.1.0-sample/x", "/usr/lib/modules/6.1.0-sample/x", {"/up", "/usr/share/back"}},
      {"/loop1/x", "/loop1/x", {}},  // a loop: kept as given
      {"/etc/ssh/x", "/etc/ssh/x", {}},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.Given);
    CRecoveryDriveImages images(m_Root, [](int, const KString&) {}, Texts());
    images.AddFileToDriveImage(m_Root + "/etc/hostname", &row.Given);
    std::vector<std::string> links, filed;
    for (auto& e : images.GetDrive(0).Files) {
      struct stat st;
      ASSERT_EQ(0, lstat(e->Source.c_str(), &st)) << e->Source;
      (S_ISLNK(st.st_mode) ? links : filed).push_back(e->ImagePath);
      if (S_ISLNK(st.st_mode)) EXPECT_EQ(m_Root + e->ImagePath, e->Source);
    }
    EXPECT_EQ(std::vector<std::string>{row.Filed}, filed);
    std::sort(links.begin(), links.end());
    EXPECT_EQ(row.Links, links);
  }
}

// A tree shaped like a real system: thousands of small and empty files,
// a few large ones, deep folders, a folder of thousands of long names, long
// and short links, hard links, and attributes too large for the inode.
// Returns the number of file objects made.
size_t MakeSystemShapedTree(const std::string& root) {
  size_t count = 0;
  auto write = [&](const std::string& rel, size_t bytes, char fill) {
    std::string path = root + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, fill);
    ++count;
    return path;
  };
  for (int i = 0; i < 1500; ++i)  // settings: a few hundred bytes to a few KiB
    write("/etc/conf" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".conf", 100 + (i * 37) % 6000, 'c');
  for (int i = 0; i < 3000; ++i)  // markers, locks, empty lists: inodes without blocks
    write("/var/lib/empty/" + std::to_string(i % 20) + "/e" + std::to_string(i), 0, 'e');
  std::string deep = "/usr/lib/modules/6.1.0/kernel";
  for (int depth = 0; depth < 14; ++depth) {
    deep += "/level" + std::to_string(depth);
    for (int i = 0; i < 30; ++i) write(deep + "/m" + std::to_string(i) + ".ko", 4097 + i * 1000, 'k');
  }
  for (int i = 0; i < 2500; ++i)  // one folder of many long names
    write("/usr/share/locale/" + std::string(120, 'n') + std::to_string(i), i % 3 ? 10 : 5000, 'l');
  // Kernels, initial ramdisks, firmware: what makes up most of the bytes.
  for (int i = 0; i < 4; ++i) write("/boot/large" + std::to_string(i), (48u << 20) + 123, 'b');
  for (int i = 0; i < 400; ++i) {
    std::string path = write("/etc/labelled/f" + std::to_string(i), 50, 'x');
    // A value of 200 bytes does not fit beside the inode: a block each.
    setxattr(path.c_str(), "user.label", std::string(200, 'v').c_str(), 200, 0);
  }
  std::filesystem::create_directories(root + "/links");
  for (int i = 0; i < 300; ++i) {
    symlink(("/etc/conf1/file" + std::to_string(i) + ".conf").c_str(), (root + "/links/s" + std::to_string(i)).c_str());
    symlink((std::string(100, 'p') + std::to_string(i)).c_str(), (root + "/links/long" + std::to_string(i)).c_str());
    link((root + "/etc/conf" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".conf").c_str(),
         (root + "/links/h" + std::to_string(i)).c_str());
    count += 3;
  }
  return count;
}

// Every file object of a tree below `root`, in the adding rule's order.
void AddTree(CRecoveryDriveImages& images, const std::string& root) {
  std::vector<std::string> paths;
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    if (!e.is_directory() || e.is_symlink()) paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  for (const std::string& p : paths) images.AddFileToDriveImage(p);
}

// The image is sized from what mke2fs -d needs, so such a tree fits at the
// first try, and the file system it makes is whole.
TEST_F(RecoveryMediaBuildTest, ASystemShapedTreeFitsTheImageSizedForIt) {
  const std::string root = HomeFolder().MakeFolder("shaped");
  const size_t objects = MakeSystemShapedTree(root);
  CRecoveryDriveImages images(root, [](int, const KString&) {}, Texts());
  AddTree(images, root);
  images.PrepareDriveImage(0, HomeFolder().Native("list.txt"));
  const uint64_t estimate = images.GetDriveImageSize(images.GetDrive(0));
  uint64_t size = 0;
  const std::string image = HomeFolder().Native("shaped.img");
  ASSERT_EQ(CRecoveryDriveImages::IMAGE_OK, images.GenerateDiskImage(0, image, HomeFolder().Native("stage"), size));
  EXPECT_EQ(estimate, size);  // not grown: the first try held it
  // Not wildly more than the contents either (about 210 MiB of file data).
  EXPECT_LT(size, 280ull << 20);
  std::string check;
  EXPECT_EQ(0, CChildProgram::Run({RecoveryTool("e2fsck"), "-fn", image}, [&](const char* d, size_t n) { check.append(d, n); },
                                  [&](const char* d, size_t n) { check.append(d, n); }))
      << check;
  // "N/M files": every file object and folder is there.
  const size_t slash = check.find(" files (");
  ASSERT_NE(std::string::npos, slash) << check;
  const size_t used = std::stoul(check.substr(check.rfind(' ', check.rfind('/', slash)) + 1));
  EXPECT_GE(used, objects - 300);  // the hard links share their inodes
  CExt4Reader reader(image);
  auto out = reader.Run({"stat /etc/labelled/f7", "stat /boot/large2"});
  EXPECT_NE(std::string::npos, out[0].find("user.label")) << out[0];
  EXPECT_NE(std::string::npos, out[1].find("Size: 50331771")) << out[1];
}

// An image that still runs out of room is made again, larger, until its
// files fit.
TEST_F(RecoveryMediaBuildTest, AnImageThatRunsOutOfRoomIsMadeAgainLarger) {
  const std::string root = HomeFolder().MakeFolder("shaped");
  MakeSystemShapedTree(root);
  CRecoveryDriveImages images(root, [](int, const KString&) {}, Texts());
  AddTree(images, root);
  images.PrepareDriveImage(0, HomeFolder().Native("list.txt"));
  const std::string stage = HomeFolder().MakeFolder("stage");
  std::filesystem::copy(root, stage, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
  uint64_t size = 64u << 20;  // far below the 210 MiB of contents
  KStringArray messages;
  const std::string image = HomeFolder().Native("grown.img");
  ASSERT_EQ(CRecoveryDriveImages::IMAGE_OK,
            images.MakeDriveImage(0, image, stage, size, images.GetDrive(0).Need.InodeCount(), messages))
      << (messages.GetSize() ? RecoveryUtf8(messages[0]) : std::string());
  EXPECT_GT(size, 200ull << 20);
  struct stat st;
  ASSERT_EQ(0, stat(image.c_str(), &st));
  EXPECT_EQ(size, static_cast<uint64_t>(st.st_size));
  const std::string large = CExt4Reader(image).Run({"stat /boot/large0"})[0];
  EXPECT_NE(std::string::npos, large.find("Size: 50331771")) << large;
  // A disk that is full is no image that ran out: no second try.
  CRecoveryDriveImages none(root, [](int, const KString&) {}, Texts());
  KStringArray noRoom;
  uint64_t huge = 1ull << 62;  // no file system lets a file be that large
  EXPECT_EQ(CRecoveryDriveImages::IMAGE_TOO_SMALL, none.MakeDriveImage(0, image, stage, huge, 1000, noRoom));
  EXPECT_EQ(1ull << 62, huge);
}

// A medium made by a program run from its build takes the product's files
// of the program folder and none of the test programs beside them; an
// installed program folder, which holds no list, is taken whole.
TEST_F(RecoveryMediaBuildTest, ABuildsProgramFolderGivesOnlyTheProductsFiles) {
  for (const char* name : {"OVShell", "OVShell.version", "ENGLISH.lng", "resources/manual/index.htm",
                           "imgfiles/ovrecover", "engine_rescue_tests", "win32_tests", "ovbench", "run.dat.tmp",
                           "stray/left.txt"})
    HomeFolder().Write(std::string("system/opt/ovindo/bin/") + name, "x");
  auto collected = [&] {
    CRecoveryDriveImages images(m_Root, [](int, const KString&) {}, Texts());
    CRecoverySystemFiles::CSettings settings;
    settings.ProgramFolder = "/opt/ovindo/bin";
    settings.TempFolder = m_Temp;
    CRecoverySystemFiles files(images, settings, [](int, const KString&) {}, Texts(), [](int, const KString&) {});
    files.CollectSystemFiles();
    std::vector<std::string> names;
    for (auto& e : images.GetDrive(0).Files)
      if (!e->Folder && e->ImagePath.rfind("/opt/ovindo/bin/", 0) == 0) names.push_back(e->ImagePath.substr(16));
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ((std::vector<std::string>{"ENGLISH.lng", "OVShell", "OVShell.version", "engine_rescue_tests", "imgfiles/ovrecover",
                                      "ovbench", "resources/manual/index.htm", "stray/left.txt", "win32_tests"}),
            collected());
  HomeFolder().Write("system/opt/ovindo/bin/program_files.txt",
                     "OVShell\nOVShell.version\nagentless\nresources/\nimgfiles/\n*.lng\n*.dat\n../\n/etc/\n");
  EXPECT_EQ((std::vector<std::string>{"ENGLISH.lng", "OVShell", "OVShell.version", "imgfiles/ovrecover",
                                      "resources/manual/index.htm"}),
            collected());
  // The build writes that list beside its programs.
  const std::string list = ReadWhole(RecoveryUtf8(GetProgramFolderFileName(_T("program_files.txt"))));
  for (const char* name : {"OVShell\n", "OVShell.version\n", "agentless\n", "resources/\n", "imgfiles/\n", "*.lng\n"})
    EXPECT_NE(std::string::npos, list.find(name)) << name << list;
  EXPECT_EQ(std::string::npos, list.find("_tests")) << list;
}

// On a merged system /lib is a link into /usr, and the kernel's modules
// are found through it: they go into the image under their real path, and
// /lib stays the link (a folder /lib holding only the modules would hide
// the system's libraries once the packages are installed again). The real
// folders keep their own modes; nothing is staged through a link.
TEST_F(RecoveryMediaBuildTest, AFileReachedThroughALinkGoesUnderItsRealPathBesideTheLink) {
  struct {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Links;  // path, target (after /lib is removed)
  } rows[] = {
      {"relative", {{"/lib", "usr/lib"}}},
      {"a link to a link, with dots", {{"/lib", "libs"}, {"/libs", "./usr/../usr/lib"}}},
  };
  int n = 0;
  for (auto& row : rows) {
    SCOPED_TRACE(row.Name);
    m_Root = HomeFolder().MakeFolder("system" + std::to_string(++n));
    m_Drive = HomeFolder().MakeFolder("stick" + std::to_string(n));
    ov::test::MakeSampleTree(m_Root);
    ASSERT_EQ(0, unlink((m_Root + "/lib").c_str()));
    for (auto& [path, target] : row.Links) ASSERT_EQ(0, symlink(target.c_str(), (m_Root + path).c_str()));
    ASSERT_EQ(0, chmod((m_Root + "/usr/lib").c_str(), 0751));
    CRecoveryMediaBuild build(Removable(), Texts());
    build.BuildDosRecoveryMedia();
    ASSERT_EQ(0, build.GetErrors().GetSize()) << RecoveryUtf8(build.GetErrors()[0]);
    unlink(RecoveryUtf8(build.GetInstructionsFile()).c_str());
    std::vector<std::string> commands = {"stat /usr/lib", "stat /usr/lib/modules/6.1.0-sample/modules.dep"};
    for (auto& link : row.Links) commands.push_back("stat " + link.first);
    std::vector<std::string> out = CExt4Reader(m_Drive + "/Recovery/rdisk_1.img").Run(commands);
    CExt4Reader::CStat lib = CExt4Reader::ParseStat(out[0]);
    EXPECT_EQ("directory", lib.Type);
    EXPECT_EQ(0751u, lib.Mode & 07777);
    EXPECT_EQ("regular", CExt4Reader::ParseStat(out[1]).Type) << out[1];
    for (size_t i = 0; i < row.Links.size(); ++i) {
      CExt4Reader::CStat link = CExt4Reader::ParseStat(out[2 + i]);
      EXPECT_EQ("symlink", link.Type) << row.Links[i].first << out[2 + i];
      EXPECT_EQ(row.Links[i].second, link.LinkTarget);
    }
    // The file list names the modules by their real path alone.
    std::string list = ReadWhole(RecoveryUtf8(GetFNFromSessionBackupHome(_T("recovery_gen_file_list.txt"), 0)));
    std::u16string wide(list.size() / 2, u'\0');
    memcpy(wide.data(), list.data(), wide.size() * 2);
    const std::string text = Utf16ToUtf8(wide);
    EXPECT_NE(std::string::npos, text.find(" | /usr/lib/modules/6.1.0-sample/modules.dep | ")) << text;
    EXPECT_EQ(std::string::npos, text.find(" | /lib/")) << text;
  }
}

// A place other accounts can reach is named before and after the build: a
// folder they may write to (without the sticky bit), and a file system that
// keeps no modes, where whoever mounts it reads the medium.
TEST_F(RecoveryMediaBuildTest, APlaceOtherAccountsReachIsWarnedOf) {
  struct {
    const char* Name;
    mode_t Mode;
    int Warning;
  } rows[] = {
      {"private", 0700, 0},
      {"readable by others", 0755, 0},
      {"writable by others", 0777, IDS_RECOVERY_PLACE_SHARED},
      {"writable by the group", 0775, IDS_RECOVERY_PLACE_SHARED},
      {"shared with the sticky bit", 01777, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string folder = HomeFolder().MakeFolder(std::string("places/") + row.Name);
    ASSERT_EQ(0, chmod(folder.c_str(), row.Mode));
    EXPECT_EQ(row.Warning, CRecoveryMediaBuild::CheckPlace(folder));
    EXPECT_EQ(std::vector<std::string>{}, HomeFolder().Names(std::string("places/") + row.Name));  // no probe left
  }
  // The build names it among its warnings.
  ASSERT_EQ(0, chmod(m_Drive.c_str(), 0777));
  CRecoveryMediaBuild build(Removable(), Texts());
  build.BuildDosRecoveryMedia();
  bool warned = false;
  for (int i = 0; i < build.GetWarnings().GetSize(); ++i)
    warned = warned || build.GetWarnings()[i] == FormatText(Text(IDS_RECOVERY_PLACE_SHARED), RecoveryText(m_Drive));
  EXPECT_TRUE(warned);
  unlink(RecoveryUtf8(build.GetInstructionsFile()).c_str());

  // FAT, mounted through FUSE as a stick would be.
  const std::string fusefat = RecoveryTool("fusefat");
  if (access(fusefat.c_str(), X_OK) != 0) OV_SKIP_UNLESS_CI() << "no fusefat (scripts/install-deps.sh)";
  const std::string image = HomeFolder().Native("fat.img"), mountAt = HomeFolder().MakeFolder("fat");
  ASSERT_EQ(0, CChildProgram::Run({RecoveryTool("mkfs.vfat"), "-C", image, "4096"}, nullptr, nullptr));
  std::string out;
  if (CChildProgram::Run({fusefat, "-o", "rw+", image, mountAt}, nullptr, [&](const char* d, size_t n) { out.append(d, n); }) != 0)
    OV_SKIP_UNLESS_CI() << "FUSE cannot mount here: " << out;
  EXPECT_EQ(IDS_RECOVERY_PLACE_NO_MODES, CRecoveryMediaBuild::CheckPlace(mountAt));
  EXPECT_EQ(0, CChildProgram::Run({RecoveryTool("fusermount"), "-u", mountAt}, nullptr, nullptr));
}

// A FAT volume (an EFI system partition) gets a FAT image with its files
// and serial number.
TEST_F(RecoveryMediaBuildTest, FatVolumeStaysFat) {
  CRecoveryDriveImages images(m_Root, [](int, const KString&) {}, Texts());
  images.GetDrive(0).FsType = "vfat";
  images.GetDrive(0).Uuid = "ABCD-1234";
  images.AddFileToDriveImage(m_Root + "/boot/grub/grub.cfg");
  images.AddFileToDriveImage(m_Root + "/etc/hostname");
  images.PrepareDriveImage(0, HomeFolder().Native("list.txt"));
  uint64_t size = 0;
  std::string image = HomeFolder().Native("fat.img");
  ASSERT_EQ(CRecoveryDriveImages::IMAGE_OK, images.GenerateDiskImage(0, image, HomeFolder().Native("stage"), size));
  auto fatFile = [&](const char* path) {
    std::string out;
    CChildProgram::Run({RecoveryTool("mcopy"), "-i", image, std::string("::") + path, "-"},
                       [&](const char* d, size_t n) { out.append(d, n); }, nullptr);
    return out;
  };
  EXPECT_EQ(ReadWhole(m_Root + "/boot/grub/grub.cfg"), fatFile("/boot/grub/grub.cfg"));
  EXPECT_EQ("sample\n", fatFile("/etc/hostname"));
  std::string listing;
  CChildProgram::Run({RecoveryTool("mdir"), "-i", image, "::/"}, [&](const char* d, size_t n) { listing.append(d, n); },
                     nullptr);
  EXPECT_NE(std::string::npos, listing.find("Volume Serial Number is ABCD-1234")) << listing;
}

TEST_F(RecoveryMediaBuildTest, ResultsMapToTheirTexts) {
  struct {
    int Result, Text;
  } rows[] = {{0, 0}, {1, 3253}, {2, 3254}, {3, 352}, {4, 3255}, {5, 3256}, {9, 3256}};
  for (auto& row : rows) {
    SCOPED_TRACE(row.Result);
    EXPECT_EQ(row.Text, CRecoveryDriveImages::TextOfResult(row.Result));
  }
}

TEST_F(RecoveryMediaBuildTest, CustomFileListAddsFoldersWithTheirRulesAndWarnsOfMissingOnes) {
  HomeFolder().Write("system/opt/app/a.conf", "a");
  HomeFolder().Write("system/opt/app/b.txt", "b");
  HomeFolder().Write("system/opt/app/c.bak", "c");
  HomeFolder().Write("system/opt/app/skip/d.conf", "d");
  HomeFolder().Write("system/opt/one.cfg", "one");
  std::string list = RecoveryUtf8(GetFNFromSessionBackupHome(_T("recovery_cd_custom_filelist.txt"), 0));
  std::ofstream(list) << "[/opt/app/]\nINCLUDE_EXT=*.conf\nINCLUDE_EXT=*.bak\nexclude_ext=.bak\n"
                      << "EXCLUDE_FOLDER=/opt/app/skip\n[/opt/one.cfg]\nnote\n[/opt/missing]\nnote\n";
  std::vector<std::pair<int, KString>> messages;
  CRecoveryDriveImages images(m_Root, [&](int t, const KString& m) { messages.emplace_back(t, m); }, Texts());
  CRecoverySystemFiles::CSettings settings;
  settings.CustomListPath = list;
  CRecoverySystemFiles files(images, settings, [&](int t, const KString& m) { messages.emplace_back(t, m); },
                             Texts(), [](int, const KString&) {});
  files.ReadCustomFileList();
  std::vector<std::string> added;
  for (auto& e : images.GetDrive(0).Files) added.push_back(e->ImagePath);
  EXPECT_EQ((std::vector<std::string>{"/opt/app/a.conf", "/opt/one.cfg"}), added);
  bool warned = false;
  for (auto& [type, text] : messages)
    warned = warned || (type == 3 && RecoveryUtf8(text).find("/opt/missing") != std::string::npos);
  EXPECT_TRUE(warned);
}

// The build's window may not close while the worker runs.
TEST_F(RecoveryMediaBuildTest, CancelIsRefusedWhileTheBuildRuns) {
  std::mutex lock;
  std::condition_variable changed;
  bool reached = false, release = false;
  CRecoveryMediaBuild build(Removable(), Texts());
  build.SetStatusSink([&](int line, const KString&) {
    if (line != 0) return;
    std::unique_lock<std::mutex> guard(lock);
    reached = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
  });
  EXPECT_TRUE(build.OnQueryCancel());
  ASSERT_TRUE(build.Start());
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return reached; });
    EXPECT_FALSE(build.OnQueryCancel());
    release = true;
    changed.notify_all();
  }
  build.Wait();
  EXPECT_TRUE(build.OnQueryCancel());
  EXPECT_FALSE(build.Start());  // one build per object
}

TEST_F(RecoveryMediaBuildTest, StaleBuildFoldersAndTheirPartialImagesGoUnlessTheirBuildRuns) {
  std::string partial = HomeFolder().Write("out/medium.iso.part", "half");
  std::string stale = HomeFolder().MakeFolder("temp/ovrecovery-stale1");
  HomeFolder().Write("temp/ovrecovery-stale1/build.lock", "");
  HomeFolder().Write("temp/ovrecovery-stale1/partial", partial + "\n");
  HomeFolder().Write("temp/ovrecovery-stale1/medium/rdisk_1.img", "image");
  HomeFolder().MakeFolder("temp/ovrecovery-nolock");
  std::string live = HomeFolder().MakeFolder("temp/ovrecovery-live1");
  HomeFolder().Write("temp/ovrecovery-live1/build.lock", "");
  HomeFolder().Write("temp/unrelated.txt", "keep");
  // Another user's folder is never taken for a stale build of ours.
  std::string victim = HomeFolder().Write("out/victim.iso", "keep");
  std::vector<std::string> expected = {"ovrecovery-live1", "unrelated.txt"};
  if (ov::test::CanChown()) {
    std::string foreign = HomeFolder().MakeFolder("temp/ovrecovery-foreign");
    HomeFolder().Write("temp/ovrecovery-foreign/partial", victim + "\n");
    ASSERT_EQ(0, chown(foreign.c_str(), 12345, 12345));
    expected = {"ovrecovery-foreign", "ovrecovery-live1", "unrelated.txt"};
  }
  int fd = open((live + "/build.lock").c_str(), O_RDWR);
  ASSERT_EQ(0, flock(fd, LOCK_EX));
  EXPECT_EQ(2, CRecoveryMediaBuild::RemoveStaleBuilds(m_Temp));
  close(fd);
  EXPECT_EQ(expected, HomeFolder().Names("temp"));
  EXPECT_FALSE(HomeFolder().Exists("out/medium.iso.part"));
  EXPECT_TRUE(HomeFolder().Exists("out/victim.iso"));
}

TEST_F(RecoveryMediaBuildTest, InitramfsIsANewcArchiveWithConsoleAndFiles) {
  std::string a = HomeFolder().Write("a.txt", "alpha");
  std::string b = HomeFolder().Write("b.bin", "12345");
  std::string reason;
  std::string target = HomeFolder().Native("initrd.img");
  ASSERT_TRUE(CRecoveryBootMedia::WriteInitramfs(target, {{a, "init"}, {b, "lib/modules/x/b.ko"}}, reason)) << reason;
  std::string out;
  int code = CChildProgram::Run({"/bin/sh", "-c", "zcat '" + target + "' | cpio -itv 2>/dev/null"},
                                [&](const char* d, size_t n) { out.append(d, n); }, nullptr);
  EXPECT_EQ(0, code);
  for (const char* name : {" dev/console", " init", " lib/modules/x/b.ko", " lib/modules/x", " medium"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::string::npos, out.find(name)) << out;
  }
  EXPECT_NE(std::string::npos, out.find("crw-------")) << out;
  EXPECT_FALSE(CRecoveryBootMedia::IsStaticProgram(a));
  EXPECT_TRUE(CRecoveryBootMedia::IsStaticProgram(RecoveryUtf8(GetProgramFolderFileName(_T("imgfiles/ovrecover")))));
  EXPECT_FALSE(CRecoveryBootMedia::IsStaticProgram("/bin/sh"));
}

// The modes of an initramfs's files by their paths, as cpio lists them.
std::map<std::string, std::string> InitramfsModes(const std::string& initrd) {
  std::string out;
  CChildProgram::Run({"/bin/sh", "-c", "zcat '" + initrd + "' | cpio -itv 2>/dev/null"},
                     [&](const char* d, size_t n) { out.append(d, n); }, nullptr);
  std::map<std::string, std::string> modes;
  for (const std::string& line : Lines(out))
    if (line.find(' ') != std::string::npos) modes[line.substr(line.rfind(' ') + 1)] = line.substr(0, line.find(' '));
  return modes;
}

// A file the rescue system runs is a program in the archive whatever its
// source's mode; any other file runs where its source does.
TEST_F(RecoveryMediaBuildTest, InitramfsMakesItsProgramsRunnableWhateverTheirSourcesMode) {
  const struct {
    const char* Name;
    mode_t Source;
    bool Program;
    const char* Listed;
  } rows[] = {
      {"init", 0644, true, "-rwxr-xr-x"},
      {"bin/ovrecover", 0600, true, "-rwxr-xr-x"},
      {"bin/tool", 0700, false, "-rwxr-xr-x"},
      {"recover.cfg", 0644, false, "-rw-r--r--"},
      {"recover.mbr", 0600, false, "-rw-r--r--"},
  };
  std::vector<CRecoveryBootMedia::CRootFile> files;
  for (const auto& row : rows) {
    const std::string source = HomeFolder().Write(std::string("sources/") + row.Name, "#!/bin/busybox sh\n");
    ASSERT_EQ(0, chmod(source.c_str(), row.Source));
    files.push_back({source, row.Name, row.Program});
  }
  const std::string initrd = HomeFolder().Native("initrd.img");
  std::string reason;
  ASSERT_TRUE(CRecoveryBootMedia::WriteInitramfs(initrd, files, reason)) << reason;
  const std::map<std::string, std::string> modes = InitramfsModes(initrd);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    ASSERT_TRUE(modes.count(row.Name));
    EXPECT_EQ(row.Listed, modes.at(row.Name));
  }
}

// The rescue system's files as an installation may leave them: readable,
// without execute bits.
std::string TemplatesWithoutExecuteBits(const ov::test::TempFolder& home) {
  const std::string built = RecoveryUtf8(GetProgramFolderFileName(_T("imgfiles")));
  const std::string templates = home.MakeFolder("templates");
  for (const auto& entry : std::filesystem::directory_iterator(built)) {
    const std::string copy = templates + "/" + entry.path().filename().string();
    std::filesystem::copy_file(entry.path(), copy);
    chmod(copy.c_str(), 0644);
  }
  return templates;
}

// The boot files of a medium in the folder "medium" of `home`: a stand-in
// kernel and module, and the rescue system's files as an installation may
// leave them, without execute bits. FALSE with the reason; skips the case
// (fails it under CI) without the tools.
bool WriteStandInBootFiles(const ov::test::TempFolder& home, std::string& reason) {
  for (const char* tool : {"grub-mkimage", "mkfs.vfat", "mmd", "mcopy"})
    if (access(RecoveryTool(tool).c_str(), X_OK) != 0) {
      reason = std::string("no ") + tool;
      return false;
    }
  CRecoveryBootMedia::CSettings settings;
  settings.TemplateFolder = TemplatesWithoutExecuteBits(home);
  settings.Busybox = home.Write("busybox", ReadWhole("/bin/busybox"));
  chmod(settings.Busybox.c_str(), 0644);
  settings.KernelImage = home.Write("kernel/vmlinuz-6.1.0-test", "kernel");
  settings.ModulesFolder = home.MakeFolder("kernel/modules");
  home.Write("kernel/modules/kernel/drivers/block/virtio_blk.ko", "module");
  CRecoveryBootMedia boot(settings);
  return boot.AddBootFile(home.Write("recover.cfg", "1,16384,,ext4,/\n"), "recover.cfg") &&
         boot.WriteBootFiles(home.MakeFolder("medium"), reason);
}

// The kernel refuses an /init without execute bits (the boot stops in a
// panic): the rescue system's programs go into its archive as programs,
// whatever mode their files in the program folder have.
TEST_F(RecoveryMediaBuildTest, TheRescueSystemsProgramsRunWhateverModeTheirInstalledFilesHave) {
  std::string reason;
  if (!WriteStandInBootFiles(HomeFolder(), reason) && reason.rfind("no ", 0) == 0) OV_SKIP_UNLESS_CI() << reason;
  ASSERT_EQ("", reason);
  const std::map<std::string, std::string> modes = InitramfsModes(HomeFolder().Native("medium/boot/initrd.img"));
  for (const auto& [name, listed] : std::vector<std::pair<std::string, std::string>>{
           {"init", "-rwxr-xr-x"},
           {"bin/busybox", "-rwxr-xr-x"},
           {"bin/ovrecover", "-rwxr-xr-x"},
           {"lib/modules/kernel/drivers/block/virtio_blk.ko", "-rw-r--r--"},
           {"recover.cfg", "-rw-r--r--"}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(modes.count(name));
    EXPECT_EQ(listed, modes.at(name));
  }
}

// The last console= of the kernel's line is the rescue system's console,
// where the recovery program writes and reads: the interactive entry's is
// the screen and its keyboard (a computer without a serial port would show
// its user nothing and take no answer), the unattended entry's the serial
// port, whose log tells how the restore went.
TEST_F(RecoveryMediaBuildTest, TheInteractiveRecoveryTalksOnTheScreenTheUnattendedOneOnTheSerialPort) {
  std::string reason;
  if (!WriteStandInBootFiles(HomeFolder(), reason) && reason.rfind("no ", 0) == 0) OV_SKIP_UNLESS_CI() << reason;
  ASSERT_EQ("", reason);
  std::map<std::string, std::string> consoles;  // entry -> its last console
  std::string entry;
  for (const std::string& line : Lines(HomeFolder().Read("medium/boot/grub/grub.cfg"))) {
    if (line.rfind("menuentry \"", 0) == 0) entry = line.substr(11, line.find('"', 11) - 11);
    std::istringstream words(line);
    for (std::string word; words >> word;)
      if (word.rfind("console=", 0) == 0) consoles[entry] = word.substr(8);
  }
  EXPECT_EQ((std::map<std::string, std::string>{
                {"Recover this computer", "tty0"},
                {"Recover this computer onto the first blank disk, without questions, then power off", "ttyS0,115200"}}),
            consoles);
}

// A removable drive's recovery program, from the same installation, stays
// its owner's program.
TEST_F(RecoveryMediaBuildTest, ARemovableDrivesRecoveryProgramRunsWhateverModeItsInstalledFileHas) {
  CRecoveryMediaBuild::CSettings settings = Removable();
  settings.Boot.TemplateFolder = TemplatesWithoutExecuteBits(HomeFolder());
  CRecoveryMediaBuild build(settings, Texts());
  build.BuildDosRecoveryMedia();
  EXPECT_EQ(0, build.GetErrors().GetSize()) << (build.GetErrors().GetSize() ? RecoveryUtf8(build.GetErrors()[0]) : std::string());
  struct stat st;
  ASSERT_EQ(0, stat((m_Drive + "/Recovery/ovrecover").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777);
  unlink(RecoveryUtf8(build.GetInstructionsFile()).c_str());
}

// Runs the test program's child case (below) as a process of its own: a
// build of the sample system to the removable drive `drive`, in `temp`.
// `shell` runs before it (limits); with `hang` the child stops for good
// once the build collects files, after writing the file "reached".
pid_t StartChildBuild(const std::string& folder, const std::string& shell, bool hang) {
  setenv("OV_RECOVERY_CHILD", folder.c_str(), 1);
  setenv("OV_RECOVERY_CHILD_HANG", hang ? "1" : "0", 1);
  // The child runs its one case whatever shard of the tests this is.
  std::string command = "unset GTEST_TOTAL_SHARDS GTEST_SHARD_INDEX; " + shell + "exec /proc/" + std::to_string(getpid()) +
                        "/exe --gtest_filter=RecoveryMediaBuildChild.DISABLED_Build --gtest_also_run_disabled_tests "
                        ">/dev/null 2>&1";
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ);
  unsetenv("OV_RECOVERY_CHILD");
  unsetenv("OV_RECOVERY_CHILD_HANG");
  return pid;
}

// A volume image that cannot be written (the file size limit of the
// process stops it) ends the guarded block: no recover.cfg, no image, but
// the report files and no temporary tree.
TEST_F(RecoveryMediaBuildTest, FailedVolumeImageEndsTheBuildWithReportsAndNoLeftovers) {
  // 4096 blocks of 512 bytes (dash) or 1 KiB (bash): below the 8 MiB image.
  pid_t pid = StartChildBuild(HomeFolder().Native(), "trap '' XFSZ; ulimit -f 4096; ", false);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::vector<std::string> errors =
      Lines(ReadWhole(RecoveryUtf8(GetFNFromSessionBackupHome(_T("recovery_gen_errors.txt"), 0))));
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(RecoveryUtf8(FormatText(Text(3254), RecoveryText(m_Drive + "/Recovery/rdisk_1.img"))), errors[0]);
  EXPECT_EQ(0, access(RecoveryUtf8(GetFNFromSessionBackupHome(_T("recovery_gen_warnings.txt"), 0)).c_str(), F_OK));
  EXPECT_EQ(0, access(RecoveryUtf8(GetFNFromSessionBackupHome(_T("recovery_gen_file_list.txt"), 0)).c_str(), F_OK));
  for (const char* name : {"rdisk_1.img", "recover.cfg"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(0, access((m_Drive + "/Recovery/" + name).c_str(), F_OK));
  }
  for (const std::string& name : HomeFolder().Names("temp")) EXPECT_EQ(0u, name.rfind("ovindo-instructions-", 0));
}

// A build killed half way leaves its folder, which the next build start
// removes.
TEST_F(RecoveryMediaBuildTest, KilledBuildLeavesNothingAtTheNextStart) {
  pid_t pid = StartChildBuild(HomeFolder().Native(), "", true);
  ASSERT_GT(pid, 0);
  // The child says when it is in the middle of the build; a deadline keeps
  // a broken child from hanging the test.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!HomeFolder().Exists("reached") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(HomeFolder().Exists("reached"));
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  std::vector<std::string> left;
  for (const std::string& name : HomeFolder().Names("temp"))
    if (name.rfind("ovrecovery-", 0) == 0) left.push_back(name);
  ASSERT_EQ(1u, left.size());

  CRecoveryMediaBuild::CSettings settings = Removable();
  CRecoveryMediaBuild build(settings, Texts());
  build.BuildDosRecoveryMedia();
  EXPECT_EQ(0, build.GetErrors().GetSize());
  for (const std::string& name : HomeFolder().Names("temp")) EXPECT_EQ(0u, name.rfind("ovindo-instructions-", 0));
  bool told = false;
  for (int i = 0; i < build.GetWarnings().GetSize(); ++i) told = told || build.GetWarnings()[i] == Text(3955);
  EXPECT_TRUE(told);
}

// The child process of the two tests above; nothing without them.
TEST(RecoveryMediaBuildChild, DISABLED_Build) {
  const char* folder = getenv("OV_RECOVERY_CHILD");
  if (!folder) GTEST_SKIP();
  std::map<int, KString> texts = ov::test::LoadRecoveryTexts(OV_RECOVERY_TEXTS);
  CRecoveryMediaBuild::CSettings s;
  s.MediaType = CRecoveryMediaBuild::MEDIA_REMOVABLE;
  s.TargetDrive = RecoveryText(std::string(folder) + "/stick");
  s.SystemRoot = RecoveryText(std::string(folder) + "/system");
  s.TempFolder = RecoveryText(std::string(folder) + "/temp");
  s.MbrFile = RecoveryText(std::string(folder) + "/system/etc/hostname");
  CRecoveryMediaBuild build(s, [&](int id) { return texts.count(id) ? texts[id] : KString(_T("?")); });
  if (std::string(getenv("OV_RECOVERY_CHILD_HANG")) == "1") {
    build.SetStatusSink([&](int, const KString&) {
      std::ofstream(std::string(folder) + "/reached") << "1";
      for (;;) pause();
    });
  }
  build.BuildDosRecoveryMedia();
}

}  // namespace
