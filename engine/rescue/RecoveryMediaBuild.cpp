#include "engine/rescue/RecoveryMediaBuild.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/base/BackupFileNames.h"
#include "engine/base/ChildProgram.h"
#include "engine/base/PrivateFiles.h"
#include "platform/win32/Handle.h"
#include "engine/rescue/RecoverySystemFiles.h"
#include "engine/rescue/RecoveryTexts.h"
#include "util/DynamicMemoryBlock.h"
#include "util/FileUtil.h"
#include "util/KDateUtil.h"
#include "util/PathUtil.h"
#include "util/ThreadManager.h"

namespace {

const char kBuildPrefix[] = "ovrecovery-";
const char kLockName[] = "build.lock";
const char kPartialName[] = "partial";  // holds the path of the image being written

std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines, const char* end) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& l : lines) out << l << end;
  out.close();
  return static_cast<bool>(out);
}

// A copy that is its owner's alone (the medium holds the system's secrets);
// a `program` is its owner's to run whatever its source's mode (an
// installation may have dropped the bits), another file where its source is.
bool CopyPlain(const std::string& from, const std::string& to, bool program = false) {
  std::ifstream in(from, std::ios::binary);
  struct stat st;
  if (!in || stat(from.c_str(), &st) != 0) return false;
  bool made = false;
  if (!MakePrivateFile(RecoveryText(to), made)) return false;
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  out.close();
  // A file system that keeps no modes refuses chmod: the place's check
  // warns of that; the copy itself is whole.
  chmod(to.c_str(), (program || (st.st_mode & 0100)) ? 0700 : 0600);
  return static_cast<bool>(out);
}

// The report files are the build's own: they name every file collected.
void SaveReport(const KStringArray& lines, const TCHAR* name) {
  const KString path = GetFNFromSessionBackupHome(name, 0);
  bool made = false;
  MakePrivateFile(path, made);
  lines.SaveToFile(path, 0, CHARSET_ANSI);
  NarrowToOwner(path);
}

DWORD BuildThreadProc(LPVOID argument) {
  static_cast<CRecoveryMediaBuild*>(argument)->BuildDosRecoveryMedia();
  return 0;
}

}  // namespace

CRecoveryMediaBuild::CRecoveryMediaBuild(const CSettings& settings, CTextSource texts)
    : m_Settings(settings), m_Texts(std::move(texts)) {}

CRecoveryMediaBuild::~CRecoveryMediaBuild() {
  Wait();
  if (m_hThread) CloseHandle(m_hThread);
}

BOOL CRecoveryMediaBuild::Start() {
  if (m_hThread) return FALSE;
  m_hThread = CThreadManager::Create(BuildThreadProc, this, 0, 0);
  return m_hThread != nullptr;
}

BOOL CRecoveryMediaBuild::OnQueryCancel() const { return !m_hThread || !CThreadManager::IsThreadWorking(m_hThread); }

void CRecoveryMediaBuild::Wait() {
  if (m_hThread) CThreadManager::WaitForThread(m_hThread);
}

const std::vector<int>& CRecoveryMediaBuild::RecoverTextIds() {
  static const std::vector<int> kIds = [] {
    std::vector<int> ids;
    for (int id = 3190; id <= 3213; ++id) ids.push_back(id);
    ids.push_back(352);
    for (int id = 3215; id <= 3221; ++id) ids.push_back(id);
    for (int id : {3298, 3303, 3304, 3349, 3957, 3963}) ids.push_back(id);
    return ids;
  }();
  return kIds;
}

void CRecoveryMediaBuild::Report(int type, const KString& text) {
  if (type == 1) m_Errors.Add(text);
  if (type == 3) m_Warnings.Add(text);
}

void CRecoveryMediaBuild::ReportBuildError(int textId, const KString& argument) {
  Report(1, FormatText(m_Texts(textId), argument));
}

int CRecoveryMediaBuild::RemoveStaleBuilds(const std::string& tempFolder) {
  int removed = 0;
  DIR* dir = opendir(tempFolder.c_str());
  if (!dir) return 0;
  std::vector<std::string> stale;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name.rfind(kBuildPrefix, 0) != 0) continue;
    std::string folder = tempFolder + "/" + name;
    // Only this user's own build folders: another user's folder in a shared
    // temporary folder could name any file as its partial image.
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    int fd = open((folder + "/" + kLockName).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // A folder without its lock file was killed before it made one.
    bool free = fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    if (free) stale.push_back(folder);
  }
  closedir(dir);
  for (const std::string& folder : stale) {
    std::ifstream partial(folder + "/" + kPartialName);
    std::string path;
    if (std::getline(partial, path) && !path.empty()) unlink(path.c_str());
    if (DeleteDirectory(RecoveryText(folder))) ++removed;
  }
  return removed;
}

int CRecoveryMediaBuild::CheckPlace(const std::string& folder) {
  // A file made private there shows whether the file system keeps modes
  // (FAT and the like show every file as everyone's, whatever is asked).
  std::string probe = folder + "/.ovindo-place-XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd >= 0) {
    struct stat st;
    const bool open = fchmod(fd, 0600) != 0 || fstat(fd, &st) != 0 || (st.st_mode & 077) != 0;
    close(fd);
    unlink(probe.c_str());
    if (open) return IDS_RECOVERY_PLACE_NO_MODES;
  }
  struct stat st;
  if (stat(folder.c_str(), &st) == 0 && (st.st_mode & 022) != 0 && !(st.st_mode & S_ISVTX))
    return IDS_RECOVERY_PLACE_SHARED;
  return 0;
}

std::string CRecoveryMediaBuild::FindFirstDisk() {
  // The first whole disk of the kernel's list that is no loop, RAM,
  // optical or zram device.
  DIR* dir = opendir("/sys/block");
  if (!dir) return std::string();
  std::vector<std::string> disks;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name[0] == '.' || name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0 || name.rfind("sr", 0) == 0 ||
        name.rfind("zram", 0) == 0 || name.rfind("dm-", 0) == 0 || name.rfind("md", 0) == 0)
      continue;
    disks.push_back(name);
  }
  closedir(dir);
  std::sort(disks.begin(), disks.end());
  return disks.empty() ? std::string() : "/dev/" + disks.front();
}

bool CRecoveryMediaBuild::WriteSectorZero(const std::string& path) {
  std::string disk = FindFirstDisk();
  char sector[512];
  int fd = disk.empty() ? -1 : open(disk.c_str(), O_RDONLY | O_CLOEXEC);
  bool read = fd >= 0 && pread(fd, sector, 512, 0) == 512;
  if (fd >= 0) close(fd);
  if (!read) {
    // Reading a disk needs rights the user may not have: the medium is
    // made without the boot record, which the recovery program then leaves
    // as GRUB's installation on the restored system writes it.
    Report(3, FormatText(m_Texts(IDS_RECOVERY_SECTOR0_READ), RecoveryText(disk)));
    m_bSectorZeroUnread = true;
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(sector, 512);
  out.close();
  if (!out) ReportBuildError(IDS_RECOVERY_SECTOR0_WRITE, RecoveryText(path));
  return static_cast<bool>(out);
}

bool CRecoveryMediaBuild::IsBootRecordFile(const std::string& path) {
  if (path.empty()) return false;
  std::ifstream in(path, std::ios::binary);
  char sector[513];
  in.read(sector, sizeof sector);
  // One sector ending with the boot signature 55 AA: what the recovery
  // program takes the boot code from.
  return in.gcount() == 512 && static_cast<unsigned char>(sector[510]) == 0x55 &&
         static_cast<unsigned char>(sector[511]) == 0xAA;
}

void CRecoveryMediaBuild::PrependToInstructions(const KString& paragraph) {
  if (m_InstructionsFile.IsEmpty()) return;
  const std::string path = RecoveryUtf8(m_InstructionsFile);
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Wrapped as the rest of the file, at 76 columns.
  std::string wrapped, line;
  std::istringstream words(RecoveryUtf8(paragraph));
  for (std::string word; words >> word;) {
    if (!line.empty() && line.size() + 1 + word.size() > 76) {
      wrapped += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) wrapped += line + "\n";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << wrapped << "\n" << text;
}

bool CRecoveryMediaBuild::WriteInstructionFile() {
  std::string tempFolder = m_Settings.TempFolder.IsEmpty() ? RecoveryUtf8(GetTempDirectory())
                                                           : RecoveryUtf8(m_Settings.TempFolder);
  std::string path = tempFolder + "/ovindo-instructions-XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return false;
  close(fd);
  KString date;
  KDateUtil::TimeToCTimeText(time(nullptr), date);
  CRecoveryDriveImages volumes(RecoveryUtf8(m_Settings.SystemRoot), [](int, const KString&) {},
                               m_Texts);
  KString disks;
  for (size_t i = 0; i < volumes.GetDriveCount(); ++i) {
    CRecoveryDriveImages::CDriveEntry& d = volumes.GetDrive(i);
    struct statvfs fs;
    std::string real = RecoveryUtf8(m_Settings.SystemRoot) + d.MountPoint;
    if (statvfs(real.c_str(), &fs) != 0) continue;
    // The volume's mount point stands where a drive letter would.
    KString line;
    line.Format(_T("%s  %12s  (%I64u MB/%I64u MB)\r\n"), static_cast<const TCHAR*>(RecoveryText(d.MountPoint)),
                static_cast<const TCHAR*>(RecoveryText(d.Label)),
                static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize / 1048576,
                static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize / 1048576);
    disks += line;
  }
  KStringArray names, values;
  names.Add(_T("$(DATE)"));
  values.Add(date);
  names.Add(_T("$(DISKS)"));
  values.Add(disks);
  names.Add(_T("$(NAME)"));
  values.Add(m_Settings.ProgramName);
  KString templ = GetProgramFolderFileName(m_Settings.MediaType == MEDIA_CD_IMAGE
                                               ? _T("imgfiles/recovery_cd_instructions.txt")
                                               : _T("imgfiles/recovery_hd_instructions.txt"));
  CDynamicMemoryBlock block(4096, 4096);
  // Values are text: a volume label can never pull another file in.
  bool ok = block.AppendFileWithVariables(templ, names, values, CDynamicMemoryBlock::VALUES_AS_TEXT);
  if (ok) {
    block.SetSize(block.GetSize() - 2);  // without the terminator the block adds
    ok = block.Save(RecoveryText(path));
  }
  if (!ok) {
    unlink(path.c_str());
    m_InstructionsFile.Empty();
    return false;
  }
  m_InstructionsFile = RecoveryText(path);
  return true;
}

void CRecoveryMediaBuild::BuildDosRecoveryMedia() {
  auto status = [&](int line, const KString& text) {
    if (m_Status) m_Status(line, text);
  };
  auto progress = [&](unsigned percent) {
    if (m_Progress) m_Progress(percent);
  };
  const bool cd = m_Settings.MediaType == MEDIA_CD_IMAGE;
  std::string temp = m_Settings.TempFolder.IsEmpty() ? RecoveryUtf8(GetTempDirectory())
                                                     : RecoveryUtf8(m_Settings.TempFolder);
  while (temp.size() > 1 && temp.back() == '/') temp.pop_back();
  if (RemoveStaleBuilds(temp) > 0) Report(3, m_Texts(IDS_RECOVERY_STALE_REMOVED));

  // The build's private folder, locked while the build runs.
  std::string build = temp + "/" + kBuildPrefix + "XXXXXX";
  if (!mkdtemp(build.data())) {
    ReportBuildError(IDS_RECOVERY_IMAGE_CREATE, RecoveryText(build));
    build.clear();
  } else {
    m_nLockFd = open((build + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_nLockFd >= 0) flock(m_nLockFd, LOCK_EX);
  }
  const std::string fileList = RecoveryUtf8(GetFNFromSessionBackupHome(_T("recovery_gen_file_list.txt"), 0));
  auto sink = [&](int type, const KString& text) { Report(type, text); };
  const std::string imagePath = RecoveryUtf8(m_Settings.ImagePath);
  const std::string partial = imagePath + ".part";

  // 1-3: the files of the rescue system's root and the working folder.
  std::string work;
  if (cd)
    work = build.empty() ? std::string() : build + "/medium";
  else
    work = RecoveryUtf8(m_Settings.TargetDrive) + "/Recovery";
  CRecoveryBootMedia::CSettings bootSettings = m_Settings.Boot;
  if (bootSettings.TemplateFolder.empty()) bootSettings.TemplateFolder = RecoveryUtf8(GetProgramFolderFileName(_T("imgfiles")));
  CRecoveryBootMedia boot(bootSettings);
  std::vector<std::pair<std::string, std::string>> bootFiles;  // (source, name) for the removable drive
  auto addBootFile = [&](const std::string& source, const std::string& name) {
    if (cd ? boot.AddBootFile(source, name) : CopyPlain(source, work + "/" + name)) return true;
    return false;
  };
  // 4: the previous file list goes; the working folder is made.
  unlink(fileList.c_str());
  if (!work.empty() && !MakeDirectory(RecoveryText(work))) ReportBuildError(IDS_RECOVERY_ADD_FAILED, RecoveryText(work));
  // The Recovery folder of a removable drive is its owner's alone.
  if (!cd && !work.empty()) chmod(work.c_str(), 0700);
  // Custom boot files: paths of this system, one a line, put into the
  // rescue system under the same path.
  KStringArray custom;
  custom.ReadFromFile(RecoveryText(bootSettings.TemplateFolder + "/custom_sysfiles.txt"), 1024, 1, CHARSET_UTF8);
  for (int i = 0; i < custom.GetSize(); ++i) {
    std::string path = RecoveryUtf8(custom[i]);
    if (path.empty() || path[0] == '#') continue;
    if (!addBootFile(path, path[0] == '/' ? path.substr(1) : path))
      ReportBuildError(IDS_RECOVERY_ADD_FAILED, RecoveryText(path));
  }
  if (!cd) {
    // The recovery program goes with the files: the drive is started by a
    // rescue system of the user's choice.
    const std::string program = bootSettings.TemplateFolder + "/ovrecover";
    if (!CopyPlain(program, work + "/ovrecover", true)) ReportBuildError(IDS_RECOVERY_ADD_FAILED, RecoveryText(program));
  }
  // 5: the instruction file.
  WriteInstructionFile();

  // 8: the working folder on the image's file system: its images count twice.
  struct stat a, b;
  bool sameDrive = cd && !build.empty() && stat(build.c_str(), &a) == 0 &&
                   stat(Folder(imagePath).c_str(), &b) == 0 && a.st_dev == b.st_dev;

  CRecoveryDriveImages images(RecoveryUtf8(m_Settings.SystemRoot), sink, m_Texts);
  CRecoverySystemFiles::CSettings collect;
  collect.ProgramFolder = RecoveryUtf8(m_Settings.ProgramFolder);
  collect.TempFolder = build.empty() ? temp : build;
  collect.SkipLargeFolders = m_Settings.SkipLargeFolders != 0;
  collect.CustomListPath = RecoveryUtf8(GetFNFromSessionBackupHome(_T("recovery_cd_custom_filelist.txt"), 0));

  std::vector<std::string> cfg;
  // 8-18: the guarded block; a failed volume image ends it.
  do {
    if (build.empty() || work.empty()) break;
    // 9: the system's files.
    CRecoverySystemFiles files(images, collect, sink, m_Texts, status);
    files.CollectSystemFiles();

    // 10: sizes against free space.
    uint64_t total = 0;
    for (size_t i = 0; i < images.GetDriveCount(); ++i) {
      images.PrepareDriveImage(i, fileList);
      uint64_t estimate = images.GetDriveImageSize(images.GetDrive(i)) / 10 * 7;
      total += sameDrive ? 2 * estimate : estimate;
      struct statvfs fs;
      if (!sameDrive && cd && statvfs(work.c_str(), &fs) == 0 &&
          static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < estimate) {
        KString text;
        text.Format(m_Texts(IDS_RECOVERY_NO_SPACE), estimate / 1048576,
                    static_cast<const TCHAR*>(RecoveryText(work)));
        Report(1, text);
      }
    }
    struct statvfs fs;
    if (cd && statvfs(Folder(imagePath).c_str(), &fs) == 0 &&
        static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < total) {
      KString text;
      text.Format(m_Texts(IDS_RECOVERY_NO_SPACE), total / 1048576,
                  static_cast<const TCHAR*>(RecoveryText(Folder(imagePath))));
      Report(1, text);
    }

    // 11: the boot record, the messages, the layout and readme.txt.
    std::string mbr = RecoveryUtf8(m_Settings.MbrFile);
    if (mbr.empty()) {
      mbr = build + "/recover.mbr";
      if (!WriteSectorZero(mbr)) mbr.clear();
    }
    if (!mbr.empty()) addBootFile(mbr, "recover.mbr");
    if (!IsBootRecordFile(mbr)) {
      // The user learns now, not at the recovery, that the restored disk
      // will lack its boot code: among the warnings (unless the unread
      // sector was named already) and at the head of the instructions.
      const KString note = m_Texts(IDS_RECOVERY_NO_BOOT_CODE);
      if (!m_bSectorZeroUnread) Report(3, note);
      PrependToInstructions(note);
    }
    {
      std::vector<std::string> lines;
      for (int id : RecoverTextIds()) lines.push_back(RecoveryUtf8(m_Texts(id)));
      if (!WriteLines(build + "/recover.txt", lines, "\n"))
        ReportBuildError(IDS_RECOVERY_MESSAGES_FILE, RecoveryText(build + "/recover.txt"));
      else
        addBootFile(build + "/recover.txt", "recover.txt");
    }
    addBootFile(images.GetSourceOf("/etc/fstab"), "recover.fstab");
    // The partition layout of the disk that holds the system, for the
    // person who restores it onto a disk of another size.
    if (RecoveryUtf8(m_Settings.SystemRoot) == "/") {
      std::string layout = build + "/recover.layout", disk = FindFirstDisk(), text;
      int code = disk.empty() ? -1
                              : CChildProgram::Run({RecoveryTool("sfdisk"), "--dump", disk},
                                                   [&](const char* d, size_t n) { text.append(d, n); }, nullptr);
      if (code == 0 && WriteLines(layout, {text}, ""))
        addBootFile(layout, "recover.layout");
      else
        Report(3, FormatText(m_Texts(IDS_RECOVERY_LAYOUT_UNREAD), RecoveryText(disk)));
    }
    if (!m_InstructionsFile.IsEmpty()) CopyPlain(RecoveryUtf8(m_InstructionsFile), work + "/readme.txt");

    // 12-13: the volume images.
    status(2, m_Texts(IDS_RECOVERY_WRITING_IMAGES));
    bool failed = false;
    for (size_t i = 0; i < images.GetDriveCount() && !failed; ++i) {
      CRecoveryDriveImages::CDriveEntry& d = images.GetDrive(i);
      std::string name = "rdisk_" + std::to_string(i + 1) + ".img";
      uint64_t size = 0;
      int result = images.GenerateDiskImage(i, work + "/" + name, build + "/stage_" + std::to_string(i + 1), size);
      DeleteDirectory(RecoveryText(build + "/stage_" + std::to_string(i + 1)));
      if (result != CRecoveryDriveImages::IMAGE_OK) {
        unlink((work + "/" + name).c_str());
        failed = true;
        break;
      }
      // index,sectors,uuid,file system,mount point (last: it may hold commas)
      cfg.push_back(std::to_string(i + 1) + "," + std::to_string(size / 512) + "," + d.Uuid +
                    "," + (d.FsType == "vfat" ? "vfat" : "ext4") + "," + d.MountPoint);
    }
    if (failed) break;

    // 14: recover.cfg beside the other boot files.
    if (!WriteLines(build + "/recover.cfg", cfg, "\n"))
      Report(1, KString(_T("Can't save configuration file")));
    else
      addBootFile(build + "/recover.cfg", "recover.cfg");

    // 15: a removable drive keeps its Recovery folder.
    if (!cd) {
      work.clear();
      break;
    }
    // 16: the rescue system's boot files.
    std::string reason;
    if (!boot.HasKernel()) {
      // Where the build looked and what the user does: the generic boot
      // failure would name a missing file only.
      Report(1, FormatText(m_Texts(IDS_RECOVERY_NO_KERNEL), RecoveryText(boot.GetKernelRelease()),
                           RecoveryText(boot.GetKernelImage()), RecoveryText(boot.GetModulesFolder())));
      break;
    }
    if (!boot.WriteBootFiles(work, reason)) {
      ReportBuildError(IDS_RECOVERY_BOOT_FAILED, RecoveryText(reason));
      break;
    }
    status(3, m_Texts(IDS_RECOVERY_WRITING_MEDIUM));
    // 17: the image, written under a temporary name that the build's
    // folder records, so that a killed build's half image goes at the next
    // start; renamed into place when complete.
    std::ofstream(build + "/" + kPartialName) << partial << "\n";
    unlink(partial.c_str());
    // The image is its owner's alone before anything goes in (the writer
    // keeps the file it finds).
    bool made = false;
    if (!MakePrivateFile(RecoveryText(partial), made) || !boot.WriteIso(work, partial, progress, reason) ||
        rename(partial.c_str(), imagePath.c_str()) != 0) {
      unlink(partial.c_str());
      ReportBuildError(IDS_RECOVERY_ISO_FAILED, RecoveryText(imagePath + (reason.empty() ? "" : ": " + reason)));
    }
    progress(0);
  } while (false);

  // 19-20: the working folder and the build's own files go.
  if (cd && !work.empty()) DeleteDirectory(RecoveryText(work));
  images.Release();
  for (const std::string& f : collect.TempFiles) unlink(f.c_str());
  if (!build.empty()) DeleteDirectory(RecoveryText(build));
  if (m_nLockFd >= 0) {
    close(m_nLockFd);
    m_nLockFd = -1;
  }
  // Where the medium went: other accounts must not reach it.
  const std::string place = cd ? Folder(imagePath) : RecoveryUtf8(m_Settings.TargetDrive);
  if (access(cd ? imagePath.c_str() : (place + "/Recovery").c_str(), F_OK) == 0)
    if (const int problem = CheckPlace(place)) Report(3, FormatText(m_Texts(problem), RecoveryText(place)));
  // 21: the report files.
  SaveReport(m_Errors, _T("recovery_gen_errors.txt"));
  SaveReport(m_Warnings, _T("recovery_gen_warnings.txt"));
}
