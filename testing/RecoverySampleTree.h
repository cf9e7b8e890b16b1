#pragma once
// A small system tree for the recovery media tests (a root with /etc, a
// boot loader configuration, kernels, two users' homes and the default
// profile, with owners, modes, hard and symbolic links and extended
// attributes), what its image must hold, and a reader of ext4 images
// through debugfs (no mounting).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/ChildProgram.h"
#include "engine/rescue/RecoveryTexts.h"
#include "util/KString.h"

namespace ov::test {

struct CSampleEntry {
  const char* Path;
  char Kind;  // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link (Text names the first name)
  unsigned Mode;
  unsigned Uid, Gid;
  const char* Text;  // contents, link target or first name
  const char* Xattr;  // "user.name=value" or null
  bool InImage;
};

// Owners other than root need a root build to be set on the sample; the
// tests then check them in the image too.
inline const std::vector<CSampleEntry>& SampleEntries() {
  static const std::vector<CSampleEntry> kEntries = {
      {"/etc", 'd', 0755, 0, 0, "", nullptr, true},
      {"/etc/passwd", 'f', 0644, 0, 0,
       "root:x:0:0:root:/root:/bin/sh\nalice:x:1000:1000:Alice:/home/alice:/bin/bash\n"
       "bob:x:1001:1001:Bob:/home/bob:/bin/sh\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n",
       nullptr, true},
      {"/etc/shadow", 'f', 0640, 0, 42, "root:*:19000:0:99999:7:::\n", nullptr, true},
      {"/etc/hostname", 'f', 0644, 0, 0, "sample\n", nullptr, true},
      {"/etc/fstab", 'f', 0644, 0, 0, "UUID=6b1d3c2a-5f4e-4d3c-9b2a-1c0d9e8f7a6b / ext4 errors=remount-ro 0 1\n",
       nullptr, true},
      {"/etc/ssh", 'd', 0755, 0, 0, "", nullptr, true},
      {"/etc/ssh/sshd_config", 'f', 0644, 0, 0, "PermitRootLogin no\n", "user.origin=sample", true},
      // An empty folder, and one whose only file is left out.
      {"/etc/ssh/sshd_config.d", 'd', 0755, 0, 0, "", nullptr, true},
      {"/etc/ssl", 'd', 0755, 0, 0, "", nullptr, true},
      {"/etc/ssl/private", 'd', 0710, 0, 42, "", nullptr, true},
      {"/etc/ssl/private/.rnd", 'f', 0600, 0, 0, "seed\n", nullptr, false},
      {"/etc/localtime", 'l', 0777, 0, 0, "/usr/share/zoneinfo/UTC", nullptr, true},
      // The settings are carried whole, whatever their names end with.
      {"/etc/leftover.tmp", 'f', 0644, 0, 0, "temporary\n", nullptr, true},
      {"/etc/fpc-3.2.2.bak", 'f', 0644, 0, 0, "# kept by a package\n", nullptr, true},
      {"/boot", 'd', 0755, 0, 0, "", nullptr, true},
      {"/boot/grub", 'd', 0755, 0, 0, "", nullptr, true},
      {"/boot/grub/grub.cfg", 'f', 0444, 0, 0, "set default=0\nmenuentry Sample { linux /boot/vmlinuz-6.1.0-sample }\n",
       nullptr, true},
      {"/boot/vmlinuz-6.1.0-sample", 'f', 0644, 0, 0, "not a real kernel\n", nullptr, true},
      {"/boot/initrd.img-6.1.0-sample", 'f', 0644, 0, 0, "not a real ramdisk\n", nullptr, true},
      // A merged system: /lib is a link into /usr, and the modules are
      // found through it.
      {"/usr", 'd', 0755, 0, 0, "", nullptr, true},
      {"/usr/lib", 'd', 0755, 0, 0, "", nullptr, true},
      {"/usr/lib/modules", 'd', 0755, 0, 0, "", nullptr, true},
      {"/usr/lib/modules/6.1.0-sample", 'd', 0755, 0, 0, "", nullptr, true},
      {"/usr/lib/modules/6.1.0-sample/modules.dep", 'f', 0644, 0, 0, "", nullptr, true},
      {"/lib", 'l', 0777, 0, 0, "usr/lib", nullptr, true},
      {"/usr/bin", 'd', 0755, 0, 0, "", nullptr, true},
      {"/usr/bin/sampleapp", 'f', 0755, 0, 0, "#!/bin/sh\n", nullptr, true},
      {"/usr/bin/other", 'f', 0755, 0, 0, "#!/bin/sh\n", nullptr, false},
      {"/home", 'd', 0755, 0, 0, "", nullptr, true},
      {"/home/alice", 'd', 0700, 1000, 1000, "", "user.owner=alice", true},
      {"/home/alice/.bashrc", 'f', 0644, 1000, 1000, "alias ll='ls -l'\n", nullptr, true},
      {"/home/alice/.bashrc.link", 'h', 0644, 1000, 1000, "/home/alice/.bashrc", nullptr, true},
      {"/home/alice/.profile", 'l', 0777, 1000, 1000, ".bashrc", nullptr, true},
      {"/home/alice/.config", 'd', 0755, 1000, 1000, "", nullptr, true},
      {"/home/alice/.config/app.ini", 'f', 0600, 1000, 1000, "[main]\nkey=value\n", "user.comment=hello", true},
      {"/home/alice/.config/autostart", 'd', 0755, 1000, 1000, "", nullptr, true},
      {"/home/alice/.config/autostart/app.desktop", 'f', 0644, 1000, 1000,
       "[Desktop Entry]\nType=Application\nExec=sampleapp --tray\n", nullptr, true},
      {"/home/alice/.cache", 'd', 0700, 1000, 1000, "", nullptr, false},
      {"/home/alice/.cache/thumb", 'f', 0600, 1000, 1000, "cache\n", nullptr, false},
      {"/home/alice/Documents", 'd', 0755, 1000, 1000, "", nullptr, false},
      {"/home/alice/Documents/letter.odt", 'f', 0644, 1000, 1000, "document\n", nullptr, false},
      {"/home/alice/Desktop", 'd', 0755, 1000, 1000, "", nullptr, true},
      {"/home/alice/Desktop/app.desktop", 'f', 0755, 1000, 1000, "[Desktop Entry]\n", nullptr, true},
      {"/home/alice/Desktop/photo.jpg", 'f', 0644, 1000, 1000, "jpeg\n", nullptr, false},
      {"/home/alice/song.mp3", 'f', 0644, 1000, 1000, "mp3\n", nullptr, false},
      {"/home/bob", 'd', 0750, 1001, 1001, "", nullptr, true},
      {"/home/bob/.profile", 'f', 0644, 1001, 1001, "PATH=$HOME/bin:$PATH\n", nullptr, true},
      {"/home/bob/bin", 'd', 0755, 1001, 1001, "", nullptr, true},
      {"/home/bob/bin/tool", 'f', 04755, 1001, 1001, "#!/bin/sh\necho tool\n", nullptr, true},
      // Root's home is carried as the users' are.
      {"/root", 'd', 0700, 0, 0, "", nullptr, true},
      {"/root/.profile", 'f', 0644, 0, 0, "mesg n 2> /dev/null || true\n", nullptr, true},
      {"/root/.bashrc", 'f', 0644, 0, 0, "umask 022\n", nullptr, true},
      {"/root/.cache", 'd', 0700, 0, 0, "", nullptr, false},
      {"/root/.cache/pip", 'f', 0600, 0, 0, "cache\n", nullptr, false},
      // An earlier recovery image in a home never goes into the next one.
      {"/home/bob/Recovery.iso", 'f', 0600, 1001, 1001, "CD001\n", nullptr, false},
      {"/etc/skel", 'd', 0755, 0, 0, "", nullptr, true},
      {"/etc/skel/.bashrc", 'f', 0644, 0, 0, "# new users\n", nullptr, true},
      {"/var", 'd', 0755, 0, 0, "", nullptr, false},
      {"/var/log", 'd', 0755, 0, 0, "", nullptr, false},
      {"/var/log/syslog", 'f', 0640, 0, 4, "log\n", nullptr, false},
      {"/tmp", 'd', 01777, 0, 0, "", nullptr, false},
      {"/tmp/socket-like", 'f', 0644, 0, 0, "runtime\n", nullptr, false},
  };
  return kEntries;
}

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool CanChown() { return geteuid() == 0; }

inline void SetSampleXattr(const std::string& path, const CSampleEntry& e) {
  if (!e.Xattr) return;
  std::string x = e.Xattr;
  size_t eq = x.find('=');
  lsetxattr(path.c_str(), x.substr(0, eq).c_str(), x.c_str() + eq + 1, x.size() - eq - 1, 0);
}

// Makes the sample below `root` (which exists).
inline void MakeSampleTree(const std::string& root) {
  std::vector<std::pair<std::string, const CSampleEntry*>> folders;
  for (const CSampleEntry& e : SampleEntries()) {
    std::string path = root + e.Path;
    switch (e.Kind) {
      case 'd':
        mkdir(path.c_str(), 0755);
        folders.emplace_back(path, &e);
        continue;
      case 'f':
        std::ofstream(path, std::ios::binary) << e.Text;
        chmod(path.c_str(), e.Mode);
        break;
      case 'l':
        symlink(e.Text, path.c_str());
        break;
      case 'h':
        link((root + e.Text).c_str(), path.c_str());
        break;
    }
    if (CanChown()) lchown(path.c_str(), e.Uid, e.Gid);
    if (e.Kind == 'f') chmod(path.c_str(), e.Mode);  // chown clears the set-id bits
    SetSampleXattr(path, e);
  }
  // Folder modes last, so that a 0700 home does not stop its own filling.
  for (auto& [path, e] : folders) {
    if (CanChown()) lchown(path.c_str(), e->Uid, e->Gid);
    chmod(path.c_str(), e->Mode);
    SetSampleXattr(path, *e);
  }
}

// An ext4 file system read through debugfs: `device` may carry an offset
// ("disk.img?offset=1048576").
class CExt4Reader {
 public:
  struct CStat {
    bool Exists = false;
    std::string Type;  // "regular", "directory", "symlink"
    unsigned Mode = 0, Uid = 0, Gid = 0, Links = 0, Inode = 0;
    std::string LinkTarget;
    std::map<std::string, std::string> Xattrs;
  };

  explicit CExt4Reader(std::string device) : m_Device(std::move(device)) {}

  // Runs the commands in one debugfs and returns each one's output.
  std::vector<std::string> Run(const std::vector<std::string>& commands) const {
    char script[] = "/tmp/ovrecovery-debugfs-XXXXXX";
    int fd = mkstemp(script);
    std::string text;
    for (const std::string& c : commands) text += c + "\n";
    (void)!write(fd, text.data(), text.size());
    close(fd);
    std::string out;
    CChildProgram::Run({RecoveryTool("debugfs"), "-f", script, m_Device}, [&](const char* d, size_t n) { out.append(d, n); },
                       nullptr);
    unlink(script);
    std::vector<std::string> parts(commands.size());
    int index = -1;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("debugfs: ", 0) == 0 && index + 1 < static_cast<int>(commands.size()) &&
          line.substr(9) == commands[index + 1]) {
        ++index;
        continue;
      }
      if (index >= 0) parts[index] += line + "\n";
    }
    return parts;
  }

  static CStat ParseStat(const std::string& text) {
    CStat s;
    if (text.find("Inode:") == std::string::npos) return s;
    s.Exists = true;
    std::istringstream lines(text);
    std::string line;
    bool xattrs = false;
    while (std::getline(lines, line)) {
      if (line.rfind("Inode:", 0) == 0) {
        std::sscanf(line.c_str(), "Inode: %u", &s.Inode);
        size_t t = line.find("Type: ");
        if (t != std::string::npos) s.Type = line.substr(t + 6, line.find(' ', t + 6) - t - 6);
        size_t m = line.find("Mode:");
        if (m != std::string::npos) s.Mode = static_cast<unsigned>(std::strtoul(line.c_str() + m + 5, nullptr, 8));
      } else if (line.rfind("User:", 0) == 0) {
        std::sscanf(line.c_str(), "User: %u Group: %u", &s.Uid, &s.Gid);
      } else if (line.rfind("Links:", 0) == 0) {
        std::sscanf(line.c_str(), "Links: %u", &s.Links);
      } else if (line.rfind("Fast link dest: \"", 0) == 0) {
        s.LinkTarget = line.substr(17, line.rfind('"') - 17);
      } else if (line.rfind("Extended attributes:", 0) == 0) {
        xattrs = true;
      } else if (xattrs && line.rfind("  ", 0) == 0) {
        // "  user.comment (5) = "hello""
        std::string name = line.substr(2, line.find(' ', 2) - 2);
        size_t q = line.find(" = \"");
        if (q != std::string::npos) s.Xattrs[name] = line.substr(q + 4, line.rfind('"') - q - 4);
      } else {
        xattrs = false;
      }
    }
    return s;
  }

 private:
  std::string m_Device;
};

// Every entry of the sample that belongs in the image is there with its
// type, mode, owner (in a root run), contents, link target and attributes;
// the ones left out are not.
inline void ExpectImageMatchesSample(const CExt4Reader& image) {
  std::vector<std::string> commands;
  for (const CSampleEntry& e : SampleEntries()) {
    commands.push_back(std::string("stat \"") + e.Path + "\"");
    // A folder's contents are binary: only files are read.
    commands.push_back(e.Kind == 'f' ? std::string("cat \"") + e.Path + "\"" : std::string("help"));
  }
  std::vector<std::string> out = image.Run(commands);
  std::map<std::string, unsigned> inodes;
  for (size_t i = 0; i < SampleEntries().size(); ++i) {
    const CSampleEntry& e = SampleEntries()[i];
    SCOPED_TRACE(e.Path);
    CExt4Reader::CStat s = CExt4Reader::ParseStat(out[2 * i]);
    inodes[e.Path] = s.Inode;
    if (!e.InImage) {
      // A folder that is left out may still be made for a file below it.
      if (e.Kind != 'd') EXPECT_FALSE(s.Exists);
      continue;
    }
    ASSERT_TRUE(s.Exists) << out[2 * i];
    EXPECT_EQ(e.Mode, s.Mode & 07777);
    if (CanChown()) {
      EXPECT_EQ(e.Uid, s.Uid);
      EXPECT_EQ(e.Gid, s.Gid);
    }
    switch (e.Kind) {
      case 'f': EXPECT_EQ("regular", s.Type); EXPECT_EQ(e.Text, out[2 * i + 1]); break;
      case 'd': EXPECT_EQ("directory", s.Type); break;
      case 'l': EXPECT_EQ("symlink", s.Type); EXPECT_EQ(e.Text, s.LinkTarget); break;
      case 'h':
        EXPECT_EQ(2u, s.Links);
        EXPECT_EQ(inodes[e.Text], s.Inode);
        break;
    }
    if (e.Xattr) {
      std::string x = e.Xattr;
      EXPECT_EQ(x.substr(x.find('=') + 1), s.Xattrs[x.substr(0, x.find('='))]);
    }
  }
}

// The English texts of the build, read from the language file's source.
inline std::map<int, KString> LoadRecoveryTexts(const std::string& path) {
  std::map<int, KString> texts;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (line.empty() || !isdigit(static_cast<unsigned char>(line[0])) || eq == std::string::npos) continue;
    texts[std::atoi(line.c_str())] = KString::GetStringFromANSI(line.substr(eq + 1).c_str(), CP_UTF8);
  }
  return texts;
}

}  // namespace ov::test
