// The sanitizer's settings for the whole test program (one definition).
#ifdef OV_ADDRESS_SANITIZER
// The web engine runs its browser side in this process, and its own code
// frees some objects by another type's size than it made them with.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif
