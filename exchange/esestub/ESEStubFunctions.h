#pragma once
// The core library's side of the functions esestub exports, for the two
// libraries that make up esestub (see ESEStubExports.cpp and
// ESEStubCoreExports.cpp); the functions are those of ESE_FUNCTIONS.

#include "exchange/ESEBackupTypes.h"

// The core library's names of the same functions.
#define ESE_STUB_CORE_NAME(Name) EseStubCore_##Name

#define ESE_STUB_DECLARE_CORE(Result, Name, Params, Args) extern "C" Result ESE_STUB_CORE_NAME(Name) Params;
ESE_FUNCTIONS(ESE_STUB_DECLARE_CORE)
#undef ESE_STUB_DECLARE_CORE

// Closes the core's connection to esehost (which then ends).
extern "C" void EseStubCore_CloseConnection();
