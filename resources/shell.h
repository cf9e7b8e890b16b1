// Resource numbers of the application shell: start-up, the main frame and its
// menus and ribbon, the set tree and set views, settings and set-up pages.
// Numbers the design gives keep their values; numbers chosen here come from
// this header's own range (the build checks that no other header takes them).
#define SHELL_IDS_FIRST 41000
#define SHELL_IDS_LAST 41999
