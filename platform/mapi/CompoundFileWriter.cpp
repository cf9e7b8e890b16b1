/*
 * Turns a tree of storages and streams into the bytes of a compound file. CLayout first flattens
 * the tree into a list of directory entries and links the children of a storage into a search
 * tree. Write then counts the sectors of each part, fixes where the parts begin, and fills one
 * zeroed buffer at those places. The entries point at the names' owners' bytes and class ids
 * without copying them, so the tree must stay unchanged until Write returns. The counting pass and
 * the filling pass must agree on which streams are mini, or the parts would overlap.
 */
#include "platform/mapi/CompoundFileWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/win32/CodePage.h"

namespace {

constexpr uint64_t kSectorSize = 512;
constexpr uint64_t kMiniSectorSize = 64;
constexpr uint64_t kMiniStreamCutoff = 4096;
constexpr uint32_t kIdsPerSector = kSectorSize / 4;
constexpr uint32_t kEntriesPerSector = kSectorSize / 128;
// The slots start at byte 76 of the header: 76 + 4 * 109 = 512, so they fill it exactly.
constexpr uint32_t kHeaderDifatSlots = 109;
constexpr uint32_t kDifatSlotsPerSector = kIdsPerSector - 1;  // the last names the next DIFAT sector
constexpr uint64_t kLargestFile = 0x7FFFFFFF;                 // what a memory lock bytes holds

constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;

constexpr uint8_t kTypeStorage = 1, kTypeStream = 2, kTypeRoot = 5;
constexpr uint8_t kRed = 0, kBlack = 1;

// One directory entry before it is written out. The links are indexes into the entry list, which
// are also the entry numbers in the file. A stream has `data`, a storage or the root has `clsid`,
// and the writer tells them apart by that and by `type`.
struct CEntry {
  // At most 31 units (checked as entries are added), kept in place: a
  // message file has some fifty entries, each name a heap string before.
  char16_t units[32] = {};
  uint8_t length = 0;
  std::u16string_view Name() const { return {units, length}; }
  void SetName(std::u16string_view name) {
    std::copy(name.begin(), name.end(), units);
    length = static_cast<uint8_t>(name.size());
  }
  uint8_t type = kTypeStream;
  uint8_t color = kBlack;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  const CLSID* clsid = nullptr;
  const std::string* data = nullptr;  // a stream's bytes
  uint32_t start = kEndOfChain;       // first sector, or first mini sector
};

// Rounds up: 513 bytes in units of 512 give 2, and 0 gives 0, so an empty part takes no sector.
uint64_t CeilDiv(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit; }

// 4095 bytes are mini, 4096 are not. An empty stream counts as not mini, which costs nothing, as
// it rounds to zero large sectors.
bool IsMini(const std::string& data) { return !data.empty() && data.size() < kMiniStreamCutoff; }

// Upper case as the directory's order knows it: ASCII and Latin-1 letters.
// The names this program writes are ASCII; others only need one fixed order.
char16_t Upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  // 0xF7 is the division sign, not a letter. 0xFF is left out because its capital lies outside
  // Latin-1.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  return c;
}

int CompareNames(std::u16string_view a, std::u16string_view b) {
  // Length decides before any letter does: "b" comes before "aa".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = Upper(a[i]), y = Upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Written byte by byte, low byte first, so neither the machine's byte order nor the alignment of
// `at` matters.
void Put16(char* at, uint16_t value) {
  at[0] = static_cast<char>(value & 0xFF);
  at[1] = static_cast<char>(value >> 8);
}
void Put32(char* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

class CLayout {
 public:
  // The root has to be entry 0: Write gives entry 0 the start of the mini stream, and AddChildren
  // hangs the top level under index 0.
  bool Collect(const CStorageNode& root) {
    CEntry entry;
    entry.SetName(u"Root Entry");
    entry.type = kTypeRoot;
    entry.clsid = &root.clsid;
    m_entries.push_back(std::move(entry));
    return AddChildren(0, root);
  }

  std::vector<CEntry>& Entries() { return m_entries; }

 private:
  bool AddChildren(uint32_t parent, const CStorageNode& node) {
    std::vector<uint32_t> children;
    // Runs parallel to `children`: null for a stream, the node for a storage, so the loop below
    // knows where to descend.
    std::vector<const CStorageNode*> storages;
    for (const auto& [name, bytes] : node.streams) {
      if (!AddEntry(name, kTypeStream, children)) return false;
      m_entries.back().data = &bytes;
      storages.push_back(nullptr);
    }
    for (const auto& [name, sub] : node.storages) {
      if (!sub || !AddEntry(name, kTypeStorage, children)) return false;
      m_entries.back().clsid = &sub->clsid;
      storages.push_back(sub.get());
    }
    // The descent waits until all children of this node are added, since `back()` above must still
    // mean the entry just added. It may also reallocate m_entries, so entries are reached by index
    // afterwards, not by a kept reference.
    for (size_t i = 0; i < children.size(); ++i)
      if (storages[i] && !AddChildren(children[i], *storages[i])) return false;
    std::vector<uint32_t> sorted = children;
    std::sort(sorted.begin(), sorted.end(),
              [&](uint32_t a, uint32_t b) { return CompareNames(m_entries[a].Name(), m_entries[b].Name()) < 0; });
    // After sorting, equal names are neighbours, so one pass finds them. This also catches a
    // stream and a storage of one name, which sit in separate containers of the node.
    for (size_t i = 1; i < sorted.size(); ++i)
      if (CompareNames(m_entries[sorted[i - 1]].Name(), m_entries[sorted[i]].Name()) == 0) return false;
    int deepest = -1;
    m_entries[parent].child = Balance(sorted, 0, sorted.size(), 0, deepest);
    // A lone child is at depth 0 and stays black, as the root of a red-black tree must.
    if (deepest > 0) ColorDeepest(m_entries[parent].child, 0, deepest);
    return true;
  }

  bool AddEntry(const std::string& name, uint8_t type, std::vector<uint32_t>& children) {
    CEntry entry;
    // A name of 31 bytes or fewer has as many units at the most.
    if (name.size() <= 31) {
      entry.length = static_cast<uint8_t>(Utf8ToUtf16(name, entry.units));
    } else {
      // More than 31 bytes can still fit: twenty letters of two bytes each are 40 bytes but 20
      // units.
      const std::u16string wide = Utf8ToUtf16(name);
      if (wide.size() > 31) return false;
      entry.SetName(wide);
    }
    if (entry.length == 0) return false;
    entry.type = type;
    // The index is taken before the push, when the list's size is the number the new entry will
    // get.
    children.push_back(static_cast<uint32_t>(m_entries.size()));
    m_entries.push_back(std::move(entry));
    return true;
  }

  // The sorted children [begin, end) as a balanced tree; its root's index.
  uint32_t Balance(const std::vector<uint32_t>& sorted, size_t begin, size_t end, int depth, int& deepest) {
    if (begin >= end) return kNoStream;
    // The upper middle is taken. Four names give entry 2 at the top, 1 and 3 below it, and 0 at
    // depth 2; `deepest` becomes 2 and ColorDeepest reddens 0 alone.
    size_t middle = begin + (end - begin) / 2;
    CEntry& entry = m_entries[sorted[middle]];
    deepest = std::max(deepest, depth);
    entry.left = Balance(sorted, begin, middle, depth + 1, deepest);
    entry.right = Balance(sorted, middle + 1, end, depth + 1, deepest);
    return sorted[middle];
  }

  void ColorDeepest(uint32_t index, int depth, int deepest) {
    if (index == kNoStream) return;
    CEntry& entry = m_entries[index];
    if (depth == deepest) entry.color = kRed;
    ColorDeepest(entry.left, depth + 1, deepest);
    ColorDeepest(entry.right, depth + 1, deepest);
  }

  std::vector<CEntry> m_entries;
};

// Writes a chain of `count` sectors from `first` into a FAT or mini FAT.
void Chain(char* table, uint32_t first, uint64_t count) {
  // From 5 with a count of 3, slot 5 gets 6, slot 6 gets 7 and slot 7 the end mark. A count of
  // zero writes nothing.
  for (uint64_t i = 0; i < count; ++i)
    Put32(table + 4 * (first + i), i + 1 < count ? static_cast<uint32_t>(first + i + 1) : kEndOfChain);
}

}  // namespace

bool CCompoundFileWriter::Write(const CStorageNode& root, std::string& bytes) {
  CLayout layout;
  if (!layout.Collect(root)) return false;
  std::vector<CEntry>& entries = layout.Entries();

  // Sizes in sectors of every part but the FAT and DIFAT.
  uint64_t miniSectors = 0, largeSectors = 0;
  for (const CEntry& entry : entries) {
    if (!entry.data) continue;
    if (entry.data->size() > kLargestFile) return false;
    if (IsMini(*entry.data)) miniSectors += CeilDiv(entry.data->size(), kMiniSectorSize);
    else largeSectors += CeilDiv(entry.data->size(), kSectorSize);
  }
  const uint64_t directorySectors = CeilDiv(entries.size(), kEntriesPerSector);
  const uint64_t miniFatSectors = CeilDiv(miniSectors, kIdsPerSector);
  // Eight mini sectors fit one sector: nine of them are 576 bytes and take 2.
  const uint64_t miniStreamSectors = CeilDiv(miniSectors * kMiniSectorSize, kSectorSize);
  const uint64_t dataSectors = directorySectors + miniFatSectors + miniStreamSectors + largeSectors;
  if (dataSectors * kSectorSize > kLargestFile) return false;
  // The FAT covers every sector, its own and the DIFAT's among them.
  uint64_t fatSectors = 0, difatSectors = 0;
  // The FAT must also map itself, so its size is raised until it suffices. With 128 data sectors
  // the first round asks for 1, the second for 2 (129 sectors to map), and the third finds 2
  // enough for 130. The 110th FAT sector brings in the first DIFAT sector.
  for (;;) {
    difatSectors = fatSectors > kHeaderDifatSlots ? CeilDiv(fatSectors - kHeaderDifatSlots, kDifatSlotsPerSector) : 0;
    uint64_t needed = CeilDiv(dataSectors + fatSectors + difatSectors, kIdsPerSector);
    if (needed <= fatSectors) break;
    fatSectors = needed;
  }
  const uint64_t totalSectors = fatSectors + difatSectors + dataSectors;
  const uint64_t fileSize = kSectorSize * (1 + totalSectors);
  // Checked again now that the header and the tables are counted. Past this point sector numbers
  // stay below 4194304, so the casts to 32 bits lose nothing.
  if (fileSize > kLargestFile) return false;

  // The FAT starts at sector 0, so its sector count is also the number of the first sector after
  // it. The other parts follow on in the same way.
  const uint32_t firstDifat = static_cast<uint32_t>(fatSectors);
  const uint32_t firstDirectory = static_cast<uint32_t>(firstDifat + difatSectors);
  const uint32_t firstMiniFat = static_cast<uint32_t>(firstDirectory + directorySectors);
  const uint32_t firstMiniStream = static_cast<uint32_t>(firstMiniFat + miniFatSectors);
  uint32_t nextLarge = static_cast<uint32_t>(firstMiniStream + miniStreamSectors);

  // The zero fill matters: fields not set below, and the tail of a stream's last sector, are left
  // as zeros.
  std::string file(fileSize, '\0');
  // The header takes the first 512 bytes and has no number, so sector 0 begins at byte 512.
  auto sector = [&](uint64_t number) { return file.data() + kSectorSize * (1 + number); };

  // Header.
  char* header = file.data();
  static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  memcpy(header, kSignature, sizeof kSignature);
  Put16(header + 24, 0x003E);  // minor version
  Put16(header + 26, 0x0003);  // major version: 512-byte sectors
  Put16(header + 28, 0xFFFE);  // little-endian
  Put16(header + 30, 9);       // sector shift
  Put16(header + 32, 6);       // mini sector shift
  Put32(header + 44, static_cast<uint32_t>(fatSectors));
  Put32(header + 48, firstDirectory);
  Put32(header + 56, static_cast<uint32_t>(kMiniStreamCutoff));
  Put32(header + 60, miniFatSectors ? firstMiniFat : kEndOfChain);
  Put32(header + 64, static_cast<uint32_t>(miniFatSectors));
  Put32(header + 68, difatSectors ? firstDifat : kEndOfChain);
  Put32(header + 72, static_cast<uint32_t>(difatSectors));
  for (uint32_t i = 0; i < kHeaderDifatSlots; ++i)
    Put32(header + 76 + 4 * i, i < fatSectors ? i : kFreeSector);

  // DIFAT sectors: the FAT sectors past the header's, then the next one's number.
  for (uint64_t d = 0; d < difatSectors; ++d) {
    char* at = sector(firstDifat + d);
    for (uint32_t i = 0; i < kDifatSlotsPerSector; ++i) {
      // The second DIFAT sector (d = 1) begins with FAT sector 109 + 127 = 236.
      uint64_t fat = kHeaderDifatSlots + d * kDifatSlotsPerSector + i;
      Put32(at + 4 * i, fat < fatSectors ? static_cast<uint32_t>(fat) : kFreeSector);
    }
    uint32_t next = d + 1 < difatSectors ? static_cast<uint32_t>(firstDifat + d + 1) : kEndOfChain;
    Put32(at + 4 * kDifatSlotsPerSector, next);
  }

  // Streams: mini ones into the mini stream, large ones into their own sectors.
  char* fat = sector(0);
  // Without mini streams there is no mini FAT, and that sector number would belong to the next
  // part.
  char* miniFat = miniFatSectors ? sector(firstMiniFat) : nullptr;
  uint32_t nextMini = 0;
  for (CEntry& entry : entries) {
    // An empty stream keeps the end mark as its start, which CEntry sets.
    if (!entry.data || entry.data->empty()) continue;
    const std::string& data = *entry.data;
    if (IsMini(data)) {
      uint64_t count = CeilDiv(data.size(), kMiniSectorSize);
      entry.start = nextMini;
      // The mini stream's sectors lie side by side, so a mini sector is found by plain offset,
      // without following a chain.
      memcpy(sector(firstMiniStream) + kMiniSectorSize * nextMini, data.data(), data.size());
      Chain(miniFat, nextMini, count);
      nextMini += static_cast<uint32_t>(count);
    } else {
      uint64_t count = CeilDiv(data.size(), kSectorSize);
      entry.start = nextLarge;
      memcpy(sector(nextLarge), data.data(), data.size());
      Chain(fat, nextLarge, count);
      nextLarge += static_cast<uint32_t>(count);
    }
  }
  // Unused slots need the free mark, as a zero would read as a link to mini sector 0.
  if (miniFat)
    for (uint64_t i = miniSectors; i < miniFatSectors * kIdsPerSector; ++i) Put32(miniFat + 4 * i, kFreeSector);

  // The FAT: its own sectors, the DIFAT's, and the chains of the directory,
  // the mini FAT and the mini stream (the streams' chains are in already).
  for (uint64_t i = 0; i < fatSectors; ++i) Put32(fat + 4 * i, kFatSector);
  for (uint64_t i = 0; i < difatSectors; ++i) Put32(fat + 4 * (firstDifat + i), kDifatSector);
  Chain(fat, firstDirectory, directorySectors);
  // With no mini streams this count and the next are zero, so nothing is written over the large
  // streams' chains.
  Chain(fat, firstMiniFat, miniFatSectors);
  Chain(fat, firstMiniStream, miniStreamSectors);
  // Slots of the last FAT sector that lie past the end of the file.
  for (uint64_t i = totalSectors; i < fatSectors * kIdsPerSector; ++i) Put32(fat + 4 * i, kFreeSector);

  // The directory, padded with unused entries to a whole sector.
  entries[0].start = miniSectors ? firstMiniStream : kEndOfChain;
  char* directory = sector(firstDirectory);
  for (uint64_t i = 0; i < directorySectors * kEntriesPerSector; ++i) {
    char* at = directory + 128 * i;
    // A padding entry has type 0, but its links must still say "none": zero would mean the root
    // entry.
    if (i >= entries.size()) {
      Put32(at + 68, kNoStream);
      Put32(at + 72, kNoStream);
      Put32(at + 76, kNoStream);
      continue;
    }
    const CEntry& entry = entries[i];
    memcpy(at, entry.units, 2 * entry.length);
    // The length is in bytes and counts the closing zero: "Root Entry" has 10 units and gives 22.
    Put16(at + 64, static_cast<uint16_t>(2 * (entry.length + 1)));
    at[66] = static_cast<char>(entry.type);
    at[67] = static_cast<char>(entry.color);
    Put32(at + 68, entry.left);
    Put32(at + 72, entry.right);
    Put32(at + 76, entry.child);
    if (entry.clsid) memcpy(at + 80, entry.clsid, sizeof(CLSID));
    if (entry.type == kTypeStorage) continue;  // no sector, no size
    Put32(at + 116, entry.start);
    // The root's size is that of the whole mini stream in full 64-byte units. Whatever else gets
    // here is a stream, and AddChildren has set its `data`.
    uint64_t size = entry.type == kTypeRoot ? miniSectors * kMiniSectorSize : entry.data->size();
    Put32(at + 120, static_cast<uint32_t>(size));
  }
  bytes = std::move(file);
  return true;
}
