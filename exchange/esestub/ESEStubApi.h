#pragma once
// The ESE backup client interface as esestub answers it: 21 functions are
// forwarded to esehost, the others answered here. The library exports them
// under their C names (ESEStubExports.cpp).

#include "exchange/ESEBackupTypes.h"

namespace esestub {

#define ESE_STUB_DECLARE(Result, Name, Params, Args) Result Name Params;
ESE_FUNCTIONS(ESE_STUB_DECLARE)
#undef ESE_STUB_DECLARE

// Process detach: closes the connection to esehost.
void Unload();

}  // namespace esestub
