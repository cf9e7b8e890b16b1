/*
 * Counts sizes from 1 to 1023 in bytes and leaves the others to FormatSize.
 */
#include "gui/SizeText.h"

#include "gui/CountText.h"
#include "resources/gui.h"

KString SizeText(uint64_t bytes) {
  if (bytes == 0 || bytes >= 1024) return KString::FormatSize(bytes);
  return CountText(bytes, 0, IDS_SIZE_ONE_BYTE, IDS_SIZE_BYTES);
}
