#include "engine/archive/ZipAesKeysAhead.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "engine/archive/Pbkdf2Lanes.h"
#include "engine/archive/ZipReadSource.h"
#include "platform/win32/OpenSslKeys.h"

CZipAesKeysAhead::CZipAesKeysAhead(CSaltReader readSalt, std::string password, unsigned threads)
    : m_ReadSalt(std::move(readSalt)), m_strPassword(std::move(password)), m_nThreads(threads) {}

CZipAesKeysAhead::~CZipAesKeysAhead() {
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_bStop = true;
  }
  m_Queued.notify_all();
  m_Done.notify_all();
  for (std::thread& thread : m_Threads) thread.join();
  for (auto& [index, slot] : m_Slots) Wipe(slot);
  if (const OpenSslKeyFunctions* f = OpenSslKeys()) f->OPENSSL_cleanse(m_strPassword.data(), m_strPassword.size());
}

void CZipAesKeysAhead::Wipe(CSlot& slot) {
  if (const OpenSslKeyFunctions* f = OpenSslKeys()) f->OPENSSL_cleanse(slot.Keys, sizeof slot.Keys);
}

void CZipAesKeysAhead::Queue(int64_t index, int keyBits) {
  if (!CZipAesDecipher::GetSaltSize(keyBits)) return;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bStop || !m_Slots.try_emplace(index).second) return;
    m_Slots[index].KeyBits = keyBits;
    m_Queue.push_back(index);
    ++m_nQueued;
    // The threads start with the first entry: a restore of one file pays
    // for none.
    while (m_Threads.size() < m_nThreads) {
      try {
        m_Threads.emplace_back([this] { Derive(); });
      } catch (const std::system_error&) {
        break;  // the readers derive what no thread takes
      }
    }
  }
  m_Queued.notify_one();
}

bool CZipAesKeysAhead::Take(int64_t index, int keyBits, const uint8_t* header, uint8_t* keys,
                            const CHeaderReader& reader) {
  std::unique_lock<std::mutex> lock(m_Lock);
  // A thread that began it finishes it sooner than the caller would. Found
  // again after each wait: entries queued meanwhile may move the others.
  auto found = m_Slots.find(index);
  while (found != m_Slots.end() && found->second.State == EState::DERIVING) {
    m_Done.wait(lock);
    found = m_Slots.find(index);
  }
  if (found == m_Slots.end()) return false;
  CSlot& slot = found->second;
  const size_t headerSize = CZipAesDecipher::GetSaltSize(keyBits) + CZipAesDecipher::CHECK_SIZE;
  if (slot.State == EState::QUEUED && reader && slot.KeyBits == keyBits && headerSize > CZipAesDecipher::CHECK_SIZE) {
    // Derived here, with the next queued ones: the lanes take several
    // entries in the time of one or two.
    std::vector<CTaken> taken;
    TakeQueued(index, &slot, keyBits, taken);
    lock.unlock();
    std::memcpy(taken[0].Header, header, headerSize);
    taken[0].Read = true;
    for (size_t i = 1; i < taken.size(); ++i) taken[i].Read = reader(taken[i].Index, taken[i].Header);
    DeriveTaken(keyBits, taken);
    lock.lock();
    found = m_Slots.find(index);
    // Another reader of the same entry took it meanwhile: derived again.
    if (found == m_Slots.end()) return false;
  }
  CSlot& ready = found->second;
  const bool same = ready.State == EState::READY && ready.KeyBits == keyBits && headerSize > CZipAesDecipher::CHECK_SIZE &&
                    std::memcmp(ready.Header, header, headerSize) == 0;
  if (same) std::memcpy(keys, ready.Keys, CZipAesDecipher::GetDerivedSize(keyBits));
  // Handed over or given up: a queued entry the threads find gone is
  // skipped.
  if (ready.State == EState::QUEUED) --m_nQueued;
  Wipe(ready);
  m_Slots.erase(found);
  return same;
}

bool CZipAesKeysAhead::ReadEntryHeader(zip_t* zip, int64_t index, int keyBits, uint8_t* header) {
  // The stored bytes as they lie in the archive: salt and check first.
  zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(index), ZIP_FL_ENCRYPTED);
  if (!file) return false;
  uint8_t* at = header;
  zip_uint64_t left = CZipAesDecipher::GetSaltSize(keyBits) + CZipAesDecipher::CHECK_SIZE;
  while (left > 0) {
    const zip_int64_t got = zip_fread(file, at, left);
    if (got <= 0) break;
    at += got;
    left -= static_cast<zip_uint64_t>(got);
  }
  zip_fclose(file);
  return left == 0;
}

size_t CZipAesKeysAhead::GetDerivedCount() const {
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_nDerived;
}

namespace {

// The entries a thread takes at once: as many as the lanes of the two
// vectors the derivation runs side by side hold chains (one chain for
// every 20 bytes derived).
constexpr size_t LANE_CHAINS = 32;
// The entries a thread waits for: a vector's group of AES-256, as archives
// are written (four chains each); it takes up to twice that when the
// restore queued them.
constexpr size_t FULL_GROUP = 4;

size_t EntriesAtOnce(int keyBits) {
  const size_t chains = (CZipAesDecipher::GetDerivedSize(keyBits) + 19) / 20;
  return std::max<size_t>(1, LANE_CHAINS / std::max<size_t>(1, chains));
}


}  // namespace


int CZipAesKeysAhead::TakeQueued(int64_t index, CSlot* first, int keyBits, std::vector<CTaken>& taken) {
  taken.clear();
  if (first) {
    first->State = EState::DERIVING;
    --m_nQueued;
    taken.push_back({index, first, false, {}, {}});
  }
  while (!m_Queue.empty() && (!keyBits || taken.size() < EntriesAtOnce(keyBits))) {
    auto found = m_Slots.find(m_Queue.front());
    if (found == m_Slots.end() || found->second.State != EState::QUEUED) {  // taken by a reader
      m_Queue.pop_front();
      continue;
    }
    if (keyBits && found->second.KeyBits != keyBits) break;
    keyBits = found->second.KeyBits;
    found->second.State = EState::DERIVING;
    --m_nQueued;
    taken.push_back({found->first, &found->second, false, {}, {}});
    m_Queue.pop_front();
  }
  return keyBits;
}

void CZipAesKeysAhead::DeriveTaken(int keyBits, std::vector<CTaken>& taken) {
  std::vector<const uint8_t*> salts;
  std::vector<uint8_t*> keys;
  for (CTaken& entry : taken) {
    if (!entry.Read) continue;
    salts.push_back(entry.Header);
    keys.push_back(entry.Keys);
  }
  Pbkdf2HmacSha1OfMany(m_strPassword, salts.data(), CZipAesDecipher::GetSaltSize(keyBits), salts.size(),
                       CZipAesDecipher::ROUNDS, keys.data(), CZipAesDecipher::GetDerivedSize(keyBits));
  std::lock_guard<std::mutex> lock(m_Lock);
  for (CTaken& entry : taken) {
    if (entry.Read) {
      std::memcpy(entry.Slot->Header, entry.Header, sizeof entry.Header);
      std::memcpy(entry.Slot->Keys, entry.Keys, sizeof entry.Keys);
      ++m_nDerived;
    }
    entry.Slot->State = entry.Read ? EState::READY : EState::FAILED;
    if (const OpenSslKeyFunctions* f = OpenSslKeys()) f->OPENSSL_cleanse(entry.Keys, sizeof entry.Keys);
  }
  m_Done.notify_all();
}

void CZipAesKeysAhead::Derive() {
  std::vector<CTaken> taken;
  std::unique_lock<std::mutex> lock(m_Lock);
  for (;;) {
    // Only whole groups: the lanes cost as much for one entry as for a
    // group, so a thread waits while the restore is still gathering, and
    // the last few entries go to their readers, who take them with their
    // own.
    m_Queued.wait(lock, [&] { return m_bStop || m_nQueued >= FULL_GROUP; });
    if (m_bStop) return;
    const int keyBits = TakeQueued(-1, nullptr, 0, taken);
    if (taken.empty()) continue;
    lock.unlock();
    for (CTaken& entry : taken) entry.Read = m_ReadSalt && m_ReadSalt(entry.Index, keyBits, entry.Header);
    DeriveTaken(keyBits, taken);
    lock.lock();
  }
}
