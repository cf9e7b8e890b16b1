// esestub's exports: the 31 functions of the ESE backup client interface by
// their C names, for 32-bit callers that load this library in place of the
// 64-bit client.
//
// This library holds nothing but the exports: each calls the same function
// of the core library beside it (esestub_core.so, found through this
// library's own folder). Only so can unloading it be an unload: code that
// keeps thread-local objects, as the core's does, stays loaded as long as
// the threads that used it live. Unloading this library closes the core's
// connection to esehost, which then ends.

#include "exchange/esestub/ESEStubFunctions.h"

#define ESE_STUB_EXPORT(Result, Name, Params, Args) \
  ESE_EXPORT Result Name Params { return ESE_STUB_CORE_NAME(Name) Args; }
ESE_FUNCTIONS(ESE_STUB_EXPORT)

namespace {

__attribute__((destructor)) void CloseConnectionOnUnload() { EseStubCore_CloseConnection(); }

}  // namespace
