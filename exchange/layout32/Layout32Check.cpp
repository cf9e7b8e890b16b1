// Compiled with -m32 only: the interface header asserts the 32-bit record
// sizes a 32-bit caller relies on (24, 32 and 36 bytes).
#include <cstddef>

#include "exchange/ESEBackupTypes.h"

static_assert(sizeof(void*) == 4);
static_assert(offsetof(ESE_INSTANCE, wszInstanceName) == 8);
static_assert(offsetof(ESE_DATABASE, guidDatabase) == 12);
static_assert(offsetof(ESE_NODE, pChildren) == 20);
