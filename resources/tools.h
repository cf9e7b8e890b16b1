// Resource numbers of the companion programs optionsedit and uninstall. Numbers
// the design gives keep their values; numbers chosen here come from this
// header's own range (the build checks that no other header takes them).
#define TOOLS_IDS_FIRST 46000
#define TOOLS_IDS_LAST 46999
