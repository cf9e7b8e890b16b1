// Resource numbers of backup-set definition: the set wizards and their pages,
// schedules, keys and certificates, shortcuts and the continuous-protection
// tool. Numbers the design gives keep their values; numbers chosen here come
// from this header's own range (the build checks that no other header takes
// them).
#define SETS_IDS_FIRST 42000
#define SETS_IDS_LAST 42999
