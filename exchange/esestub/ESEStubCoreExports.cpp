// esestub's core library: the ESE functions as esestub answers them, under
// the names the front library (ESEStubExports.cpp) calls.
//
// The core is never unloaded (it is linked "nodelete"): the threads of the
// caller keep thread-local objects of its code, which run at their exit,
// and the thread that reaps esehost runs its code after the process ended.
// What an unload must do, close the connection, the front does through
// EseStubCore_CloseConnection.

#include "exchange/esestub/ESEStubApi.h"
#include "exchange/esestub/ESEStubFunctions.h"

#define ESE_STUB_CORE_EXPORT(Result, Name, Params, Args) \
  ESE_EXPORT Result ESE_STUB_CORE_NAME(Name) Params { return static_cast<Result>(esestub::Name Args); }
ESE_FUNCTIONS(ESE_STUB_CORE_EXPORT)

ESE_EXPORT void EseStubCore_CloseConnection() { esestub::Unload(); }
