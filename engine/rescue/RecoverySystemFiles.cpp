#include "engine/rescue/RecoverySystemFiles.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

#include "engine/base/ChildProgram.h"
#include "engine/base/DBParser.h"
#include "engine/rescue/RecoveryTexts.h"

namespace {

// Parts of a home that a restored system does without: caches, the trash,
// thumbnails and the document folders (the backups hold documents).
const char* const kHomeLeftOut[] = {".cache", ".local/share/Trash", ".thumbnails", ".local/share/recently-used.xbel",
                                    "Documents", "Downloads", "Music", "Pictures", "Videos", "Public"};

// The folders holding shortcuts: only their desktop entries are kept.
const char* const kShortcutFolders[] = {"Desktop", "Templates", ".local/share/applications"};


// The XDG user folders named in the user's user-dirs.dirs
// (XDG_DOCUMENTS_DIR="$HOME/Dokumente"), relative to the home.
std::vector<std::string> UserDirs(const std::string& realHome) {
  std::vector<std::string> dirs;
  std::ifstream in(realHome + "/.config/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("XDG_", 0) != 0 || line.find("_DIR=\"$HOME/") == std::string::npos) continue;
    if (line.rfind("XDG_DESKTOP_DIR", 0) == 0 || line.rfind("XDG_TEMPLATES_DIR", 0) == 0) continue;
    size_t start = line.find("$HOME/") + 6;
    size_t end = line.rfind('"');
    if (end > start) dirs.push_back(line.substr(start, end - start));
  }
  return dirs;
}

}  // namespace

CRecoverySystemFiles::CRecoverySystemFiles(CRecoveryDriveImages& images, CSettings& settings,
                                           CRecoveryDriveImages::CMessageSink sink,
                                           CRecoveryDriveImages::CTextSource texts, CStatusSink status)
    : m_Images(images), m_Settings(settings), m_Sink(std::move(sink)), m_Texts(std::move(texts)),
      m_Status(std::move(status)), m_Root(images.GetRoot()) {}

const std::vector<std::string>& CRecoverySystemFiles::NeverCollected() {
  static const std::vector<std::string> kFolders = {"/proc", "/sys", "/dev", "/run", "/tmp", "/var/tmp",
                                                    "/var/cache", "/var/log", "/lost+found", "/boot/lost+found",
                                                    "/var/run", "/var/lock"};
  return kFolders;
}

void CRecoverySystemFiles::AddExcludedExtensions(CSet& extensions) {
  // Disk images too: an earlier recovery image kept in a home would go
  // into the next one.
  for (const char* e : {".tmp", ".zip", ".rar", ".pdb", ".dmp", ".bak", ".wav", ".mp3", ".mpeg", ".m1v", ".m3u",
                        ".mp2", ".mp2v", ".mpa", ".mpe", ".mpg", ".avi", ".chm", ".hlp", ".iso"})
    extensions.insert(e);
}

void CRecoverySystemFiles::AddFile(const std::string& systemPath) {
  m_Images.AddFileToDriveImage(m_Root + systemPath, &systemPath);
}

int CRecoverySystemFiles::ScanFolderWithExclusions(const std::string& folder, const std::vector<std::string>& masks,
                                                   CSet& folders, const CSet& extensions) {
  std::vector<std::string> all = masks.empty() ? std::vector<std::string>{"*"} : masks;
  m_Sink(2, FormatText(KString(_T("Scannig folder %s")), RecoveryText(folder)));
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    m_Sink(2, FormatText(KString(_T("    Exclude %s")), RecoveryText(*it)));
  // The pseudo file systems, runtime folders, caches and logs are never
  // entered, whatever the lists say.
  for (const std::string& never : NeverCollected()) folders.insert(never);
  return ScanFolder(folder, all, folders, extensions);
}

int CRecoverySystemFiles::ScanFolder(const std::string& folder, const std::vector<std::string>& masks,
                                     const CSet& folders, const CSet& extensions) {
  std::string base = folder == "/" ? "" : folder;
  DIR* dir = opendir((m_Root + (base.empty() ? "/" : base)).c_str());
  if (!dir) {
    // A folder the building user may not read (another user's home, a
    // private key folder) is named among the warnings; a missing one is not.
    if (errno == EACCES) m_Sink(3, FormatText(m_Texts(IDS_RECOVERY_UNREADABLE), RecoveryText(folder)));
    return 1;
  }
  // A scan of all files keeps each folder it enters, also an empty one or
  // one whose files are all left out: the restored system finds its folders
  // with their owners and modes. A scan narrowed by masks keeps only the
  // folders of what it found.
  if (masks.size() == 1 && masks[0] == "*") m_Images.AddFolderToDriveImage(m_Root + base);
  std::vector<std::string> files, subfolders;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    std::string path = base + "/" + name;
    struct stat st;
    if (lstat((m_Root + path).c_str(), &st) != 0) continue;
    (S_ISDIR(st.st_mode) ? subfolders : files).push_back(name);
  }
  closedir(dir);
  // A stable order: the file list and the images read the same on every
  // build of an unchanged system.
  std::sort(files.begin(), files.end());
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string& name : files) {
    std::string path = base + "/" + name;
    if (folders.count(path)) continue;
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > path.rfind('/') && extensions.count(path.substr(dot))) continue;
    if (std::none_of(masks.begin(), masks.end(),
                     [&](const std::string& m) { return fnmatch(m.c_str(), name.c_str(), 0) == 0; }))
      continue;
    AddFile(path);
  }
  for (const std::string& name : subfolders) {
    std::string path = base + "/" + name;
    if (folders.count(path)) continue;
    if (!ScanFolder(path, masks, folders, extensions)) return 0;
  }
  return 1;
}

void CRecoverySystemFiles::CollectSystemFiles() {
  m_Status(0, m_Texts(IDS_RECOVERY_COLLECTING));
  // The boot loader with its configuration, the kernels and their initial
  // ramdisks.
  {
    CSet folders, extensions;
    AddExcludedExtensions(extensions);
    ScanFolderWithExclusions("/boot", {}, folders, extensions);
    for (const char* f : {"/etc/default/grub", "/etc/fstab", "/etc/crypttab", "/etc/kernel-img.conf"})
      AddFile(f);
  }
  // The system's settings, whole: a file of /etc is a setting whatever its
  // name ends with (a package's .bak, a zone's .zip).
  {
    CSet folders = {"/etc/ssl/private/.rnd"};
    CSet extensions;
    ScanFolderWithExclusions("/etc", {}, folders, extensions);
  }
  // The program's own folders, without its queue and temporary files.
  if (!m_Settings.ProgramFolder.empty()) {
    CSet folders = {m_Settings.ProgramFolder + "/queue"};
    CSet extensions = {".tmp", ".zip", ".log", ".rep"};
    CollectProgramFolder(folders, extensions);
    CSet common = {"/var/lib/ovindo/queue"};
    ScanFolderWithExclusions("/var/lib/ovindo", {}, common, extensions);
  }
  // The modules of every kernel in /boot (the newest alone when large
  // folders are skipped): without them a restored kernel finds no disk.
  {
    std::vector<std::string> versions;
    if (DIR* boot = opendir((m_Root + "/boot").c_str())) {
      while (dirent* d = readdir(boot)) {
        std::string name = d->d_name;
        if (name.rfind("vmlinuz-", 0) == 0) versions.push_back(name.substr(8));
      }
      closedir(boot);
    }
    std::sort(versions.begin(), versions.end());
    if (m_Settings.SkipLargeFolders && versions.size() > 1) versions.erase(versions.begin(), versions.end() - 1);
    for (const std::string& v : versions) {
      for (const char* lib : {"/lib/modules/", "/usr/lib/modules/"}) {
        struct stat st;
        std::string path = lib + v;
        if (lstat((m_Root + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
          CSet folders, extensions;
          ScanFolderWithExclusions(path, {}, folders, extensions);
          break;
        }
      }
    }
  }
  m_Status(1, m_Texts(IDS_RECOVERY_COLLECTED));
  SavePackageSelection();
  CollectUserProfiles();
  ReadCustomFileList();
}

void CRecoverySystemFiles::CollectProgramFolder(CSet& folders, const CSet& extensions) {
  const std::string& program = m_Settings.ProgramFolder;
  std::ifstream list(m_Root + program + "/" + PROGRAM_FILES_LIST);
  if (!list) {
    // An installed program folder holds the product alone.
    ScanFolderWithExclusions(program, {}, folders, extensions);
    return;
  }
  // The build's program folder: only the names its list gives, never the
  // test programs and what the tests left beside them.
  std::vector<std::string> masks, subfolders;
  std::string line;
  while (std::getline(list, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.find('/') < line.size() - 1 || line == "./" || line == "../") continue;
    (line.back() == '/' ? subfolders : masks).push_back(line.back() == '/' ? line.substr(0, line.size() - 1) : line);
  }
  // The folder's own files by the names and masks (the scan enters no
  // folder: each is left out), then the listed folders whole.
  CSet onlyFiles = folders;
  if (DIR* dir = opendir((m_Root + program).c_str())) {
    while (dirent* d = readdir(dir)) {
      struct stat st;
      const std::string path = program + "/" + d->d_name;
      if (lstat((m_Root + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) onlyFiles.insert(path);
    }
    closedir(dir);
  }
  if (!masks.empty()) ScanFolderWithExclusions(program, masks, onlyFiles, extensions);
  for (const std::string& name : subfolders) ScanFolderWithExclusions(program + "/" + name, {}, folders, extensions);
}

void CRecoverySystemFiles::SavePackageSelection() {
  struct stat st;
  std::string admin = m_Root + "/var/lib/dpkg";
  if (stat((admin + "/status").c_str(), &st) != 0) return;
  struct CList {
    const char* Name;
    std::vector<std::string> Args;
  };
  std::vector<CList> lists = {{"package-selections.txt", {RecoveryTool("dpkg"), "--admindir=" + admin, "--get-selections"}}};
  // apt-mark reads the running system's apt state only.
  if (m_Root.empty()) lists.push_back({"manual-packages.txt", {RecoveryTool("apt-mark"), "showmanual"}});
  for (const CList& list : lists) {
    std::string out;
    std::string file = m_Settings.TempFolder + "/" + list.Name;
    int code = CChildProgram::Run(list.Args, [&](const char* d, size_t n) { out.append(d, n); }, nullptr);
    std::ofstream f(file, std::ios::binary);
    f << out;
    f.close();
    if (code != 0 || !f) {
      m_Sink(1, FormatText(m_Texts(IDS_RECOVERY_SELECTION_FAILED), RecoveryText(list.Name)));
      unlink(file.c_str());
      continue;
    }
    m_Settings.TempFiles.push_back(file);
    std::string image = std::string("/var/lib/ovindo/recovery/") + list.Name;
    m_Images.AddFileToDriveImage(file, &image, nullptr, 2);
  }
}

void CRecoverySystemFiles::CollectUserProfiles() {
  // The user database of the system: root and the accounts from uid 1000
  // up (below the overflow id), whose home exists; the system's service
  // accounts between them keep their data elsewhere.
  std::ifstream passwd(m_Root + "/etc/passwd");
  std::string line;
  while (std::getline(passwd, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string part;
    while (std::getline(fields, part, ':')) f.push_back(part);
    if (f.size() < 6) continue;
    unsigned long uid = std::strtoul(f[2].c_str(), nullptr, 10);
    if ((uid != 0 && uid < 1000) || uid >= 65534 || f[5].empty() || f[5][0] != '/' || f[5] == "/") continue;
    struct stat st;
    if (stat((m_Root + f[5]).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    CollectUserProfile(f[5], f[0]);
  }
  // The default profile that new accounts start from.
  CollectUserProfile("/etc/skel", std::string());
}

void CRecoverySystemFiles::CollectUserProfile(const std::string& home, const std::string& user) {
  CSet extensions;
  AddExcludedExtensions(extensions);
  CSet folders;
  for (const char* p : kHomeLeftOut) folders.insert(home + "/" + p);
  for (const std::string& p : UserDirs(m_Root + home)) folders.insert(home + "/" + p);
  for (const char* p : {".local/share/ovindo/queue", ".local/share/ovindo/temp"}) folders.insert(home + "/" + p);
  // Shortcut folders: skipped by the profile's scan, then scanned for their
  // desktop entries alone.
  for (const char* p : kShortcutFolders) {
    std::string folder = home + "/" + p;
    folders.insert(folder);
    CSet none, noExtensions;
    ScanFolderWithExclusions(folder, {"*.desktop", "*.directory"}, none, noExtensions);
  }
  ScanFolderWithExclusions(home, {}, folders, extensions);
  // The account picture.
  if (!user.empty()) {
    AddFile(home + "/.face");
    AddFile("/var/lib/AccountsService/icons/" + user);
    AddFile("/var/lib/AccountsService/users/" + user);
  }
  // Autostart entries (scanned with an empty folder set, so nothing in them
  // is left out but by extension), and the programs they start.
  CSet none;
  ScanFolderWithExclusions(home + "/.config/autostart", {}, none, extensions);
  AddAutostartPrograms(home);
}

void CRecoverySystemFiles::AddAutostartPrograms(const std::string& home) {
  DIR* dir = opendir((m_Root + home + "/.config/autostart").c_str());
  if (!dir) return;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name.size() < 8 || name.compare(name.size() - 8, 8, ".desktop") != 0) continue;
    std::ifstream entry(m_Root + home + "/.config/autostart/" + name);
    std::string line;
    while (std::getline(entry, line)) {
      if (line.rfind("Exec=", 0) != 0) continue;
      std::string program = line.substr(5);
      program = program.substr(0, program.find(' '));
      if (!program.empty() && program[0] == '"') program = program.substr(1, program.find('"', 1) - 1);
      if (program.empty()) break;
      if (program[0] == '/') {
        AddFile(program);
      } else {
        for (const char* folder : {"/usr/local/bin/", "/usr/bin/", "/bin/"}) {
          std::string path = folder + program;
          if (access((m_Root + path).c_str(), F_OK) == 0) {
            AddFile(path);
            break;
          }
        }
      }
      break;
    }
  }
  closedir(dir);
}

void CRecoverySystemFiles::ReadCustomFileList() {
  if (m_Settings.CustomListPath.empty() || access(m_Settings.CustomListPath.c_str(), R_OK) != 0) return;
  CDBParser parser(RecoveryText(m_Settings.CustomListPath), CHARSET_UTF8);
  if (!parser.Parse(CDBParser::PARSE_INI)) return;
  struct CSection {
    std::string Title;
    std::vector<std::string> Masks;
    CSet Folders, Extensions;
  };
  std::vector<CSection> sections;
  while (parser.GetNextLine() == 1) {
    std::string title = RecoveryUtf8(parser.GetIniBlockTitle());
    if (title.empty()) continue;
    if (sections.empty() || sections.back().Title != title) sections.push_back({title, {}, {}, {}});
    if (parser.GetFieldCount() < 2) continue;
    std::string key = RecoveryUtf8(parser.GetField(0));
    std::string value = RecoveryUtf8(parser.GetField(1));
    std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    if (key == "INCLUDE_EXT") sections.back().Masks.push_back(value);
    else if (key == "EXCLUDE_EXT") sections.back().Extensions.insert(value);
    else if (key == "EXCLUDE_FOLDER") sections.back().Folders.insert(value);
  }
  for (CSection& s : sections) {
    std::string title = s.Title;
    while (title.size() > 1 && title.back() == '/') title.pop_back();
    struct stat st;
    if (title.empty() || title[0] != '/' || lstat((m_Root + title).c_str(), &st) != 0) {
      // The build runs on without the user: the message is a warning of the
      // build, not a box that waits for an answer.
      m_Sink(3, FormatText(m_Texts(IDS_RECOVERY_CUSTOM_MISSING), RecoveryText(title),
                           RecoveryText(m_Settings.CustomListPath)));
      continue;
    }
    if (S_ISDIR(st.st_mode))
      ScanFolderWithExclusions(title, s.Masks, s.Folders, s.Extensions);
    else
      AddFile(title);
  }
}
