/*
 * Builds a GUID from 16 random bytes. The caller's GUID is written only once all of them have
 * arrived, so a failure leaves it as it was.
 */
#include "platform/win32/Guid.h"

#include <sys/random.h>

long CoCreateGuid(GUID* guid) {
  if (!guid) return -1;
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n <= 0) return -1;
    got += static_cast<size_t>(n);
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // Bytes are taken high byte first whatever the host's order, so the 4 set in bytes[6] becomes
  // the top hex digit of Data3.
  guid->Data1 = static_cast<uint32_t>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  guid->Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid->Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid->Data4[i] = bytes[8 + i];
  return 0;
}
