#pragma once
// CZipAesKeysAhead: derives the keys of an archive's AES entries ahead of
// their extraction, on threads of its own. Each entry's keys come from the
// password and the entry's own salt by 1,000 rounds of PBKDF2, a large
// part of a restore of many small files; these threads do it while the
// restore gathers its entries and while other entries are inflated and
// written. The derivation is the same as CZipAesDecipher's: the keys of an
// entry are handed over only for exactly the salt and check its reader
// read (never across different salts), and a reader that comes to an entry
// no thread has begun derives its keys itself, so no entry waits for a
// queue and no key is derived twice.
//
// The threads read each entry's salt through the reader they are given
// (the restore's own, which reads the archive from any thread). Keys not taken are wiped when the object goes; it stops its
// threads then (each after the derivation it is in).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/archive/ZipAesDecipher.h"

class CZipAesKeysAhead {
 public:
  // Reads the salt and check of the AES entry `index` of `keyBits` into
  // `header` (called on the deriving threads, several at a time); false
  // when it cannot.
  using CSaltReader = std::function<bool(int64_t index, int keyBits, uint8_t* header)>;
  // The entries `readSalt` reads are deciphered with `password`; `threads`
  // derive (none: only the readers, in Take).
  CZipAesKeysAhead(CSaltReader readSalt, std::string password, unsigned threads);
  CZipAesKeysAhead(const CZipAesKeysAhead&) = delete;
  CZipAesKeysAhead& operator=(const CZipAesKeysAhead&) = delete;
  ~CZipAesKeysAhead();

  // Queues the entry `index`, an AES entry of `keyBits`; one queued before
  // is not queued again. The threads start with the first entry.
  void Queue(int64_t index, int keyBits);
  // Reads the salt and check of the entry `index` into `header`; false
  // when it cannot.
  using CHeaderReader = std::function<bool(int64_t index, uint8_t* header)>;

  // The keys of the entry (GetDerivedSize(keyBits) bytes into `keys`) when
  // they were derived from exactly `header` (salt and check): true. An
  // entry no thread has begun is derived here, with the next queued ones
  // whose headers `reader` reads, as the threads derive them. False when
  // the caller derives them itself: the entry was not queued, or its
  // thread read other bytes or could not read them. Waits for a derivation
  // under way. An entry is handed over once.
  bool Take(int64_t index, int keyBits, const uint8_t* header, uint8_t* keys, const CHeaderReader& reader = {});

  // Reads the salt and check of the AES entry `index` of `zip` (an open
  // libzip archive) into `header`; false when it cannot.
  static bool ReadEntryHeader(struct zip* zip, int64_t index, int keyBits, uint8_t* header);

  // How many entries were derived ahead, by the threads or beside a
  // reader's own (for tests and benchmarks).
  size_t GetDerivedCount() const;

 private:
  enum class EState { QUEUED, DERIVING, READY, FAILED };
  struct CSlot {
    EState State = EState::QUEUED;
    int KeyBits = 0;
    uint8_t Header[16 + CZipAesDecipher::CHECK_SIZE] = {};
    uint8_t Keys[CZipAesDecipher::MAX_DERIVED_SIZE] = {};
  };
  void Derive();
  // Marks the entry `first` (`index`, when given) and the next queued entries of
  // its key size (or the first queued one's) as being derived, up to what
  // the lanes hold; their key size. Called locked.
  struct CTaken {
    int64_t Index;
    CSlot* Slot;  // stays in place: only Take erases, and it waits while DERIVING
    bool Read;
    uint8_t Header[sizeof CSlot::Header];
    uint8_t Keys[sizeof CSlot::Keys];
  };
  int TakeQueued(int64_t index, CSlot* first, int keyBits, std::vector<CTaken>& taken);
  // Derives the keys of `taken` (whose headers are read) and stores them.
  // Called unlocked; locks to store.
  void DeriveTaken(int keyBits, std::vector<CTaken>& taken);
  static void Wipe(CSlot& slot);

  const CSaltReader m_ReadSalt;
  std::string m_strPassword;
  const unsigned m_nThreads;
  mutable std::mutex m_Lock;
  std::condition_variable m_Queued, m_Done;
  std::deque<int64_t> m_Queue;
  std::unordered_map<int64_t, CSlot> m_Slots;
  size_t m_nDerived = 0;
  size_t m_nQueued = 0;  // slots QUEUED

  bool m_bStop = false;
  std::vector<std::thread> m_Threads;
};
