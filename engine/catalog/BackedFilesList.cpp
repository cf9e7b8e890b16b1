#include "engine/catalog/BackedFilesList.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>
#include <type_traits>
#include <utility>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/base/BackupFileNames.h"
#include "engine/catalog/BackupCatalog.h"
#include "engine/catalog/HugePageAllocator.h"
#include "util/NativeText.h"

namespace {

// An array of plain values that grows where it is: the kernel moves its
// pages to a larger range (mremap) instead of a copy into new memory. A
// vector that doubles touches about twice the memory it ends with, and in a
// new process each first touch of a page is a fault: the paths and records
// of a million files were a second of faults before they were read.
// Pages reserved but never written cost nothing.
template <class T>
class CGrowingArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  CGrowingArray() = default;
  CGrowingArray(CGrowingArray&& other) noexcept { swap(other); }
  CGrowingArray& operator=(CGrowingArray&& other) noexcept {
    CGrowingArray(std::move(other)).swap(*this);
    return *this;
  }
  CGrowingArray(const CGrowingArray&) = delete;
  CGrowingArray& operator=(const CGrowingArray&) = delete;
  ~CGrowingArray() {
    if (m_pData) munmap(m_pData, m_nCapacity * sizeof(T));
  }
  void swap(CGrowingArray& other) noexcept {
    std::swap(m_pData, other.m_pData);
    std::swap(m_nSize, other.m_nSize);
    std::swap(m_nCapacity, other.m_nCapacity);
  }

  T* data() { return m_pData; }
  const T* data() const { return m_pData; }
  T* begin() { return m_pData; }
  T* end() { return m_pData + m_nSize; }
  size_t size() const { return m_nSize; }
  bool empty() const { return m_nSize == 0; }
  size_t capacity() const { return m_nCapacity; }
  T& operator[](size_t index) { return m_pData[index]; }
  const T& operator[](size_t index) const { return m_pData[index]; }
  T& back() { return m_pData[m_nSize - 1]; }

  void reserve(size_t count) {
    if (count > m_nCapacity) Grow(count);
  }
  // A larger size leaves the new values as they are (zero on pages never
  // written).
  void resize(size_t count) {
    reserve(count);
    m_nSize = count;
  }
  void push_back(const T& value) {
    if (m_nSize == m_nCapacity) Grow(std::max<size_t>(m_nSize + 1, m_nCapacity * 2));
    m_pData[m_nSize++] = value;
  }
  void append(const T* first, size_t count) {
    if (m_nSize + count > m_nCapacity) Grow(std::max(m_nSize + count, m_nCapacity * 2));
    if (count) std::memcpy(m_pData + m_nSize, first, count * sizeof(T));
    m_nSize += count;
  }

 private:
  // Small arrays (a small set's list) in pages of 4 KiB, large ones in
  // whole huge pages.
  static constexpr size_t kPage = size_t(4) << 10;
  static constexpr size_t kHugePage = size_t(2) << 20;
  void Grow(size_t count) {
    const size_t wanted = count * sizeof(T);
    const size_t unit = wanted < kHugePage ? kPage : kHugePage;
    const size_t bytes = (wanted + unit - 1) / unit * unit;
    void* memory = m_pData ? mremap(m_pData, m_nCapacity * sizeof(T), bytes, MREMAP_MAYMOVE)
                           : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    // Only advice: without huge pages the memory is the same.
    if (unit == kHugePage) madvise(memory, bytes, MADV_HUGEPAGE);
    m_pData = static_cast<T*>(memory);
    m_nCapacity = bytes / sizeof(T);
  }
  T* m_pData = nullptr;
  size_t m_nSize = 0;
  size_t m_nCapacity = 0;
};

// A byte of UTF-8 ranked so that byte order gives UTF-16 order: the lead
// bytes of U+E000..U+FFFF (0xEE, 0xEF) go after those of the characters
// above U+FFFF (0xF0..0xF4), which UTF-16 writes as surrogates
// (0xD800..0xDFFF). Continuation bytes never differ where lead bytes do.
int Rank(unsigned char byte) { return byte == 0xEE || byte == 0xEF ? byte + 0x100 : byte; }

// True when the bytes are UTF-8 as NativeText writes it (no NUL, nothing
// invalid), so that a name converted to UTF-16 and back gives them again.
bool IsPlainUtf8(std::string_view text) {
  for (const char c : text)
    if (c == 0 || (static_cast<unsigned char>(c) & 0x80)) return NativeText(FromNativeText(text)) == text;
  return true;
}

}  // namespace

struct CBackedFilesList::CStorage {
  CGrowingArray<char> Names;
  CHugeVector<CBackedUpFileInfo> Files;
};

CBackedFilesList::CBackedFilesList() = default;
CBackedFilesList::~CBackedFilesList() = default;

void CBackedFilesList::Release() {
  m_Files.clear();
  m_Files.shrink_to_fit();
  m_pStorage.reset();
  m_Backups.clear();
}

bool CBackedFilesList::NameLess(std::string_view a, std::string_view b) {
  const size_t common = std::min(a.size(), b.size());
  const auto [x, y] = std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin());
  if (x == a.begin() + static_cast<std::ptrdiff_t>(common)) return a.size() < b.size();
  return Rank(static_cast<unsigned char>(*x)) < Rank(static_cast<unsigned char>(*y));
}

namespace {

// One record of a catalog, its path kept in the shared byte pool.
struct CFlatRecord {
  size_t Offset;
  uint32_t Length;
  uint32_t Backup;  // index of its backup, oldest first
  uint64_t Size;
  int64_t Time;
  uint32_t Mode;
  uint32_t Attributes;
  uint32_t Flags;
  uint32_t Part;  // of its backup's archive
};

struct CPathLess {
  const char* Pool;
  std::string_view Path(const CFlatRecord& record) const { return std::string_view(Pool + record.Offset, record.Length); }
  bool operator()(const CFlatRecord& a, const CFlatRecord& b) const { return Path(a) < Path(b); }
};

// The order of the merge: by path, the versions of one path by the order of
// their backups (records of one catalog keep the order they had).
struct CVersionLess {
  const char* Pool;
  bool operator()(const CFlatRecord& a, const CFlatRecord& b) const {
    const CPathLess paths{Pool};
    const int compared = paths.Path(a).compare(paths.Path(b));
    return compared < 0 || (compared == 0 && a.Backup < b.Backup);
  }
};

// The order of `records` with their sorted runs (each catalog's records)
// merged in the order of `less`: positions into `records`, which stay where
// they are (moving the records themselves took a second array as large and
// ten passes of copying over a thousand catalogs). Merging is stable, so
// the versions one catalog names twice keep their order.
CHugeVector<uint32_t> MergeRuns(const CGrowingArray<CFlatRecord>& records, std::vector<size_t> runs,
                                CVersionLess less) {
  if (records.size() > UINT32_MAX) throw std::bad_alloc();
  CHugeVector<uint32_t> order(records.size()), buffer(records.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto byRecord = [&records, less](uint32_t a, uint32_t b) { return less(records[a], records[b]); };
  const auto at = [](CHugeVector<uint32_t>& array, size_t index) {
    return array.begin() + static_cast<std::ptrdiff_t>(index);
  };
  // runs holds the start of every run and, last, the end.
  while (runs.size() > 2) {
    std::vector<size_t> merged;
    merged.reserve(runs.size() / 2 + 2);
    size_t i = 0;
    for (; i + 2 < runs.size(); i += 2) {
      std::merge(at(order, runs[i]), at(order, runs[i + 1]), at(order, runs[i + 1]), at(order, runs[i + 2]),
                 at(buffer, runs[i]), byRecord);
      merged.push_back(runs[i]);
    }
    if (i + 1 < runs.size()) {  // an odd run out: copied as it is
      std::copy(at(order, runs[i]), at(order, runs[i + 1]), at(buffer, runs[i]));
      merged.push_back(runs[i]);
    }
    merged.push_back(runs.back());
    order.swap(buffer);
    runs.swap(merged);
  }
  return order;
}

}  // namespace

int CBackedFilesList::LoadCatalogs(const KStringArray& catalogs, KStringArray* errors) {
  Release();
  int allRead = 1;

  // Each catalog is read once, in the order given: each one's records are
  // a sorted run (catalogs are written sorted by path) in one pool of paths
  // and one array of records, and the merge that joins the runs puts the
  // versions of a file in the order of their backups' times, so that no
  // file needs a look-up by name.
  CGrowingArray<char> pool;
  CGrowingArray<CFlatRecord> records;
  std::vector<CBackupEntry> backups;  // in the order read
  std::vector<size_t> runs{0};
  for (int i = 0; i < catalogs.GetSize(); ++i) {
    const uint32_t index = static_cast<uint32_t>(backups.size());
    const size_t first = records.size();
    const size_t firstByte = pool.size();
    bool sorted = true;
    CBackupCatalog catalog;
    const int read = catalog.Read(catalogs[i], [&](const CBackupCatalog::CRecord& record) {
      if (records.size() == first) {
        // Room for the records the header counts (capped, so that a
        // damaged count cannot make this fail), growing by doubling.
        const size_t needed = first + static_cast<size_t>(std::min<uint64_t>(catalog.m_nRecordCount, 1 << 22));
        if (needed > records.capacity()) {
          records.reserve(std::max(needed, records.capacity() * 2));
          // The paths so far tell how long the others' will be.
          const size_t average = records.empty() ? 64 : pool.size() / records.size() + 8;
          if (records.capacity() * average > pool.capacity()) pool.reserve(records.capacity() * average);
        }
      }
      // Names are looked up by their UTF-8 form, so a name that would not
      // come back the same from UTF-16 (damage, another writer) is kept as
      // it comes back.
      std::string normalized;
      std::string_view path = record.Path;
      if (!IsPlainUtf8(path)) {
        normalized = NativeText(FromNativeText(path));
        if (normalized.empty()) return true;
        path = normalized;
      }
      if (sorted && records.size() > first) sorted = CPathLess{pool.data()}.Path(records.back()) <= path;
      records.push_back({pool.size(), static_cast<uint32_t>(path.size()), index, record.Size,
                         record.ModificationTime, record.Mode, record.Attributes, record.Flags, record.Part});
      pool.append(path.data(), path.size());
      return true;
    });
    if (!read) {
      allRead = 0;
      if (errors) errors->Add(catalog.GetLastErrorText());
      // One damaged past its header still names its backup and keeps what
      // it had; one without a readable header is left out.
      if (!catalog.ReadHeader(catalogs[i])) {
        records.resize(first);
        pool.resize(firstByte);
        continue;
      }
    }
    // A catalog written out of order is sorted here; a file it names twice
    // keeps both versions in the order they were read.
    if (!sorted)
      std::stable_sort(records.begin() + static_cast<std::ptrdiff_t>(first), records.end(), CPathLess{pool.data()});
    if (records.size() > first) runs.push_back(records.size());
    CBackupEntry entry;
    entry.CatalogPath = catalogs[i];
    entry.ArchiveName = catalog.m_strArchiveName;
    entry.SessionFolder = catalog.m_strSessionFolder;
    entry.BackupTime = catalog.m_nBackupTime;
    entry.BackupType = catalog.m_nBackupType;
    entry.Parts = static_cast<int>(catalog.m_nArchiveParts);
    backups.push_back(entry);
  }
  // The backups oldest first. Backups of one second differ by the number
  // after their key ("<key>", "<key>-1", ... "<key>-10"): a longer name of
  // the same second is newer.
  std::vector<uint32_t> order(backups.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&backups](uint32_t x, uint32_t y) {
    const CBackupEntry& a = backups[x];
    const CBackupEntry& b = backups[y];
    if (a.BackupTime != b.BackupTime) return a.BackupTime < b.BackupTime;
    if (a.CatalogPath.GetLength() != b.CatalogPath.GetLength())
      return a.CatalogPath.GetLength() < b.CatalogPath.GetLength();
    return std::u16string_view(a.CatalogPath) < std::u16string_view(b.CatalogPath);
  });
  // Each backup's parts follow it; a record's entry is that of its part.
  std::vector<uint32_t> rank(backups.size()), firstEntry(backups.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    rank[order[i]] = i;
    firstEntry[i] = static_cast<uint32_t>(m_Backups.size());
    m_Backups.push_back(std::move(backups[order[i]]));
    const CBackupEntry first = m_Backups.back();
    for (int part = 1; part < first.Parts; ++part) {
      CBackupEntry later = first;
      later.Part = part;
      later.ArchiveName = CBackupFileNames::GetArchivePartName(first.ArchiveName, part);
      m_Backups.push_back(std::move(later));
    }
  }
  for (CFlatRecord& record : records) record.Backup = rank[record.Backup];

  const CPathLess less{pool.data()};
  const CHugeVector<uint32_t> merged = MergeRuns(records, std::move(runs), CVersionLess{pool.data()});

  size_t distinct = 0;
  for (size_t i = 0; i < merged.size(); ++i)
    if (i == 0 || less.Path(records[merged[i]]) != less.Path(records[merged[i - 1]])) ++distinct;
  // The pool moves with its bytes in place: the files view them.
  m_pStorage = std::make_unique<CStorage>();
  m_pStorage->Names = std::move(pool);
  m_pStorage->Files = CHugeVector<CBackedUpFileInfo>(distinct);
  const CPathLess names{m_pStorage->Names.data()};
  m_Files.reserve(distinct);
  CBackedUpFileInfo* file = nullptr;
  std::string_view name;
  for (const uint32_t at : merged) {
    const CFlatRecord& record = records[at];
    const std::string_view path = names.Path(record);
    if (!file || path != name) {
      name = path;
      file = &m_pStorage->Files[m_Files.size()];
      file->SetNativeName(path);
      m_Files.push_back(file);
    }
    CBackedFileVersionInfo& version = file->AddVersion();
    version.m_nSize = static_cast<int64_t>(record.Size);
    version.m_nTime = record.Time;
    version.m_nBackupTime = m_Backups[firstEntry[record.Backup]].BackupTime;
    version.m_nMode = record.Mode;
    version.m_nAttributes = record.Attributes;
    version.m_nArchiveIndex = firstEntry[record.Backup] + record.Part;
    version.m_bDeleted = (record.Flags & CBackupCatalog::FLAG_DELETED) != 0;
    version.m_bPatch = !version.m_bDeleted && (record.Flags & CBackupCatalog::FLAG_PATCH) != 0;
  }
  // Byte order of UTF-8 is the order of code points; UTF-16 units put the
  // characters above U+FFFF before U+E000..U+FFFF, and the list keeps
  // UTF-16 order. Names with both at one place are rare: sorted again then.
  const auto byName = [](const CBackedUpFileInfo* a, const CBackedUpFileInfo* b) {
    return NameLess(a->GetNativeName(), b->GetNativeName());
  };
  if (!std::is_sorted(m_Files.begin(), m_Files.end(), byName)) std::sort(m_Files.begin(), m_Files.end(), byName);
  return allRead;
}

int CBackedFilesList::CountWholeBackups() const {
  int backups = 0;
  for (const CBackupEntry& entry : m_Backups) backups += entry.Part == 0;
  return backups;
}

CBackedUpFileInfo* CBackedFilesList::Find(const TCHAR* path) const {
  if (!path) return nullptr;
  return FindNative(NativeText(path));
}

CBackedUpFileInfo* CBackedFilesList::FindNative(std::string_view path) const {
  auto it = std::lower_bound(m_Files.begin(), m_Files.end(), path, [](const CBackedUpFileInfo* file, std::string_view name) {
    return NameLess(file->GetNativeName(), name);
  });
  return it != m_Files.end() && (*it)->GetNativeName() == path ? *it : nullptr;
}
