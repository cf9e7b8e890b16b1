#include "engine/devices/BurnDiscDriveLibrary.h"

#define HAVE_STDINT_H 1
#include <libburn/libburn.h>
#include <libisofs/libisofs.h>
#include <libisoburn/libisoburn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/DeviceIdentity.h"
#include "util/NativeText.h"

// libburn declares itself in a namespace of its own under C++ (so this file
// is compiled on its own, see UnityAlone.cmake).
using namespace burn;

namespace {


// The bytes of a data sector, in which the drives count their progress.
constexpr uint64_t kBurnSector = 2048;

// Every call into the three libraries is made under this lock.
std::recursive_mutex& BurnLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The newest message the libraries queued since the last call, as the
// reason of a failure.
KString BurnLastMessage() {
  KString last;
  char text[BURN_MSGS_MESSAGE_LEN];
  char severity[80];
  int code = 0, priority = 0;
  while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &priority, severity) > 0) last = FromNativeText(text);
  return last;
}

void BurnForgetMessages() { BurnLastMessage(); }

// Waits for a write started by burn_disc_write or isoburn_disc_write to end,
// its thread included: the drive reports idle before the write thread has
// let go of the drive's record, and taking the drive anew meanwhile crashed
// in the library. The thread's last word is the message "Write thread on
// drive N ended"; the newest other message is returned, as the reason of a
// failure.
//
// While it waits, `progress` (may be empty) hears the sectors written of all
// as bytes, whenever the drive tells a new count.
KString BurnWaitWriteEnd(burn::burn_drive* drive, const CDiscDrive::CWriteProgress& progress = {}) {
  constexpr int kThreadEnded = 0x00020178;
  KString last;
  bool ended = false;
  burn::burn_progress state;
  uint64_t told = UINT64_MAX;
  // Bounded, in case a library that no longer says so: the drive being idle
  // for ten seconds is taken as the end.
  auto idleSince = std::chrono::steady_clock::time_point::max();
  for (;;) {
    char text[BURN_MSGS_MESSAGE_LEN];
    char severity[80];
    int code = 0, priority = 0;
    while (burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &priority, severity) > 0) {
      if (code == kThreadEnded) ended = true;
      else last = FromNativeText(text);
    }
    const bool idle = burn_drive_get_status(drive, &state) == BURN_DRIVE_IDLE;
    if (!idle && progress && state.sectors > 0 && state.sector >= 0 && state.sector <= state.sectors) {
      const uint64_t done = static_cast<uint64_t>(state.sector) * kBurnSector;
      if (done != told) progress(told = done, static_cast<uint64_t>(state.sectors) * kBurnSector);
    }
    if (idle && ended) break;
    const auto now = std::chrono::steady_clock::now();
    if (!idle) idleSince = std::chrono::steady_clock::time_point::max();
    else if (idleSince == std::chrono::steady_clock::time_point::max()) idleSince = now;
    else if (now - idleSince > std::chrono::seconds(10)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // After its message the thread only takes itself off the library's list
  // of workers and marks the drive idle once more.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return last;
}

// The kind of disc of a profile's name, as a user knows it from the disc's
// box: "DVD-RW sequential recording" is a DVD-RW, "BD-R sequential
// recording" a BD-R.
std::string BurnProfileKind(const std::string& profile) {
  const size_t space = profile.find(' ');
  return space == std::string::npos ? profile : profile.substr(0, space);
}

// libisoburn names libburn's structures in the global namespace, libburn
// in a namespace of its own: the same objects under two names.
::burn_drive* IsoDrive(burn::burn_drive* drive) { return reinterpret_cast<::burn_drive*>(drive); }

// The disc path of a node below the root.
std::string BurnNodePath(const std::string& parent, const char* name) {
  return parent.empty() ? std::string(name) : parent + "/" + name;
}

class CBurnDiscDrive : public CDiscDrive {
 public:
  CBurnDiscDrive(const KString& address, burn::burn_drive_info* infos) : m_strAddress(address), m_pInfos(infos) {}
  ~CBurnDiscDrive() override { Release(false); }

  const KString& GetAddress() const override { return m_strAddress; }

  Medium GetMedium() override {
    std::lock_guard lock(BurnLock());
    if (!Drive()) return Medium::None;
    switch (isoburn_disc_get_status(IsoDrive(Drive()))) {
      case BURN_DISC_BLANK: return Medium::Blank;
      case BURN_DISC_APPENDABLE: return Medium::Appendable;
      case BURN_DISC_FULL: return Medium::Closed;
      case BURN_DISC_EMPTY: return Medium::None;
      default: return Medium::Unusable;
    }
  }

  CDeviceMedium DescribeMedium() override {
    CDeviceMedium medium = CDiscDrive::DescribeMedium();
    std::lock_guard lock(BurnLock());
    if (!Drive() || medium.m_State == CDeviceMedium::NONE) return medium;
    // A file written as a disc is no disc of a kind: its recorder is named
    // as one, and its room is what the file may grow to.
    int profile = 0;
    char name[80] = "";
    if (burn_disc_get_profile(Drive(), &profile, name) == 1 && profile != 0 && profile != 0xffff)
      medium.m_strKind = FromNativeText(BurnProfileKind(name).c_str());
    if (medium.m_State == CDeviceMedium::BLANK || medium.m_State == CDeviceMedium::APPENDABLE) {
      const off_t room = isoburn_disc_available_space(IsoDrive(Drive()), nullptr);
      if (room >= 0) {
        medium.m_nRoom = static_cast<uint64_t>(room);
        medium.m_bRoomKnown = true;
      }
    }
    return medium;
  }

  bool IsErasable() override {
    std::lock_guard lock(BurnLock());
    return Drive() && burn_disc_erasable(Drive()) == 1;
  }

  bool IsOverwriteable() override {
    std::lock_guard lock(BurnLock());
    if (!Drive()) return false;
    // Profiles of random-access media: DVD-RAM 0x12, DVD+RW 0x1a, BD-RE
    // 0x43, restricted-overwrite DVD-RW 0x13, and a file (0xffff).
    int profile = 0;
    char name[80];
    burn_disc_get_profile(Drive(), &profile, name);
    return profile == 0x12 || profile == 0x13 || profile == 0x1a || profile == 0x43 || profile == 0xffff;
  }

  DWORD Blank(bool fast, const std::function<void(unsigned percent)>& progress, KString& reason) override {
    std::lock_guard lock(BurnLock());
    if (!Drive()) return ERROR_INVALID_HANDLE;
    BurnForgetMessages();
    const bool erasable = burn_disc_erasable(Drive()) == 1;
    if (!erasable && !IsOverwriteable()) {
      reason = _T("The disc cannot be blanked.");
      return ERROR_NOT_SUPPORTED;
    }
    if (m_strAddress.Left(6) == _T("stdio:")) {
      // A recorder of a file: the file is the disc, and an empty file a
      // blank one. (Overwriting only its first blocks would leave the old
      // sessions behind the new ones, where the sessions' chain runs into
      // them.)
      const std::string file = NativeText(m_strAddress.Mid(6));
      Release(false);
      std::error_code failed;
      std::filesystem::resize_file(file, 0, failed);
      if (DWORD error = Reacquire(reason)) return error;
      if (failed) {
        reason = m_strAddress + _T(": ") + FromNativeText(failed.message().c_str());
        return ERROR_WRITE_FAULT;
      }
      return 0;
    }
    // On overwriteable media libisoburn makes the file system unreadable;
    // rewritable discs are blanked by the drive.
    isoburn_disc_erase(IsoDrive(Drive()), fast ? 1 : 0);
    // A full blanking of a rewritable disc takes many minutes: the drive
    // tells how far it is in sectors.
    burn::burn_progress state;
    unsigned last = 0;
    while (burn_drive_get_status(Drive(), &state) != BURN_DRIVE_IDLE) {
      if (state.sectors > 0 && progress) {
        const unsigned percent = static_cast<unsigned>(100.0 * state.sector / state.sectors);
        if (percent != last && percent <= 100) progress(last = percent);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Taken anew: nothing read of the old contents stays.
    if (DWORD error = Reacquire(reason)) return error;
    const enum burn_disc_status status = isoburn_disc_get_status(IsoDrive(Drive()));
    if (status != BURN_DISC_BLANK) {
      reason = BurnLastMessage();
      if (reason.IsEmpty()) reason = _T("The disc was not blanked.");
      return ERROR_WRITE_FAULT;
    }
    return 0;
  }

  DWORD ReadVolumeId(KString& volumeId, KString& reason) override {
    volumeId.Empty();
    std::lock_guard lock(BurnLock());
    // A blank disc has no file system, so no name: what libisofs reports
    // for it is the name it would give the image it starts there.
    if (Drive() && isoburn_disc_get_status(IsoDrive(Drive())) == BURN_DISC_BLANK) return 0;
    IsoImage* image = nullptr;
    if (DWORD error = ReadImage(image, reason)) return error;
    volumeId = FromNativeText(iso_image_get_volume_id(image));
    iso_image_unref(image);
    return 0;
  }

  DWORD ListFiles(std::vector<CDiscFile>& files, KString& reason) override {
    files.clear();
    std::lock_guard lock(BurnLock());
    IsoImage* image = nullptr;
    if (DWORD error = ReadImage(image, reason)) return error;
    Walk(iso_image_get_root(image), std::string(), files);
    iso_image_unref(image);
    return 0;
  }

  DWORD ReadFile(const KString& path, const CSink& sink, KString& reason) override {
    std::lock_guard lock(BurnLock());
    IsoImage* image = nullptr;
    if (DWORD error = ReadImage(image, reason)) return error;
    IsoNode* node = nullptr;
    const std::string native = "/" + NativeText(path);
    if (iso_tree_path_to_node(image, native.c_str(), &node) != 1 || iso_node_get_type(node) != LIBISO_FILE) {
      iso_image_unref(image);
      reason = path + _T(" is not on the disc.");
      return ERROR_FILE_NOT_FOUND;
    }
    IsoStream* stream = iso_file_get_stream(reinterpret_cast<IsoFile*>(node));
    DWORD result = 0;
    if (iso_stream_open(stream) < 0) {
      reason = BurnLastMessage();
      result = ERROR_READ_FAULT;
    } else {
      std::vector<char> buffer(1 << 20);
      for (;;) {
        const int got = iso_stream_read(stream, buffer.data(), buffer.size());
        if (got == 0) break;
        if (got < 0) {
          reason = path + _T(": the disc cannot be read.");
          result = ERROR_CRC;
          break;
        }
        if ((result = sink(buffer.data(), static_cast<DWORD>(got))) != 0) break;
      }
      iso_stream_close(stream);
    }
    iso_image_unref(image);
    return result;
  }

  DWORD WriteSession(const std::vector<CDiscWrite>& files, const KString& volumeId, bool closeDisc,
                     const CWriteProgress& progress, KString& reason) override {
    std::lock_guard lock(BurnLock());
    if (!Drive()) return ERROR_INVALID_HANDLE;
    BurnForgetMessages();
    const enum burn_disc_status status = isoburn_disc_get_status(IsoDrive(Drive()));
    if (status == BURN_DISC_FULL) {
      reason = _T("The disc is closed: nothing more can be written to it.");
      return ERROR_WRITE_PROTECT;
    }
    if (status != BURN_DISC_BLANK && status != BURN_DISC_APPENDABLE) {
      reason = _T("There is no disc in the recorder that can be written.");
      return ERROR_NO_MEDIA_IN_DRIVE;
    }
    IsoImage* image = nullptr;
    if (DWORD error = ReadImage(image, reason)) return error;
    if (status == BURN_DISC_BLANK && !volumeId.IsEmpty())
      iso_image_set_volume_id(image, NativeText(volumeId.Left(32)).c_str());
    for (const CDiscWrite& file : files) {
      if (DWORD error = AddFile(image, file, reason)) {
        iso_image_unref(image);
        return error;
      }
    }
    struct isoburn_imgen_opts* options = nullptr;
    isoburn_igopt_new(&options, 0);
    isoburn_igopt_set_level(options, 3);
    isoburn_igopt_set_extensions(options, isoburn_igopt_rockridge | isoburn_igopt_joliet);
    isoburn_igopt_set_relaxed(options, isoburn_igopt_allow_full_ascii);
    ::burn_disc* disc = nullptr;
    DWORD result = 0;
    if (isoburn_prepare_disc(IsoDrive(Drive()), &disc, options) <= 0) {
      reason = BurnLastMessage();
      result = ERROR_WRITE_FAULT;
    } else {
      burn::burn_write_opts* write = burn_write_opts_new(Drive());
      burn_write_opts_set_perform_opc(write, 0);
      burn_write_opts_set_multi(write, closeDisc ? 0 : 1);
      burn_write_opts_set_underrun_proof(write, 1);
      // The session's size is known before the first sector goes out: a
      // drive that writes it faster than it is asked still tells it all.
      const uint64_t total = static_cast<uint64_t>(std::max(0, burn_disc_get_sectors(reinterpret_cast<burn::burn_disc*>(disc)))) * kBurnSector;
      if (progress && total) progress(0, total);
      isoburn_disc_write(reinterpret_cast<::burn_write_opts*>(write), disc);
      const KString written = BurnWaitWriteEnd(Drive(), progress);
      burn_write_opts_free(write);
      if (isoburn_drive_wrote_well(IsoDrive(Drive())) != 1) {
        reason = BurnLastMessage();
        if (reason.IsEmpty()) reason = written;
        result = ERROR_WRITE_FAULT;
      } else if (isoburn_activate_session(IsoDrive(Drive())) <= 0) {
        reason = BurnLastMessage();
        result = ERROR_WRITE_FAULT;
      } else if (progress && total) {
        progress(total, total);
      }
      isoburn_sync_after_write(IsoDrive(Drive()), nullptr, 0);
      burn_disc_free(reinterpret_cast<burn::burn_disc*>(disc));
    }
    isoburn_igopt_destroy(&options, 0);
    iso_image_unref(image);
    if (result && reason.IsEmpty()) reason = _T("The session could not be written.");
    // The drive is taken anew, so that what it holds now (the new session)
    // is what the next reading finds.
    if (DWORD error = Reacquire(reason)) return result ? result : error;
    return result;
  }

  DWORD WriteImage(const KString& imagePath, const CWriteProgress& progress, KString& reason) override {
    std::lock_guard lock(BurnLock());
    if (!Drive()) return ERROR_INVALID_HANDLE;
    BurnForgetMessages();
    burn::burn_source* source = burn_file_source_new(NativeText(imagePath).c_str(), nullptr);
    if (!source) {
      reason = imagePath + _T(": the image cannot be read.");
      return ERROR_FILE_NOT_FOUND;
    }
    burn::burn_disc* disc = burn_disc_create();
    burn::burn_session* session = burn_session_create();
    burn::burn_track* track = burn_track_create();
    burn_disc_add_session(disc, session, BURN_POS_END);
    burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
    burn_track_set_source(track, source);
    burn_session_add_track(session, track, BURN_POS_END);
    burn::burn_write_opts* write = burn_write_opts_new(Drive());
    burn_write_opts_set_perform_opc(write, 0);
    burn_write_opts_set_multi(write, 0);
    burn_write_opts_set_underrun_proof(write, 1);
    char reasons[BURN_REASONS_LEN] = {};
    DWORD result = 0;
    if (burn_write_opts_auto_write_type(write, disc, reasons, 0) == BURN_WRITE_NONE) {
      reason = FromNativeText(reasons);
      result = ERROR_WRITE_FAULT;
    } else {
      const uint64_t total = static_cast<uint64_t>(std::max(0, burn_disc_get_sectors(disc))) * kBurnSector;
      if (progress && total) progress(0, total);
      burn_disc_write(write, disc);
      const KString written = BurnWaitWriteEnd(Drive(), progress);
      if (burn_drive_wrote_well(Drive()) != 1) {
        reason = BurnLastMessage();
        if (reason.IsEmpty()) reason = written;
        result = ERROR_WRITE_FAULT;
      } else if (progress && total) {
        progress(total, total);
      }
    }
    burn_write_opts_free(write);
    burn_source_free(source);
    burn_track_free(track);
    burn_session_free(session);
    burn_disc_free(disc);
    if (result && reason.IsEmpty()) reason = _T("The image could not be written to the disc.");
    // What the drive holds now is the new disc.
    if (DWORD error = Reacquire(reason)) return result ? result : error;
    return result;
  }

  void Release(bool eject) override {
    std::lock_guard lock(BurnLock());
    if (m_pImage) iso_image_unref(m_pImage);
    m_pImage = nullptr;
    if (!m_pInfos) return;
    isoburn_drive_release(IsoDrive(m_pInfos[0].drive), eject ? 1 : 0);
    burn_drive_info_free(m_pInfos);
    m_pInfos = nullptr;
  }

 private:
  burn::burn_drive* Drive() const { return m_pInfos ? m_pInfos[0].drive : nullptr; }

  DWORD Reacquire(KString& reason) {
    Release(false);
    std::string native = NativeText(m_strAddress);
    if (isoburn_drive_scan_and_grab(reinterpret_cast<::burn_drive_info**>(&m_pInfos), native.data(), 0) <= 0 ||
        !m_pInfos) {
      m_pInfos = nullptr;
      reason = m_strAddress + _T(": the recorder could not be taken again after writing.");
      return ERROR_BUSY;
    }
    return 0;
  }

  DWORD ReadImage(IsoImage*& image, KString& reason) {
    image = nullptr;
    if (!Drive()) return ERROR_INVALID_HANDLE;
    const enum burn_disc_status status = isoburn_disc_get_status(IsoDrive(Drive()));
    if (status == BURN_DISC_EMPTY || status == BURN_DISC_UNREADY) {
      reason = _T("There is no disc in the recorder.");
      return ERROR_NO_MEDIA_IN_DRIVE;
    }
    // Read once per taking of the drive: a second reading of the same
    // medium fails.
    if (m_pImage) {
      iso_image_ref(m_pImage);
      image = m_pImage;
      return 0;
    }
    struct isoburn_read_opts* options = nullptr;
    isoburn_ropt_new(&options, 0);
    isoburn_ropt_set_extensions(options, isoburn_ropt_noiso1999);
    const int read = isoburn_read_image(IsoDrive(Drive()), options, &image);
    isoburn_ropt_destroy(&options, 0);
    if (read <= 0 || !image) {
      reason = BurnLastMessage();
      if (reason.IsEmpty()) reason = _T("The disc holds no file system this program reads.");
      return ERROR_UNRECOGNIZED_MEDIA;
    }
    iso_image_ref(image);
    m_pImage = image;
    return 0;
  }

  static void Walk(IsoDir* dir, const std::string& path, std::vector<CDiscFile>& files) {
    IsoDirIter* iter = nullptr;
    if (iso_dir_get_children(dir, &iter) < 0) return;
    IsoNode* node = nullptr;
    while (iso_dir_iter_next(iter, &node) == 1) {
      const std::string child = BurnNodePath(path, iso_node_get_name(node));
      if (iso_node_get_type(node) == LIBISO_DIR) {
        Walk(reinterpret_cast<IsoDir*>(node), child, files);
      } else if (iso_node_get_type(node) == LIBISO_FILE) {
        CDiscFile file;
        file.Path = FromNativeText(child.c_str());
        file.Size = static_cast<uint64_t>(iso_file_get_size(reinterpret_cast<IsoFile*>(node)));
        file.Time = static_cast<int64_t>(iso_node_get_mtime(node));
        files.push_back(file);
      }
    }
    iso_dir_iter_free(iter);
  }

  // Adds a local file at its disc path, making the folders on the way and
  // replacing a file of that path.
  static DWORD AddFile(IsoImage* image, const CDiscWrite& file, KString& reason) {
    const std::string path = NativeText(file.Path);
    IsoDir* dir = iso_image_get_root(image);
    size_t start = 0;
    for (;;) {
      const size_t slash = path.find('/', start);
      if (slash == std::string::npos) break;
      const std::string name = path.substr(start, slash - start);
      start = slash + 1;
      if (name.empty() || name == "." || name == "..") continue;
      IsoNode* node = nullptr;
      if (iso_dir_get_node(dir, name.c_str(), &node) == 1) {
        if (iso_node_get_type(node) != LIBISO_DIR) {
          reason = file.Path + _T(": a file of the disc stands where a folder should be.");
          return ERROR_DIRECTORY;
        }
        dir = reinterpret_cast<IsoDir*>(node);
      } else if (iso_tree_add_new_dir(dir, name.c_str(), &dir) < 0) {
        reason = file.Path + _T(": the folder cannot be made on the disc.");
        return ERROR_CANNOT_MAKE;
      }
    }
    const std::string leaf = path.substr(start);
    if (leaf.empty() || leaf == "." || leaf == "..") {
      reason = file.Path + _T(": not a file name.");
      return ERROR_INVALID_NAME;
    }
    IsoNode* existing = nullptr;
    if (iso_dir_get_node(dir, leaf.c_str(), &existing) == 1) iso_node_remove(existing);
    if (iso_tree_add_new_node(image, dir, leaf.c_str(), NativeText(file.LocalFile).c_str(), nullptr) < 0) {
      reason = file.LocalFile + _T(": the file cannot be put on the disc.");
      return ERROR_READ_FAULT;
    }
    return 0;
  }

  KString m_strAddress;
  burn::burn_drive_info* m_pInfos;
  IsoImage* m_pImage = nullptr;  // the disc's tree as read since the drive was taken
};

}  // namespace

BOOL CBurnDiscDriveLibrary::Initialize(KString& reason) {
  static const bool ready = [] {
    std::lock_guard lock(BurnLock());
    char message[1024] = "";
    if (!isoburn_initialize(message, 0)) return false;
    // Their messages are queued for the calls that failed, never printed.
    burn_msgs_set_severities(const_cast<char*>("ALL"), const_cast<char*>("NEVER"), const_cast<char*>("libburn : "));
    iso_set_msgs_severities(const_cast<char*>("ALL"), const_cast<char*>("NEVER"), const_cast<char*>("libisofs : "));
    return true;
  }();
  if (!ready) reason = _T("The disc recording libraries (libburn, libisofs, libisoburn) cannot be set up.");
  return ready ? TRUE : FALSE;
}

BOOL CBurnDiscDriveLibrary::Scan(std::vector<CUnitInfo>& units, KString& reason) {
  units.clear();
  if (!Initialize(reason)) return FALSE;
  // The kernel's table of optical drives and what they write, read without
  // touching the drives. (libburn's own scan takes every drive for a
  // moment, and leaves its recorders of files unable to read afterwards.)
  std::ifstream file("/proc/sys/dev/cdrom/info");
  const std::string text((std::istreambuf_iterator<char>(file)), {});
  for (const auto& [name, writes] : ParseDriveTable(text)) {
    CUnitInfo unit;
    unit.Address = FromNativeText(("/dev/" + name).c_str());
    unit.Vendor = FromNativeText(ReadDeviceAttribute("/sys/block/" + name + "/device/vendor").c_str());
    unit.Product = FromNativeText(ReadDeviceAttribute("/sys/block/" + name + "/device/model").c_str());
    unit.Recorder = writes;
    units.push_back(unit);
  }
  for (const KString& address : GetFileRecorders()) {
    CUnitInfo unit;
    unit.Address = address;
    unit.Product = _T("Disc image");
    unit.Recorder = true;
    units.push_back(unit);
  }
  return TRUE;
}

std::vector<std::pair<std::string, bool>> CBurnDiscDriveLibrary::ParseDriveTable(const std::string& text) {
  std::istringstream table(text);
  std::vector<std::string> names;
  std::vector<bool> writes;
  for (std::string line; std::getline(table, line);) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    std::istringstream values(line.substr(colon + 1));
    std::vector<std::string> columns;
    for (std::string value; values >> value;) columns.push_back(value);
    if (key == "drive name") {
      names = columns;
      writes.assign(names.size(), false);
    } else if (key.rfind("Can write ", 0) == 0 && key.find("MRW") == std::string::npos) {
      for (size_t i = 0; i < columns.size() && i < writes.size(); ++i)
        if (columns[i] == "1") writes[i] = true;
    }
  }
  // The table lists the newest drive first.
  std::vector<std::pair<std::string, bool>> drives;
  for (size_t i = names.size(); i-- > 0;) drives.emplace_back(names[i], writes[i]);
  return drives;
}

std::unique_ptr<CDiscDrive> CBurnDiscDriveLibrary::Open(const KString& address, bool load, DWORD& error,
                                                        KString& reason) {
  if (!Initialize(reason)) {
    error = ERROR_MOD_NOT_FOUND;
    return nullptr;
  }
  // Only the computer's own drives and the files configured as recorders:
  // a "stdio:" name of anything else would write over it.
  bool known = false;
  if (address.Left(6) == _T("stdio:")) {
    for (const KString& file : GetFileRecorders()) known = known || file == address;
  } else {
    known = address.Left(5) == _T("/dev/");
  }
  if (!known) {
    error = ERROR_DEV_NOT_EXIST;
    reason = address + _T(" is no recorder of this computer.");
    return nullptr;
  }
  std::lock_guard lock(BurnLock());
  BurnForgetMessages();
  burn::burn_drive_info* infos = nullptr;
  std::string native = NativeText(address);
  if (isoburn_drive_scan_and_grab(reinterpret_cast<::burn_drive_info**>(&infos), native.data(), load ? 1 : 0) <= 0 ||
      !infos) {
    reason = BurnLastMessage();
    if (reason.IsEmpty()) reason = address + _T(": the recorder cannot be used (another program may be using it).");
    error = ERROR_BUSY;
    return nullptr;
  }
  // A drive that is still spinning its disc up says so for a moment.
  for (int wait = 0; wait < 60 && burn_disc_get_status(infos[0].drive) == BURN_DISC_UNREADY; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    burn_drive_re_assess(infos[0].drive, 0);
  }
  error = 0;
  return std::make_unique<CBurnDiscDrive>(address, infos);
}
