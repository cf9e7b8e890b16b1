// storeprobe: see StoreProbe.h.

#include "exchange/storeprobe/StoreProbe.h"

int main(int argc, char** argv) { return CStoreProbe::Run(argc, argv); }
