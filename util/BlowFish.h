#pragma once
// CBlowFish: the Blowfish block cipher (64-bit blocks, 16 rounds, the
// published initial tables) in electronic-codebook mode over whole buffers.
//
// Wire and file layout: each 8-byte block is two 32-bit words stored
// little-endian, bytes 0-3 the left half and bytes 4-7 the right half. The
// agent protocol and stored files depend on this order, which differs from the
// big-endian block order of the published test vectors; the block functions
// themselves work on word values and match those vectors exactly.

#include <cstdint>
#include <memory>

#include "platform/win32/WinTypes.h"

class CBlowFish {
 public:
  // The tables start out as the published initial values; they only mean
  // anything as a cipher after SetKey.
  CBlowFish();
  virtual ~CBlowFish();
  CBlowFish(const CBlowFish&) = delete;
  CBlowFish& operator=(const CBlowFish&) = delete;

  // The standard key schedule. Keys of 1..56 bytes are the published range;
  // longer keys are cycled the same way (bytes past 72 have no effect).
  // A null key or a length below 1 is refused with FALSE and leaves the
  // current key in place.
  BOOL SetKey(const unsigned char* key, int length);

  void EncryptBlock(unsigned* left, unsigned* right) const;
  void DecryptBlock(unsigned* left, unsigned* right) const;

  // length rounded up to a multiple of 8; 0 for a negative length or one
  // whose padded form does not fit an int.
  static int GetPaddedLength(int length);

  // Enciphers length bytes into target, zero-padding the last block; target
  // must hold GetPaddedLength(length) bytes and may be source itself.
  // Returns the padded length (0 when there is nothing to do).
  int EncryptBuffer(const unsigned char* source, unsigned char* target, int length);

  // Deciphers length bytes into target (which may be source). Only whole
  // blocks can be deciphered: a length that is not a multiple of 8 (or is
  // negative) returns 0 and writes nothing, so target is never written past
  // length. Returns length on success, 0 for 0.
  int DecryptBuffer(const unsigned char* source, unsigned char* target, int length);

 private:
  static constexpr int kRounds = 16;
  void ResetTables();

  std::unique_ptr<uint32_t[]> m_pPArray;       // kRounds + 2 words
  std::unique_ptr<uint32_t[][256]> m_pSBoxes;  // four boxes of 256 words
};
