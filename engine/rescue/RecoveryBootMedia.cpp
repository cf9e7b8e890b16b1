/*
 * Builds the tree of a bootable recovery medium and packs it into an ISO image. The constructor
 * settles which kernel and modules folder are used, and AddBootFile then collects extra files for
 * the rescue root. WriteBootFiles fills the medium's folder: it copies the kernel, resolves the
 * modules, packs the initramfs and has GRUB's tools build one boot image for BIOS and one for
 * UEFI. WriteIso must run after it on the same folder, because its arguments name those two
 * images. A failing step returns false and passes its explanation up through the caller's reason
 * string.
 */
#include "engine/rescue/RecoveryBootMedia.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "engine/base/ChildProgram.h"
#include "engine/rescue/RecoveryTexts.h"

namespace {

// Brings a file name and a "depends=" name to one spelling, so that both can serve as map keys:
// "kernel/x/usb-storage.ko" and "usb-storage" both become "usb_storage".
std::string ModuleName(std::string file) {
  size_t slash = file.rfind('/');
  if (slash != std::string::npos) file = file.substr(slash + 1);
  size_t dot = file.find(".ko");
  if (dot != std::string::npos) file = file.substr(0, dot);
  std::replace(file.begin(), file.end(), '-', '_');
  return file;
}

// Maps each module's normalised name to its path relative to base. When two files share a name,
// emplace keeps the first one met. A folder that cannot be opened adds nothing and is no error.
void WalkModules(const std::string& base, const std::string& rel, std::map<std::string, std::string>& found) {
  DIR* dir = opendir((base + "/" + rel).c_str());
  if (!dir) return;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    std::string path = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    // lstat does not follow symbolic links, so a linked folder is never entered and the recursion
    // cannot run in circles.
    if (lstat((base + "/" + path).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      WalkModules(base, path, found);
    else if (name.size() > 3 && name.compare(name.size() - 3, 3, ".ko") == 0)
      found.emplace(ModuleName(name), path);
  }
  closedir(dir);
}

// The "depends=" record of a module's .modinfo section: comma-separated
// names. The section's records are NUL-terminated "key=value" texts.
std::vector<std::string> ModuleDepends(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  // The length is given because the text starts with a NUL, at which a plain C string would end.
  // That NUL ties the match to the start of a record, so a longer key that merely ends in
  // "depends=" is not taken.
  static const std::string kKey("\0depends=", 9);
  size_t at = bytes.find(kKey);
  if (at == std::string::npos) return names;
  size_t start = at + kKey.size();
  size_t end = bytes.find('\0', start);
  // An empty list gives no names. Without a closing NUL, end is npos and substr simply takes the
  // rest of the bytes.
  std::istringstream list(bytes.substr(start, end - start));
  std::string name;
  while (std::getline(list, name, ','))
    if (!name.empty()) names.push_back(ModuleName(name));
  return names;
}

std::string KernelRelease() {
  struct utsname u;
  return uname(&u) == 0 ? u.release : "";
}

// Both output streams go into one buffer, so a failing tool's own words become the reason. A
// negative code takes the text from error instead, and a silent failure gives its exit code.
bool Run(const std::vector<std::string>& args, std::string& reason) {
  std::string out;
  auto keep = [&](const char* d, size_t n) { out.append(d, n); };
  std::string error;
  int code = CChildProgram::Run(args, keep, keep, &error);
  if (code == 0) return true;
  reason = args[0] + ": " + (code < 0 ? error : out.empty() ? "exit code " + std::to_string(code) : out);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return false;
}

bool CopyFile(const std::string& from, const std::string& to, std::string& reason) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) {
    reason = (!in ? from : to) + ": " + strerror(errno);
    return false;
  }
  // Inserting a stream buffer that yields no characters sets failbit, so an empty source counts as
  // a failure too.
  out << in.rdbuf();
  // Closing before the check flushes the last buffered bytes, so a write error that shows only
  // then is still reported.
  out.close();
  if (!out) reason = to + ": " + strerror(errno);
  return static_cast<bool>(out);
}

// newc cpio records: "070701", thirteen 8-digit hexadecimal fields, the
// name with its NUL, padded to 4 bytes, then the data padded to 4 bytes.
class CCpioWriter {
 public:
  explicit CCpioWriter(gzFile out) : m_Out(out) {}
  bool Add(const std::string& name, uint32_t mode, const std::string& data, uint32_t rdevMajor = 0,
           uint32_t rdevMinor = 0) {
    // 6 characters of magic and 13 fields of 8 make 110, plus the NUL that snprintf adds. The NUL
    // is not part of the record, which is why only 110 bytes are taken below.
    char header[111];
    // Owner, group and time are written as 0, so the entries belong to root whoever builds the
    // medium. The fresh inode number keeps entries from being taken for hard links of one another.
    // The name's size includes its NUL.
    snprintf(header, sizeof header, "070701%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X%08X", ++m_Ino, mode, 0u,
             0u, (mode & S_IFMT) == S_IFDIR ? 2u : 1u, 0u, static_cast<unsigned>(data.size()), 0u, 0u, rdevMajor,
             rdevMinor, static_cast<unsigned>(name.size() + 1), 0u);
    std::string record(header, 110);
    record += name;
    record += '\0';
    // Header and name are padded together: for "init" 110 + 5 = 115 bytes, so one NUL brings it to
    // 116. The outer remainder turns a padding of 4 into 0. The data then starts aligned, so its
    // own size alone decides its padding.
    record.append((4 - record.size() % 4) % 4, '\0');
    record += data;
    record.append((4 - data.size() % 4) % 4, '\0');
    return gzwrite(m_Out, record.data(), static_cast<unsigned>(record.size())) == static_cast<int>(record.size());
  }

 private:
  gzFile m_Out;
  uint32_t m_Ino = 0;
};

}  // namespace

// Names must be written as ModuleName returns them, with underscores and no suffix, because
// ResolveModules looks them up as they stand. Their order also sets the load order wherever
// dependencies leave it open.
const std::vector<std::string>& CRecoveryBootMedia::WantedModules() {
  // Disks of virtual machines and computers (virtio, SATA/PATA, NVMe, USB),
  // the optical drive and its file system, and the file systems of the
  // volume images.
  static const std::vector<std::string> kNames = {
      "virtio_pci", "virtio_blk", "virtio_scsi", "ata_piix", "ata_generic", "ahci", "nvme", "sd_mod",
      "sr_mod", "isofs", "ext4", "crc32c_generic", "crc32c_intel", "vfat", "nls_cp437", "nls_ascii",
      "nls_utf8", "xhci_pci", "ehci_pci", "ohci_pci", "uhci_hcd", "usb_storage", "uas"};
  return kNames;
}

// The two defaults are filled in independently. A caller that names another kernel image must name
// its modules folder as well, since modules fit only the kernel they were built for.
CRecoveryBootMedia::CRecoveryBootMedia(const CSettings& settings) : m_Settings(settings) {
  std::string release = KernelRelease();
  if (m_Settings.KernelImage.empty()) m_Settings.KernelImage = "/boot/vmlinuz-" + release;
  if (m_Settings.ModulesFolder.empty()) m_Settings.ModulesFolder = "/lib/modules/" + release;
}

std::string CRecoveryBootMedia::RunningRelease() { return KernelRelease(); }

std::string CRecoveryBootMedia::GetKernelRelease() const {
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is the name.
  // "/boot/vmlinuz-test" gives "test", while a bare "vmlinuz-" falls back to the running release.
  const std::string name = m_Settings.KernelImage.substr(m_Settings.KernelImage.rfind('/') + 1);
  return name.rfind("vmlinuz-", 0) == 0 && name.size() > 8 ? name.substr(8) : KernelRelease();
}

bool CRecoveryBootMedia::HasKernel() const {
  struct stat st;
  return stat(m_Settings.KernelImage.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         stat(m_Settings.ModulesFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Only the path is kept; the contents are read when WriteBootFiles packs the initramfs, so the
// source must stay in place until then. Adding a name again replaces its source, which keeps the
// name from entering the archive twice.
bool CRecoveryBootMedia::AddBootFile(const std::string& source, const std::string& name) {
  struct stat st;
  if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  for (auto& f : m_Files)
    if (f.second == name) {
      f.first = source;
      return true;
    }
  m_Files.emplace_back(source, name);
  return true;
}

std::vector<std::string> CRecoveryBootMedia::ResolveModules(const std::string& modulesFolder,
                                                            const std::vector<std::string>& names,
                                                            std::string& reason) {
  std::map<std::string, std::string> found;
  WalkModules(modulesFolder, "kernel", found);
  std::vector<std::string> order;
  std::set<std::string> done, visiting;
  // Depth first: a module follows everything it depends on.
  std::function<void(const std::string&)> visit = [&](const std::string& name) {
    // A finished module is listed once however many others need it. One still being visited is
    // skipped, so a circle of dependencies ends instead of recursing forever.
    if (done.count(name) || visiting.count(name)) return;
    auto it = found.find(name);
    // A name with no module file is passed over silently, as it may be built into the kernel.
    if (it == found.end()) return;
    visiting.insert(name);
    for (const std::string& dep : ModuleDepends(modulesFolder + "/" + it->second)) visit(dep);
    visiting.erase(name);
    done.insert(name);
    // Added only after its dependencies: if sr_mod depends on cdrom, cdrom's path comes first
    // although the wanted list does not name it.
    order.push_back(it->second);
  };
  for (const std::string& n : names) visit(n);
  if (found.empty()) reason = modulesFolder + ": no kernel modules";
  return order;
}

bool CRecoveryBootMedia::WriteInitramfs(const std::string& target, const std::vector<CRootFile>& files,
                                        std::string& reason) {
  gzFile out = gzopen(target.c_str(), "wb6");
  if (!out) {
    reason = target + ": " + strerror(errno);
    return false;
  }
  CCpioWriter cpio(out);
  bool ok = true;
  std::set<std::string> folders;
  // Adds a record for each folder that ends at a slash, parents first, because the kernel does not
  // make missing parents when it unpacks. "lib/modules/a.ko" gives "lib" and "lib/modules"; the
  // set keeps a folder shared by several files from being written again.
  auto folder = [&](const std::string& path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      std::string dir = path.substr(0, slash);
      if (folders.insert(dir).second) ok = ok && cpio.Add(dir, S_IFDIR | 0755, "");
    }
  };
  // The trailing slashes are needed: the part after the last slash is taken for a file name and
  // gets no folder.
  for (const char* dir : {"dev/", "proc/", "sys/", "medium/", "tmp/", "bin/", "sbin/", "etc/"}) folder(dir);
  // The kernel opens the console before the init runs, before devtmpfs.
  ok = ok && cpio.Add("dev/console", S_IFCHR | 0600, "", 5, 1);
  for (const CRootFile& file : files) {
    std::ifstream in(file.Source, std::ios::binary);
    if (!in) {
      reason = file.Source + ": " + strerror(errno);
      ok = false;
      break;
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct stat st;
    const bool executable = file.Program || (stat(file.Source.c_str(), &st) == 0 && (st.st_mode & 0111));
    folder(file.Name);
    ok = ok && cpio.Add(file.Name, S_IFREG | (executable ? 0755 : 0644), data);
  }
  // busybox gives the shell and the tools their names on start (--install).
  ok = ok && cpio.Add("TRAILER!!!", 0, "");
  // gzclose runs after a failure as well, to release the handle. It also writes out what zlib
  // still holds, so a full disk may show only here.
  if (gzclose(out) != Z_OK) ok = false;
  // zlib can fail without setting errno, and EIO then stands in so that the reason is not
  // "Success".
  if (!ok && reason.empty()) reason = target + ": " + strerror(errno ? errno : EIO);
  if (!ok) unlink(target.c_str());
  return ok;
}

bool CRecoveryBootMedia::IsStaticProgram(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[64] = {};
  // The 64 bytes are a whole 64-bit ELF header. A shorter file, one without the ELF magic or one
  // of another class is answered with false, like a missing one.
  if (!in.read(reinterpret_cast<char*>(h), 64) || memcmp(h, "\x7F" "ELF", 4) != 0 || h[4] != 2) return false;
  uint64_t phoff;
  uint16_t phentsize, phnum;
  memcpy(&phoff, h + 32, 8);
  memcpy(&phentsize, h + 54, 2);
  memcpy(&phnum, h + 56, 2);
  for (uint16_t i = 0; i < phnum; ++i) {
    uint32_t type = 0;
    // Program header i lies at phoff + i * phentsize, for example 64 + 2 * 56 = 176 for the third,
    // and its type is its first four bytes.
    in.seekg(static_cast<std::streamoff>(phoff + uint64_t{i} * phentsize));
    if (!in.read(reinterpret_cast<char*>(&type), 4)) return false;
    if (type == 3) return false;  // PT_INTERP: needs the dynamic loader
  }
  return true;
}

bool CRecoveryBootMedia::WriteBootFiles(const std::string& folder, std::string& reason) {
  const std::string boot = folder + "/boot";
  const std::string grub = boot + "/grub";
  // The order matters, as mkdir makes one level only; the folder itself must exist already.
  // Folders left from an earlier run are accepted.
  for (const std::string& d : {boot, grub})
    if (mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) {
      reason = d + ": " + strerror(errno);
      return false;
    }
  if (!CopyFile(m_Settings.KernelImage, boot + "/vmlinuz", reason)) return false;

  // The rescue system's root.
  if (!IsStaticProgram(m_Settings.Busybox)) {
    reason = m_Settings.Busybox + ": not a statically linked program (install busybox-static)";
    return false;
  }
  std::vector<CRootFile> files = {{m_Settings.TemplateFolder + "/init", "init", true},
                                  {m_Settings.Busybox, "bin/busybox", true},
                                  {m_Settings.TemplateFolder + "/ovrecover", "bin/ovrecover", true}};
  // The index relies on ovrecover being third in the list above.
  if (!IsStaticProgram(files[2].Source)) {
    reason = files[2].Source + ": missing or not a statically linked program";
    return false;
  }
  std::vector<std::string> modules = ResolveModules(m_Settings.ModulesFolder, WantedModules(), reason);
  if (modules.empty()) return false;
  std::string order;
  for (const std::string& m : modules) {
    // The path below the modules folder is kept, so the lines of modules.order, which are relative
    // to it, match the files in the archive.
    files.push_back({m_Settings.ModulesFolder + "/" + m, "lib/modules/" + m});
    order += m + "\n";
  }
  const std::string orderFile = folder + "/.modules.order";
  std::ofstream(orderFile) << order;
  files.push_back({orderFile, "lib/modules/modules.order"});
  for (const auto& [source, name] : m_Files) files.push_back({source, name});
  bool ok = WriteInitramfs(boot + "/initrd.img", files, reason);
  // The folder becomes the root of the ISO, so working files are removed once they have been used,
  // here and below.
  unlink(orderFile.c_str());
  if (!ok) return false;

  // GRUB finds the medium by a file whose name no other medium has.
  char id[40];
  unsigned char r[8] = {};
  std::ifstream("/dev/urandom", std::ios::binary).read(reinterpret_cast<char*>(r), 8);
  snprintf(id, sizeof id, "%02x%02x%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]);
  // The leading slash makes this the path GRUB sees from the medium's root, and it also joins it
  // to the folder on disk.
  const std::string idFile = "/boot/grub/recovery-" + std::string(id) + ".id";
  std::ofstream(folder + idFile) << id << "\n";
  // This configuration is built into both GRUB images. It runs before grub.cfg can be reached and
  // points root and prefix at the medium that carries the id file.
  const std::string early = folder + "/.grub-early.cfg";
  std::ofstream(early) << "search --no-floppy --set=root --file " << idFile << "\nset prefix=($root)/boot/grub\n";

  // The kernel logs to every console= of its line; the last one is the
  // rescue system's console, where the recovery program writes and reads.
  // The interactive entry's is the screen and keyboard, which every
  // computer a user stands at has; the unattended entry, which asks
  // nothing, reports to the serial port, whose log the machine's watcher
  // reads (and the screen still shows the kernel's messages).
  const char* entries =
      "menuentry \"Recover this computer\" {\n"
      "  linux /boot/vmlinuz console=ttyS0,115200 console=tty0\n"
      "  initrd /boot/initrd.img\n"
      "}\n"
      "menuentry \"Recover this computer onto the first blank disk, without questions, then power off\" {\n"
      "  linux /boot/vmlinuz console=tty0 console=ttyS0,115200 ovindo.recover=auto\n"
      "  initrd /boot/initrd.img\n"
      "}\n";
  // The default is an index into the entries above: 0 is the interactive one and 1 the unattended
  // one, so reordering them would change what starts by itself.
  std::ofstream(grub + "/grub.cfg") << "serial --unit=0 --speed=115200\n"
                                    << "terminal_input console serial\nterminal_output console serial\n"
                                    << (m_Settings.UnattendedDefault ? "set default=1\nset timeout=1\n"
                                                                     : "set default=0\nset timeout=10\n")
                                    << entries;
  // These are built into the images because GRUB must read the ISO file system before it could
  // load anything from the medium.
  const std::vector<std::string> common = {"iso9660", "normal", "linux", "search", "search_fs_file", "configfile",
                                           "echo", "serial", "terminal", "test", "part_msdos", "part_gpt"};
  std::vector<std::string> bios = {RecoveryTool("grub-mkimage"), "-O", "i386-pc-eltorito", "-d", m_Settings.GrubFolder + "/i386-pc",
                                   "-p", "/boot/grub", "-c", early, "-o", grub + "/bios.img", "biosdisk"};
  bios.insert(bios.end(), common.begin(), common.end());
  const std::string efiProgram = folder + "/.bootx64.efi";
  std::vector<std::string> efi = {RecoveryTool("grub-mkimage"), "-O", "x86_64-efi", "-d", m_Settings.GrubFolder + "/x86_64-efi",
                                  "-p", "/boot/grub", "-c", early, "-o", efiProgram, "fat", "efi_gop", "all_video"};
  efi.insert(efi.end(), common.begin(), common.end());
  ok = Run(bios, reason) && Run(efi, reason);
  unlink(early.c_str());
  if (ok) {
    // The EFI system partition image: a FAT file system with GRUB as the
    // removable-media loader; 4 MiB leave room for GRUB's 2-3 MiB.
    const std::string efiImage = grub + "/efi.img";
    // With -C the size is counted in KiB, so 4096 gives the 4 MiB. Each step needs the one before
    // it, and the chain stops at the first failure.
    ok = Run({RecoveryTool("mkfs.vfat"), "-C", "-n", "RECOVERY", efiImage, "4096"}, reason) &&
         Run({RecoveryTool("mmd"), "-i", efiImage, "::/EFI", "::/EFI/BOOT"}, reason) &&
         Run({RecoveryTool("mcopy"), "-i", efiImage, efiProgram, "::/EFI/BOOT/BOOTX64.EFI"}, reason);
  }
  unlink(efiProgram.c_str());
  return ok;
}

bool CRecoveryBootMedia::WriteIso(const std::string& folder, const std::string& target, const CProgress& progress,
                                  std::string& reason) {
  // The boot image paths are relative to the ISO's root. Position matters: options before
  // -eltorito-alt-boot describe the BIOS entry, those after it the EFI entry.
  std::vector<std::string> args = {RecoveryTool("xorriso"), "-as", "mkisofs", "-R", "-J", "-joliet-long", "-V", "RECOVERY-CD",
                                   "-o", target, "-b", "boot/grub/bios.img", "-no-emul-boot", "-boot-load-size",
                                   "4", "-boot-info-table", "-eltorito-alt-boot", "-e", "boot/grub/efi.img",
                                   "-no-emul-boot", folder};
  std::string out, error;
  unsigned last = 0;
  // xorriso reports "xorriso : UPDATE :  42.17% done" while it writes.
  auto watch = [&](const char* d, size_t n) {
    // Output arrives in arbitrary pieces, so it is collected first; a message cut in two is found
    // once its rest has come.
    out.append(d, n);
    for (size_t at = out.find("% done"); at != std::string::npos; at = out.find("% done", at + 1)) {
      // The number lies between the last space and the percent sign: " 42.17% done" gives 42.17,
      // which is cut to 42.
      size_t start = out.find_last_of(' ', at);
      if (start == std::string::npos) continue;
      unsigned percent = static_cast<unsigned>(std::atof(out.c_str() + start + 1));
      if (percent != last && percent <= 100 && progress) progress(last = percent);
    }
    // Bounds the memory of a long run, yet keeps more of the end than the 2000 characters a
    // failure quotes.
    if (out.size() > 65536) out.erase(0, out.size() - 4096);
  };
  int code = CChildProgram::Run(args, watch, watch, &error);
  if (code == 0) {
    // Reports the end even when the tool's last message stopped short of 100.
    if (progress) progress(100);
    return true;
  }
  reason = "xorriso: " + (code < 0 ? error : out.substr(out.size() > 2000 ? out.size() - 2000 : 0));
  // Removes a partly written image, so that a target left behind is a finished one.
  unlink(target.c_str());
  return false;
}
